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

// What a scan of the envelope found: the raw text of the members it reads,
// and how far the text was a well-formed object.
struct Envelope {
  bool object = false;  // the text begins an object
  bool whole = false;   // ... which is well formed and all the text
  std::optional<std::string_view> id, cmd, args, bytes;
  std::vector<std::string> channels;  // named by strings inside `args`
  std::string_view twice;             // the first member given again
};

// The slot of a member the envelope reads, or nullptr.
std::optional<std::string_view>* slot_of(Envelope& e, std::string_view key) {
  if (key == "id") return &e.id;
  if (key == "cmd") return &e.cmd;
  if (key == "args") return &e.args;
  if (key == "bytes") return &e.bytes;
  return nullptr;
}

// One `"key": value` member; false when it is not well formed.
bool scan_member(Scanner& s, Envelope& e) {
  s.skip_blanks();
  std::string_view key, span;
  if (!s.string(&key)) return false;
  s.skip_blanks();
  if (!s.eat(':')) return false;
  const bool is_args = key == "args";
  auto on_string = [&](std::string_view str) {
    if (is_args && str.size() > kChannelPrefix.size() && str.starts_with(kChannelPrefix) &&
        str.find('\\') == std::string_view::npos)
      e.channels.emplace_back(str);
  };
  if (!s.value(&span, on_string)) return false;
  if (auto* slot = slot_of(e, key)) {
    if (*slot && e.twice.empty()) e.twice = key;
    if (!*slot) *slot = span;
  }
  return true;
}

Envelope scan_envelope(std::string_view text) {
  Envelope e;
  Scanner s(text);
  s.skip_blanks();
  e.object = s.eat('{');
  if (!e.object) return e;
  s.skip_blanks();
  // An empty object names no call, whatever follows it.
  if (s.eat('}')) {
    e.whole = true;
    return e;
  }
  do {
    if (!scan_member(s, e)) return e;
    s.skip_blanks();
  } while (s.eat(','));
  if (!s.eat('}')) return e;
  s.skip_blanks();
  e.whole = s.at_end();
  return e;
}

// The call an envelope names, or why it names none (in the order the page is
// told: the form, a member twice, the id, the command).
std::expected<InboundCall, MalformedCall> call_of(Envelope e) {
  if (!e.object) return std::unexpected(MalformedCall{std::nullopt, "not a JSON object"});
  MalformedCall bad;
  if (e.id) bad.id = read_id(*e.id);
  auto refuse = [&](std::string reason) {
    bad.reason = std::move(reason);
    return std::unexpected(std::move(bad));
  };
  if (!e.whole) return refuse("not a JSON object");
  if (!e.twice.empty()) return refuse("the member `" + std::string(e.twice) + "` is given twice");
  if (!bad.id) return refuse("no numeric id");
  std::expected<json::Value, std::string> cmd = std::unexpected(std::string());
  if (e.cmd) cmd = json::parse(*e.cmd);
  if (!cmd || !cmd->is_string()) return refuse("no command name");
  InboundCall call;
  call.id = *bad.id;
  call.cmd = cmd->as_string();
  if (e.bytes && *e.bytes == "true") return call;
  call.args_json = !e.args || *e.args == "null" ? std::string("{}") : std::string(*e.args);
  call.channels = std::move(e.channels);
  return call;
}

}  // namespace

std::expected<InboundCall, MalformedCall> parse_call(std::string_view text) {
  return call_of(scan_envelope(text));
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
