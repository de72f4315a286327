#include "profile_keys/profile_keys.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <limits>

#include "support/text/text.hpp"

namespace ondri::profile_keys {
namespace {

constexpr std::size_t kMaxBraceGap = 256;
constexpr std::size_t npos = std::string_view::npos;

// The scans read their text through one of two views with the same few
// operations: a text in memory, or a file read through a couple of windows
// (SavedVariables files run to hundreds of MiB; the scans only ever need
// the profileKeys tables and a few lines of them).
class ViewText {
 public:
  explicit ViewText(std::string_view t) : t_(t) {}
  std::size_t size() const { return t_.size(); }
  char at(std::size_t i) const { return t_[i]; }
  // The first occurrence of `needle` lying wholly inside [from, end).
  std::optional<std::size_t> find(std::string_view needle, std::size_t from,
                                  std::size_t end) const {
    if (from > end || end > t_.size()) return std::nullopt;
    const auto hit = t_.substr(0, end).find(needle, from);
    if (hit == npos) return std::nullopt;
    return hit;
  }
  std::size_t find_char(char c, std::size_t from) const { return t_.find(c, from); }
  // The last `c` before `before`.
  std::size_t rfind_char(char c, std::size_t before) const {
    return before == 0 ? npos : t_.rfind(c, before - 1);
  }
  std::optional<std::string> copy(std::size_t pos, std::size_t n) const {
    return std::string(t_.substr(pos, n));
  }

 private:
  std::string_view t_;
};

class FileText {
 public:
  static constexpr std::size_t kWindow = 1 << 20;
  // Lines longer than this are not copied out (the file is then left as it is).
  static constexpr std::size_t kMaxCopy = 16 << 20;

  FileText(const fs::ReadFile& file, std::uint64_t size)
      : file_(file), size_(static_cast<std::size_t>(size)) {}
  std::size_t size() const { return size_; }
  // Whether a read failed: what the scans found is then worth nothing.
  bool failed() const { return failed_; }

  char at(std::size_t i) const {
    const Window& w = window_from(i, 1);
    return i - w.start < w.bytes.size() ? w.bytes[i - w.start] : '\0';
  }
  std::optional<std::size_t> find(std::string_view needle, std::size_t from,
                                  std::size_t end) const {
    const std::size_t n = needle.size();
    end = std::min(end, size_);
    std::size_t pos = from;
    while (pos <= end && end - pos >= n) {
      const Window& w = window_from(pos, n);
      const std::size_t stop = std::min(w.start + w.bytes.size(), end);
      if (stop < pos + n) return std::nullopt;  // a failed read
      const std::string_view hay(w.bytes.data() + (pos - w.start), stop - pos);
      if (const auto hit = hay.find(needle); hit != npos) return pos + hit;
      if (stop >= end) return std::nullopt;
      pos = stop - (n - 1);
    }
    return std::nullopt;
  }
  std::size_t find_char(char c, std::size_t from) const {
    const char needle[1] = {c};
    return find(std::string_view(needle, 1), from, size_).value_or(npos);
  }
  std::size_t rfind_char(char c, std::size_t before) const {
    std::size_t end = std::min(before, size_);
    while (end > 0) {
      const Window& w = window_before(end);
      if (w.start >= end || w.bytes.empty()) return npos;
      const std::string_view hay(w.bytes.data(), std::min(end - w.start, w.bytes.size()));
      if (const auto hit = hay.rfind(c); hit != npos) return w.start + hit;
      end = w.start;
    }
    return npos;
  }
  std::optional<std::string> copy(std::size_t pos, std::size_t n) const {
    if (n > kMaxCopy) return std::nullopt;
    std::string out;
    out.reserve(n);
    while (out.size() < n) {
      const std::size_t at_pos = pos + out.size();
      const Window& w = window_from(at_pos, 1);
      if (at_pos - w.start >= w.bytes.size()) return std::nullopt;
      const std::size_t take = std::min(n - out.size(), w.bytes.size() - (at_pos - w.start));
      out.append(w.bytes.data() + (at_pos - w.start), take);
    }
    return out;
  }

