#include "profile_keys/profile_keys.hpp"

#include <algorithm>
#include <limits>

#include "support/text/text.hpp"

namespace ondri::profile_keys {
namespace {

constexpr std::size_t kMaxBraceGap = 256;

// Walks a text with the scanning rules: quoted strings with backslash
// escapes, "--" comments to the end of the line, braces outside both.
class Scanner {
 public:
  Scanner(std::string_view text, std::size_t pos) : text_(text), pos_(pos) {}

  // Advances by one step; calls on_open/on_close with the brace's position.
  // Returns false at the end of the text.
  template <typename Open, typename Close>
  bool step(Open&& on_open, Close&& on_close) {
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (quote_ != 0) {
      if (c == '\\') {
        pos_ += 2;
      } else {
        if (c == quote_) quote_ = 0;
        ++pos_;
      }
      return true;
    }
    if (c == '"' || c == '\'') {
      quote_ = c;
      ++pos_;
    } else if (c == '-' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '-') {
      const auto lf = text_.find('\n', pos_ + 2);
      pos_ = lf == std::string_view::npos ? text_.size() : lf + 1;
    } else if (c == '{') {
      on_open(pos_);
      ++pos_;
    } else if (c == '}') {
      on_close(pos_);
      ++pos_;
    } else {
      ++pos_;
    }
    return true;
  }

  std::size_t pos() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_;
  char quote_ = 0;
};

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(),
                     [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// First occurrence of `needle` lying wholly inside [from, end).
std::optional<std::size_t> find_in(std::string_view text, std::string_view needle, std::size_t from,
                                   std::size_t end) {
  if (from > end || end > text.size()) return std::nullopt;
  const auto hit = text.substr(0, end).find(needle, from);
  if (hit == std::string_view::npos) return std::nullopt;
  return hit;
}

std::string escape_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
  return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

// Where a "--" comment begins in `line`, outside quoted strings; the line's
// size when it has none.
std::size_t comment_start(std::string_view line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') {
      return i;
    }
  }
  return line.size();
}

// The line with a ',' after its last non-blank character before any
// comment, unless its entry already ends in a separator.
std::string with_trailing_comma(std::string_view line) {
  const std::size_t code_end = comment_start(line);
  const auto code = text::trim(line.substr(0, code_end));
  if (code.empty() || code.back() == ',' || code.back() == ';') return std::string(line);
  const std::size_t cut = static_cast<std::size_t>(code.data() - line.data()) + code.size();
  std::string out(line.substr(0, cut));
  out += ',';
  out.append(line.substr(cut));
  return out;
}

// Whether the line [start, end) lies inside `body`: a line that also holds
// the table's own brace cannot be replaced or followed by an entry without
// breaking the table.
bool line_inside(TextSpan body, std::size_t start, std::size_t end) {
  return start >= body.start && end <= body.end;
}

std::vector<TextSpan> sorted_unique(std::vector<TextSpan> spans) {
  std::sort(spans.begin(), spans.end());
  spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
  return spans;
}

}  // namespace

std::string profile_key_literal(std::string_view key) { return "[\"" + escape_key(key) + "\"]"; }

std::optional<std::size_t> find_lua_table_end(std::string_view text, std::size_t open) {
  Scanner scan(text, open);
  std::size_t depth = 0;
  std::optional<std::size_t> end;
  while (!end && scan.step(
                     [&](std::size_t) {
                       if (depth < std::numeric_limits<std::size_t>::max()) ++depth;
                     },
                     [&](std::size_t at) {
                       if (depth <= 1)
                         end = at;
                       else
                         --depth;
                     })) {
  }
  return end;
}

std::vector<LuaTableSpan> find_lua_tables(std::string_view text) {
  std::vector<LuaTableSpan> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view line = text.substr(start, lf - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    if (eq != std::string_view::npos) {
      const auto name = text::trim(line.substr(0, eq));
      if (is_identifier(name) && text::trim(line.substr(eq + 1)) == "{") {
        const std::size_t open = start + line.rfind('{');
        if (auto end = find_lua_table_end(text, open)) {
          out.push_back({std::string(name), open + 1, *end});
        }
      }
    }
    if (lf == text.size()) break;
    start = lf + 1;
  }
  return out;
}

