#include "framework/protocol.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "support/json/json.hpp"

namespace ondri::framework {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks a JSON text token by token. Values are skipped with a stack of the
// brackets still open, not by recursion; their inner syntax is left to the
// reader that decodes them.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : t_(text) {}

  bool at_end() const { return i_ >= t_.size(); }
  char peek() const { return at_end() ? '\0' : t_[i_]; }
  void skip_blanks() {
    while (!at_end() && is_blank(t_[i_])) ++i_;
  }
  bool eat(char c) {
    if (at_end() || t_[i_] != c) return false;
    ++i_;
    return true;
  }

  // One string token; `content` is its raw text between the quotes.
  bool string(std::string_view* content) {
    if (!eat('"')) return false;
    const std::size_t start = i_;
    while (!at_end()) {
      const auto c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        *content = t_.substr(start, i_ - start);
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      i_ += c == '\\' ? 2 : 1;
    }
    return false;
  }

  // One value, whatever its depth; each string inside it goes to `on_string`.
  template <typename OnString>
  bool value(std::string_view* span, OnString&& on_string) {
    skip_blanks();
    const std::size_t start = i_;
    std::string closers;  // innermost last
    do {
      skip_blanks();
      if (at_end()) return false;
      const char c = t_[i_];
      if (c == '{' || c == '[') {
        closers.push_back(c == '{' ? '}' : ']');
        ++i_;
      } else if (c == '}' || c == ']') {
        if (closers.empty() || closers.back() != c) return false;
        closers.pop_back();
        ++i_;
      } else if (c == '"') {
        std::string_view s;
        if (!string(&s)) return false;
        on_string(s);
      } else if (c == ',' || c == ':') {
        if (closers.empty()) return false;
        ++i_;
      } else {
        // A number or a literal: up to the next structural character or blank.
        while (!at_end() && !is_blank(t_[i_]) &&
               std::string_view("{}[],:\"").find(t_[i_]) == std::string_view::npos)
          ++i_;
      }
    } while (!closers.empty());
    *span = t_.substr(start, i_ - start);
    return true;
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
};

std::optional<std::int64_t> read_id(std::string_view span) {
  const bool negative = span.starts_with('-');
  const std::string_view digits = negative ? span.substr(1) : span;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(span.data(), span.data() + span.size(), id);
  if (ec != std::errc() || end != span.data() + span.size()) return std::nullopt;
  return id;
}

}  // namespace

std::expected<InboundCall, MalformedCall> parse_call(std::string_view text) {
  struct Spans {
    std::optional<std::string_view> id, cmd, args, bytes;
  } spans;
  std::vector<std::string> channels;
  std::string_view twice;

  Scanner s(text);
  s.skip_blanks();
  bool object = s.eat('{');
  s.skip_blanks();
  bool ok = object;
  if (ok && !s.eat('}')) {
    for (;;) {
      s.skip_blanks();
      std::string_view key, span;
      if (!s.string(&key)) {
        ok = false;
        break;
      }
      s.skip_blanks();
      if (!s.eat(':')) {
        ok = false;
        break;
      }
      const bool is_args = key == "args";
      auto on_string = [&](std::string_view str) {
        if (is_args && str.size() > kChannelPrefix.size() && str.starts_with(kChannelPrefix) &&
            str.find('\\') == std::string_view::npos)
          channels.emplace_back(str);
      };
      if (!s.value(&span, on_string)) {
        ok = false;
        break;
      }
      std::optional<std::string_view>* slot = key == "id"      ? &spans.id
                                              : key == "cmd"   ? &spans.cmd
                                              : is_args        ? &spans.args
                                              : key == "bytes" ? &spans.bytes
                                                               : nullptr;
      if (slot) {
        if (*slot && twice.empty()) twice = key;
        if (!*slot) *slot = span;
      }
      s.skip_blanks();
      if (s.eat(',')) continue;
      ok = s.eat('}');
      break;
    }
    s.skip_blanks();
    ok = ok && s.at_end();
  }

  MalformedCall bad;
  if (spans.id) bad.id = read_id(*spans.id);
  if (!object) return std::unexpected(MalformedCall{std::nullopt, "not a JSON object"});
  if (!ok) {
    bad.reason = "not a JSON object";
    return std::unexpected(bad);
  }
  if (!twice.empty()) {
    bad.reason = "the member `" + std::string(twice) + "` is given twice";
    return std::unexpected(bad);
  }
  if (!bad.id) {
    bad.reason = "no numeric id";
    return std::unexpected(bad);
  }
  InboundCall call;
  call.id = *bad.id;
  std::expected<json::Value, std::string> cmd = std::unexpected(std::string());
  if (spans.cmd) cmd = json::parse(*spans.cmd);
  if (!cmd || !cmd->is_string()) {
    bad.reason = "no command name";
    return std::unexpected(bad);
  }
  call.cmd = cmd->as_string();
  if (spans.bytes && *spans.bytes == "true") return call;
  if (!spans.args || *spans.args == "null")
    call.args_json = "{}";
  else
    call.args_json = std::string(*spans.args);
  call.channels = std::move(channels);
  return call;
}

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string answer_message(std::int64_t id, bool ok, std::string_view value_or_error_json) {
  std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":" + (ok ? "true" : "false");
  out += ok ? ",\"value\":" : ",\"error\":";
  out += value_or_error_json.empty() ? std::string_view("null") : value_or_error_json;
  out += '}';
  return out;
}

std::string channel_message(std::string_view channel_id, std::string_view message_json) {
  std::string out = "{\"channel\":" + json_string(channel_id) + ",\"message\":";
  out += message_json.empty() ? std::string_view("null") : message_json;
  out += '}';
  return out;
}

std::string event_message(std::string_view event, std::string_view payload_json) {
  std::string out = "{\"event\":" + json_string(event) + ",\"payload\":";
  out += payload_json.empty() ? std::string_view("null") : payload_json;
  out += '}';
  return out;
}

}  // namespace ondri::framework