 private:
  struct Window {
    std::size_t start = 0;
    std::string bytes;
  };
  const Window& load(std::size_t start) const {
    Window& w = windows_[victim_];
    victim_ = (victim_ + 1) % windows_.size();
    w.start = start;
    w.bytes.resize(std::min(kWindow, size_ - std::min(start, size_)));
    auto got = file_.read_at(std::span<char>(w.bytes.data(), w.bytes.size()), start);
    if (!got) {
      failed_ = true;
      w.bytes.clear();
    } else if (*got < w.bytes.size()) {
      w.bytes.resize(*got);  // the file shrank meanwhile
    }
    return w;
  }
  // A window holding [pos, pos + need), or as much of it as the file has.
  const Window& window_from(std::size_t pos, std::size_t need) const {
    for (const auto& w : windows_) {
      const std::size_t w_end = w.start + w.bytes.size();
      if (!w.bytes.empty() && pos >= w.start && (pos + need <= w_end || w_end == size_) &&
          pos < w_end)
        return w;
    }
    return load(pos);
  }
  // A window ending at `end` (or holding the byte before it).
  const Window& window_before(std::size_t end) const {
    for (const auto& w : windows_) {
      if (!w.bytes.empty() && end > w.start && end <= w.start + w.bytes.size()) return w;
    }
    return load(end > kWindow ? end - kWindow : 0);
  }

  const fs::ReadFile& file_;
  std::size_t size_;
  mutable std::array<Window, 2> windows_;
  mutable std::size_t victim_ = 0;
  mutable bool failed_ = false;
};

// Walks a text with the scanning rules: quoted strings with backslash
// escapes, "--" comments to the end of the line, braces outside both.
template <typename Text>
class Scanner {
 public:
  Scanner(const Text& text, std::size_t pos) : text_(text), pos_(pos) {}