std::pair<std::size_t, std::size_t> profile_keys_line_bounds(std::string_view text,
                                                             std::size_t pos) {
  pos = std::min(pos, text.size());
  const auto before = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  auto end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return {start, end};
}

std::vector<TextSpan> find_named_subtables(std::string_view text, TextSpan body,
                                           std::string_view name) {
  std::vector<TextSpan> found;
  const std::string forms[] = {"[\"" + std::string(name) + "\"]", "['" + std::string(name) + "']"};
  for (const auto& literal : forms) {
    std::size_t pos = body.start;
    while (auto occ = find_in(text, literal, pos, body.end)) {
      const std::size_t after = *occ + literal.size();
      const auto eq = find_in(text, "=", after, body.end);
      if (!eq) break;
      const auto brace = find_in(text, "{", *eq + 1, body.end);
      if (!brace || *brace - after > kMaxBraceGap) {
        pos = after;
        continue;
      }
      const auto end = find_lua_table_end(text, *brace);
      if (!end) {
        pos = after;
        continue;
      }
      found.push_back({*brace + 1, *end});
      pos = *end + 1;
    }
  }
  return sorted_unique(std::move(found));
}

std::optional<TextSpan> find_table_entry(std::string_view text, TextSpan body,
                                         std::string_view name) {
  const std::string literal = "[\"" + std::string(name) + "\"]";
  Scanner scan(text, body.start);
  long long depth = 0;
  std::size_t pos = body.start;
  while (auto occ = find_in(text, literal, pos, body.end)) {
    while (scan.pos() < *occ &&
           scan.step([&](std::size_t) { ++depth; }, [&](std::size_t) { --depth; })) {
    }
    pos = *occ + 1;
    if (depth != 0) continue;
    const auto eq = find_in(text, "=", *occ, body.end);
    if (!eq) return std::nullopt;
    const auto brace = find_in(text, "{", *eq + 1, body.end);
    if (!brace) return std::nullopt;
    const auto end = find_lua_table_end(text, *brace);
    if (!end) return std::nullopt;
    std::size_t stop = *end + 1;
    if (stop < text.size() && text[stop] == ',') ++stop;
    return TextSpan{*occ, stop};
  }
  return std::nullopt;
}

namespace {

// Sorts `edits` highest start first; false when two share bytes (they would
// corrupt each other's text) or one lies outside the text.
bool order_edits(std::vector<TextEdit>& edits, std::size_t text_size) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const TextEdit& a, const TextEdit& b) { return a.start > b.start; });
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (edits[i].start > edits[i].end || edits[i].end > text_size) return false;
    if (i > 0 && edits[i].end > edits[i - 1].start) return false;
  }
  return true;
}

// Edits ordered by order_edits, applied in one pass in text order, so no
// edit moves the text after it.
void apply_ordered_edits(std::string_view text, const std::vector<TextEdit>& edits,
                         std::string& out) {
  std::size_t size = text.size();
  for (const auto& e : edits) size = size - (e.end - e.start) + e.replacement.size();
  out.clear();
  out.reserve(size);
  std::size_t at = 0;
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
    out.append(text.substr(at, e->start - at));
    out.append(e->replacement);
    at = e->end;
  }
  out.append(text.substr(at));
}

// The edits that bind `target` like `source`, ordered; nullopt when the text
// keeps its bindings.
std::optional<std::vector<TextEdit>> profile_key_binding_edits(std::string_view text,
                                                               std::string_view source,
                                                               std::string_view target);

}  // namespace

std::optional<std::string> apply_text_edits(std::string_view text, std::vector<TextEdit> edits) {
  if (!order_edits(edits, text.size())) return std::nullopt;
  std::string out;
  apply_ordered_edits(text, edits, out);
  return out;
}