  // Advances by one step; calls on_open/on_close with the brace's position.
  // Returns false at the end of the text.
  template <typename Open, typename Close>
  bool step(Open&& on_open, Close&& on_close) {
    if (pos_ >= text_.size()) return false;
    const char c = text_.at(pos_);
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
    } else if (c == '-' && pos_ + 1 < text_.size() && text_.at(pos_ + 1) == '-') {
      const auto lf = text_.find_char('\n', pos_ + 2);
      pos_ = lf == npos ? text_.size() : lf + 1;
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
  // Steps until the scan reaches `target` (or passes it, when `target` lies
  // in a comment or an escape); answers whether it stands there in code.
  bool reaches_code_at(std::size_t target) {
    auto none = [](std::size_t) {};
    while (pos_ < target && step(none, none)) {
    }
    return pos_ == target && quote_ == 0;
  }

  std::size_t pos() const { return pos_; }

 private:
  const Text& text_;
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
    if (hit == npos) break;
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

template <typename Text>
std::optional<std::size_t> table_end(const Text& text, std::size_t open) {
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

template <typename Text>
std::pair<std::size_t, std::size_t> line_bounds(const Text& text, std::size_t pos) {
  pos = std::min(pos, text.size());
  const auto before = text.rfind_char('\n', pos);
  const std::size_t start = before == npos ? 0 : before + 1;
  auto end = text.find_char('\n', pos);
  if (end == npos) end = text.size();
  if (end > start && text.at(end - 1) == '\r') --end;
  return {start, end};
}

template <typename Text>
std::vector<TextSpan> named_subtables(const Text& text, TextSpan body, std::string_view name) {
  std::vector<TextSpan> found;
  const std::string forms[] = {"[\"" + std::string(name) + "\"]", "['" + std::string(name) + "']"};
  for (const auto& literal : forms) {
    std::size_t pos = body.start;
    while (auto occ = text.find(literal, pos, body.end)) {
      const std::size_t after = *occ + literal.size();
      const auto eq = text.find("=", after, body.end);
      if (!eq) break;
      const auto brace = text.find("{", *eq + 1, body.end);
      if (!brace || *brace - after > kMaxBraceGap) {
        pos = after;
        continue;
      }
      const auto end = table_end(text, *brace);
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

// The last occurrence of `needle` in `body` that stands in code: one in a
// comment or inside a string is no assignment, and of two assignments of
// one key Lua keeps the last.
template <typename Text>
std::optional<std::size_t> last_assignment(const Text& text, std::string_view needle,
                                           TextSpan body) {
  Scanner scan(text, body.start);
  std::optional<std::size_t> last;
  std::size_t pos = body.start;
  while (auto occ = text.find(needle, pos, body.end)) {
    if (scan.reaches_code_at(*occ)) last = occ;
    pos = *occ + 1;
  }
  return last;
}

}  // namespace

std::string profile_key_literal(std::string_view key) { return "[\"" + escape_key(key) + "\"]"; }

std::optional<std::size_t> find_lua_table_end(std::string_view text, std::size_t open) {
  return table_end(ViewText(text), open);
}

std::vector<LuaTableSpan> find_lua_tables(std::string_view text) {
  std::vector<LuaTableSpan> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto lf = text.find('\n', start);
    if (lf == npos) lf = text.size();
    std::string_view line = text.substr(start, lf - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    if (eq != npos) {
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
  return line_bounds(ViewText(text), pos);
}

std::vector<TextSpan> find_named_subtables(std::string_view text, TextSpan body,
                                           std::string_view name) {
  return named_subtables(ViewText(text), body, name);
}

std::optional<TextSpan> find_table_entry(std::string_view text, TextSpan body,
                                         std::string_view name) {
  const ViewText view(text);
  const std::string literal = "[\"" + std::string(name) + "\"]";
  Scanner scan(view, body.start);
  long long depth = 0;
  std::size_t pos = body.start;
  while (auto occ = view.find(literal, pos, body.end)) {
    while (scan.pos() < *occ &&
           scan.step([&](std::size_t) { ++depth; }, [&](std::size_t) { --depth; })) {
    }
    pos = *occ + 1;
    if (depth != 0) continue;
    const auto eq = view.find("=", *occ, body.end);
    if (!eq) return std::nullopt;
    const auto brace = view.find("{", *eq + 1, body.end);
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
template <typename Text>
std::optional<std::vector<TextEdit>> profile_key_binding_edits(const Text& text,
                                                               std::string_view source,
                                                               std::string_view target) {
  if (source == target) return std::nullopt;
  const std::string s = profile_key_literal(source);
  const std::string t = profile_key_literal(target);
  if (!text.find(s, 0, text.size())) return std::nullopt;

  std::vector<TextSpan> bodies = named_subtables(text, {0, text.size()}, "profileKeys");
  std::vector<TextEdit> edits;
  for (const auto& body : bodies) {
    const auto s_at = last_assignment(text, s, body);
    if (!s_at) continue;
    const auto [ls, le] = line_bounds(text, *s_at);
    if (!line_inside(body, ls, le)) return std::nullopt;
    const auto source_line = text.copy(ls, le - ls);
    if (!source_line) return std::nullopt;
    // The game writes one entry per line with a trailing comma; a copy of a
    // last entry without one would run into the entry after it.
    const std::string new_line = with_trailing_comma(replace_all(*source_line, s, t));
    if (const auto t_at = last_assignment(text, t, body)) {
      const auto [ts, te] = line_bounds(text, *t_at);
      // Replacing the shared line would drop the source's own binding.
      if (ts == ls || !line_inside(body, ts, te)) return std::nullopt;
      edits.push_back({ts, te, new_line});
    } else {
      const bool crlf = le < text.size() && text.at(le) == '\r';
      // The source line is now followed by an entry, so it needs a comma too.
      const std::string fixed_source = with_trailing_comma(*source_line);
      if (fixed_source.size() != source_line->size()) {
        edits.push_back({ls, le, fixed_source + (crlf ? "\r\n" : "\n") + new_line});
        continue;
      }
      edits.push_back({le, le, (crlf ? "\r\n" : "\n") + new_line});
    }
  }
  if (edits.empty() || !order_edits(edits, text.size())) return std::nullopt;
  return edits;
}

// How many bytes of `chunk` end on a character boundary: a sequence cut at
// the chunk's end is left for the next one.
std::size_t complete_utf8_prefix(std::string_view chunk) {
  const std::size_t n = chunk.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(chunk[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return len > back ? n - back : n;
  }
  return n;
}

// Whether the whole file is UTF-8, read in pieces.
bool file_is_utf8(const fs::ReadFile& file, std::uint64_t size, std::string& buf) {
  buf.resize(FileText::kWindow + 4);
  std::size_t carried = 0;
  std::uint64_t at = 0;
  while (at < size) {
    auto got = file.read_at(std::span<char>(buf.data() + carried, FileText::kWindow), at);
    if (!got) return false;
    if (*got == 0) break;
    at += *got;
    const std::string_view chunk(buf.data(), carried + *got);
    const std::size_t whole = at < size ? complete_utf8_prefix(chunk) : chunk.size();
    if (!text::is_valid_utf8(chunk.substr(0, whole))) return false;
    carried = chunk.size() - whole;
    std::copy(buf.data() + whole, buf.data() + chunk.size(), buf.data());
  }
  return carried == 0 || text::is_valid_utf8(std::string_view(buf.data(), carried));
}

// The file with `edits` (ordered by order_edits) applied, into `out`; the
// text is copied piece by piece.
fs::Result<void> copy_edited(fs::WriteFile& out, const fs::ReadFile& file, std::uint64_t size,
                             const std::vector<TextEdit>& edits, std::string& buf) {
  {
    buf.resize(FileText::kWindow);
    auto copy_range = [&](std::uint64_t from, std::uint64_t to) -> fs::Result<void> {
      while (from < to) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, buf.size()));
        auto got = file.read_at(std::span<char>(buf.data(), want), from);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        if (auto w = out.write(std::string_view(buf.data(), *got)); !w) return w;
        from += *got;
      }
      return {};
    };
    std::uint64_t at = 0;
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
      if (auto r = copy_range(at, e->start); !r) return r;
      if (auto w = out.write(e->replacement); !w) return w;
      at = e->end;
    }
    return copy_range(at, size);
  }
}

// Written through a temporary sibling and renamed over the file.
fs::Result<void> write_edited(const fs::Path& path, const fs::ReadFile& file, std::uint64_t size,
                              const std::vector<TextEdit>& edits, std::string& buf) {
  return fs::write_file_atomic_with(
      path, [&](fs::WriteFile& out) { return copy_edited(out, file, size, edits, buf); });
}

// The same relative to a folder held open: the temporary sibling is made new
// there (never through a link) and renamed over `name` in that folder. The
// file keeps its permissions, as write_file_atomic keeps them.
fs::Result<void> write_edited_in(const fs::Dir& dir, const std::string& name,
                                 const fs::ReadFile& file, std::uint64_t size,
                                 const std::vector<TextEdit>& edits, std::string& buf) {
  return dir.write_atomic_with(name, [&](fs::WriteFile& out) -> fs::Result<void> {
    if (auto r = copy_edited(out, file, size, edits, buf); !r) return r;
    if (struct stat old{};
        ::fstat(file.fd(), &old) == 0 && ::fchmod(out.fd(), old.st_mode & 07777) != 0)
      return std::unexpected(std::error_code(errno, std::generic_category()));
    return {};
  });
}

}  // namespace

std::optional<std::string> apply_text_edits(std::string_view text, std::vector<TextEdit> edits) {
  if (!order_edits(edits, text.size())) return std::nullopt;
  std::string out;
  apply_ordered_edits(text, edits, out);
  return out;
}

std::optional<RewrittenText> copy_profile_key_binding(std::string_view text,
                                                      std::string_view source,
                                                      std::string_view target) {
  auto edits = profile_key_binding_edits(ViewText(text), source, target);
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
  // Each file is read through a few windows and written back piece by
  // piece, so memory stays small whatever the files' sizes.
  std::string buf;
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
    auto file = options.into ? options.into->open_read(entry.name) : fs::ReadFile::open(entry.path);
    auto size = file ? file->size() : fs::Result<std::uint64_t>(0);
    if (!file || !size || *size > options.maxFileBytes || !file_is_utf8(*file, *size, buf)) {
      ++outcome.skippedFileCount;
      continue;
    }
    const FileText text(*file, *size);
    const auto edits = profile_key_binding_edits(text, source, target);
    if (text.failed()) {
      ++outcome.skippedFileCount;
      continue;
    }
    if (!edits) continue;
    ++outcome.changedFileCount;
    outcome.changedFiles.push_back(entry.path);
    if (!write) continue;
    if (auto ok = options.into
                      ? write_edited_in(*options.into, entry.name, *file, *size, *edits, buf)
                      : write_edited(entry.path, *file, *size, *edits, buf)) {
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
  const auto at = last_assignment(ViewText(text), literal, body);
  if (!at) return {NameSearch::next_body, {}};
  const std::size_t le = profile_keys_line_bounds(text, *at).second;
  const std::string_view rest = text.substr(*at, le - *at);
  const auto eq = rest.find('=');
  if (eq == npos) return {NameSearch::none, {}};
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
      if (const auto at = last_assignment(ViewText(installed), target_literal, body)) {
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