namespace {

std::optional<std::vector<TextEdit>> profile_key_binding_edits(std::string_view text,
                                                               std::string_view source,
                                                               std::string_view target) {
  if (source == target) return std::nullopt;
  const std::string s = profile_key_literal(source);
  const std::string t = profile_key_literal(target);
  if (text.find(s) == std::string_view::npos) return std::nullopt;

  std::vector<TextSpan> bodies = find_named_subtables(text, {0, text.size()}, "profileKeys");
  std::vector<TextEdit> edits;
  for (const auto& body : bodies) {
    const auto s_at = find_in(text, s, body.start, body.end);
    if (!s_at) continue;
    const auto [ls, le] = profile_keys_line_bounds(text, *s_at);
    if (!line_inside(body, ls, le)) return std::nullopt;
    const std::string_view source_line = text.substr(ls, le - ls);
    // The game writes one entry per line with a trailing comma; a copy of a
    // last entry without one would run into the entry after it.
    const std::string new_line = with_trailing_comma(replace_all(source_line, s, t));
    if (const auto t_at = find_in(text, t, body.start, body.end)) {
      const auto [ts, te] = profile_keys_line_bounds(text, *t_at);
      // Replacing the shared line would drop the source's own binding.
      if (ts == ls || !line_inside(body, ts, te)) return std::nullopt;
      edits.push_back({ts, te, new_line});
    } else {
      const bool crlf = le < text.size() && text[le] == '\r';
      // The source line is now followed by an entry, so it needs a comma too.
      const std::string fixed_source = with_trailing_comma(source_line);
      if (fixed_source.size() != source_line.size()) {
        edits.push_back({ls, le, fixed_source + (crlf ? "\r\n" : "\n") + new_line});
        continue;
      }
      edits.push_back({le, le, (crlf ? "\r\n" : "\n") + new_line});
    }
  }
  if (edits.empty() || !order_edits(edits, text.size())) return std::nullopt;
  return edits;
}

}  // namespace

std::optional<RewrittenText> copy_profile_key_binding(std::string_view text,
                                                      std::string_view source,
                                                      std::string_view target) {
  auto edits = profile_key_binding_edits(text, source, target);
  if (!edits) return std::nullopt;
  RewrittenText out{{}, edits->size()};
  apply_ordered_edits(text, *edits, out.text);
  return out;
}

ProfileKeyRebindOutcome rebind_profile_keys_in_dir(const fs::Path& folder, std::string_view source,
                                                   std::string_view target, bool write,
                                                   const RebindOptions& options) {
  ProfileKeyRebindOutcome outcome;
  auto listing = fs::list_dir(folder, fs::Follow::yes);
  if (!listing) return outcome;
  std::string content, rewritten;  // one buffer each for every file
  for (const auto& entry : *listing) {
    if (!entry.status.is_file()) continue;
    const auto dot = entry.name.rfind('.');
    if (dot == std::string::npos || dot == 0 ||
        !text::iequals(std::string_view(entry.name).substr(dot + 1), "lua")) {
      continue;
    }
    if (std::find(options.skipNames.begin(), options.skipNames.end(), entry.name) !=
        options.skipNames.end())
      continue;
    if (entry.status.size > options.maxFileBytes) {
      ++outcome.skippedFileCount;
      continue;
    }
    if (!fs::read_file_into(entry.path, content, options.maxFileBytes) ||
        !text::is_valid_utf8(content)) {
      ++outcome.skippedFileCount;
      continue;
    }
    const auto edits = profile_key_binding_edits(content, source, target);
    if (!edits) continue;
    ++outcome.changedFileCount;
    outcome.changedFiles.push_back(entry.path);
    if (!write) continue;
    apply_ordered_edits(content, *edits, rewritten);
    if (auto ok = fs::write_file_atomic(entry.path, rewritten)) {
      ++outcome.writtenFileCount;
    } else {
      outcome.failedWrites.push_back({entry.path, fs::error_text(ok.error())});
    }
  }
  return outcome;
}

namespace {

enum class NameSearch { found, next_body, none };

// The profile name a profileKeys body binds `literal` to, as written.
std::pair<NameSearch, std::string> bound_profile_name(std::string_view text, TextSpan body,
                                                      std::string_view literal) {
  const auto at = find_in(text, literal, body.start, body.end);
  if (!at) return {NameSearch::next_body, {}};
  const std::size_t le = profile_keys_line_bounds(text, *at).second;
  const std::string_view rest = text.substr(*at, le - *at);
  const auto eq = rest.find('=');
  if (eq == std::string_view::npos) return {NameSearch::none, {}};
  std::string_view value = text::trim(rest.substr(eq + 1));
  while (!value.empty() && value.back() == ',') value.remove_suffix(1);
  value = text::trim(value);
  if (value.size() < 2 || value.front() != '"' || value.back() != '"')
    return {NameSearch::none, {}};
  if (value.size() == 2) return {NameSearch::next_body, {}};
  const auto last = value.rfind('"');
  return {NameSearch::found, std::string(value.substr(1, last - 1))};
}

}  // namespace

std::optional<RewrittenText> assign_profile_key_bindings(std::string_view installed,
                                                         std::string_view package,
                                                         std::string_view source,
                                                         std::string_view target) {
  const auto package_tables = find_lua_tables(package);
  const auto installed_tables = find_lua_tables(installed);
  if (package_tables.empty() || installed_tables.empty()) return std::nullopt;
  const std::string source_literal = profile_key_literal(source);
  const std::string target_literal = profile_key_literal(target);

  std::vector<TextEdit> edits;
  std::uint64_t count = 0;
  for (const auto& p : package_tables) {
    const auto it = std::find_if(installed_tables.begin(), installed_tables.end(),
                                 [&](const LuaTableSpan& t) { return t.name == p.name; });
    if (it == installed_tables.end()) continue;
    const LuaTableSpan& i = *it;
    const TextSpan p_body{p.bodyStart, p.bodyEnd};
    const TextSpan i_body{i.bodyStart, i.bodyEnd};

    std::optional<std::string> profile;
    for (const auto& body : find_named_subtables(package, p_body, "profileKeys")) {
      auto [state, name] = bound_profile_name(package, body, source_literal);
      if (state == NameSearch::next_body) continue;
      if (state == NameSearch::found) profile = std::move(name);
      break;
    }
    if (!profile) continue;

    std::optional<std::string> entry_text;
    for (const auto& body : find_named_subtables(package, p_body, "profiles")) {
      if (auto entry = find_table_entry(package, body, *profile)) {
        entry_text = std::string(package.substr(entry->start, entry->end - entry->start));
        break;
      }
    }
    if (!entry_text) continue;
    // The last entry of the package's table may lack its comma; placed before
    // other entries it would run into them.
    if (entry_text->back() != ',') *entry_text += ',';

    for (const auto& body : find_named_subtables(installed, i_body, "profiles")) {
      if (auto entry = find_table_entry(installed, body, *profile)) {
        edits.push_back({entry->start, entry->end, *entry_text});
      } else {
        edits.push_back({body.start, body.start, "\n" + *entry_text});
      }
      ++count;
    }

    const std::string binding = "[\"" + escape_key(target) + "\"] = \"" + *profile + "\",";
    for (const auto& body : find_named_subtables(installed, i_body, "profileKeys")) {
      if (const auto at = find_in(installed, target_literal, body.start, body.end)) {
        const auto [ls, le] = profile_keys_line_bounds(installed, *at);
        if (!line_inside(body, ls, le)) return std::nullopt;
        edits.push_back({ls, le, binding});
      } else {
        edits.push_back({body.start, body.start, "\n" + binding});
      }
    }
  }
  if (edits.empty()) return std::nullopt;
  auto out = apply_text_edits(installed, std::move(edits));
  if (!out) return std::nullopt;
  return RewrittenText{std::move(*out), count};
}

}  // namespace ondri::profile_keys
