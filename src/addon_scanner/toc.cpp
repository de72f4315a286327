/*
 * Turns .toc text into fields. Bytes given to feed collect in a pending buffer until a line feed
 * completes a line; line then decodes it, splits key from value and stores the known keys through
 * the title, list and number helpers. A long line that cannot start with "##" is dropped while it
 * streams. finish must follow the last piece, or a last line without a line feed is lost.
 */
#include "addon_scanner/toc.hpp"

#include "support/text/text.hpp"

namespace ondri::addon_scanner {
namespace {

// A line longer than this is checked early for its "##" start, so that a
// huge file list line (or a binary file without line feeds) is dropped as it
// streams instead of being held whole.
constexpr std::size_t kEarlyCheckBytes = 4096;

// Finds the start through the two-sided trim and keeps the blanks at the end. A text of blanks
// returns early, since an empty view need not point into s and the subtraction would then mean
// nothing.
std::string_view trim_left(std::string_view s) {
  const std::string_view t = text::trim(s);
  if (t.empty()) return {};
  return s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Length of the UTF-8 character that starts with `lead`; the title has been
// decoded with replacement, so every sequence is whole.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // Tested from the highest bound down, as 0xF0 would pass the lower tests too; 0xC3 falls through
  // to 2.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::optional<std::uint64_t> parse_curse_project_id(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n never wraps. With n at 1844674407370955161 a last digit 5
    // still fits and gives UINT64_MAX, while for 6 the bound is one lower and the value is
    // refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::vector<std::string> split_toc_list(std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    const std::string_view piece = text::trim(value.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // Empty pieces go, but order and repeated names stay: "A,,B,A" gives A, B, A.
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string clean_toc_title(std::string_view title) {
  const std::string_view s = text::trim(title);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // A bar that is the last byte starts no code and is kept as text.
    if (s[i] != '|' || i + 1 == s.size()) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    const char next = s[i + 1];
    switch (text::ascii_lower(next)) {
      case '|':
        out.push_back('|');
        i += 2;
        break;
      case 'c': {
        // A colour is the bar, the letter and eight hex digits, 10 bytes together. If a digit is
        // wrong or absent, only the first two bytes are dropped and the rest stays as text.
        bool colour = i + 10 <= s.size();
        for (std::size_t k = i + 2; colour && k < i + 10; ++k) colour = is_hex(s[k]);
        i += colour ? 10 : 2;
        break;
      }
      case 'r':
        i += 2;
        break;
      case 'n':
        out.push_back(' ');
        i += 2;
        break;
      case 't':
      case 'a': {
        std::size_t k = i + 2;
        // Without a closing code, end stays at the end of the title and everything after the
        // opening is dropped.
        std::size_t end = s.size();
        for (; k + 1 < s.size(); ++k) {
          const char l = text::ascii_lower(s[k + 1]);
          if (s[k] == '|' && (l == 't' || l == 'a')) {
            end = k + 2;
            break;
          }
        }
        i = end;
        break;
      }
      default:
        // Skips the whole character after the bar, because dropping only its first byte would
        // leave broken UTF-8 behind.
        i += 1 + utf8_length(static_cast<unsigned char>(next));
        break;
    }
  }
  // Trimmed again, as a removed code can leave a blank at the edge: "|Tx|t Gadget" has become "
  // Gadget".
  return std::string(text::trim(out));
}

void TocParser::line(std::string_view raw) {
  // Owns the text that the views below point into, so values are copied out before it goes.
  const std::string decoded = text::lossy_utf8(raw);
  std::string_view rest = trim_left(decoded);
  if (!rest.starts_with("##")) return;
  rest.remove_prefix(2);
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return;
  const std::string key = text::ascii_lower(text::trim(rest.substr(0, colon)));
  if (key.empty()) return;
  const std::string_view value = text::trim(rest.substr(colon + 1));
  // An empty value leaves an earlier one in place, whereas a project id that does not parse clears
  // it.
  if (value.empty()) return;
  if (key == "title") {
    fields_.title = clean_toc_title(value);
  } else if (key == "author") {
    fields_.author = std::string(value);
  } else if (key == "version") {
    fields_.version = std::string(value);
  } else if (key == "x-wago-id") {
    fields_.wagoId = std::string(value);
  } else if (key == "x-curse-project-id") {
    fields_.curseProjectId = parse_curse_project_id(value);
  } else if (key == "dependencies") {
    fields_.dependencies = split_toc_list(value);
  } else if (key == "requireddeps") {
    fields_.requiredDeps = split_toc_list(value);
  } else if (key == "optionaldeps") {
    fields_.optionalDeps = split_toc_list(value);
  }
}

void TocParser::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    pending_started_ = true;
    if (pending_relevant_) pending_.append(piece);
    if (lf == std::string_view::npos) {
      if (pending_relevant_ && pending_.size() > kEarlyCheckBytes) {
        const std::string_view t = trim_left(pending_);
        // With fewer than four bytes the first character may still be cut off, such as a single
        // '#' or part of a multi-byte blank, so the decision waits for more.
        if (t.size() >= 4 && !t.starts_with("##")) {
          pending_relevant_ = false;
          pending_.clear();
          pending_.shrink_to_fit();
        }
      }
      return;
    }
    std::string_view l = pending_;
    // The CR is removed from the collected line, not from the piece, since CR and LF can arrive in
    // different pieces.
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (pending_relevant_) line(l);
    pending_.clear();
    pending_started_ = false;
    pending_relevant_ = true;
    bytes.remove_prefix(lf + 1);
  }
}

// Resets the line state but keeps the fields, so a second text fed to the same parser would add to
// them.
void TocParser::finish() {
  // Text after the last line feed is a last line; nothing follows a final LF.
  if (pending_started_ && pending_relevant_) {
    std::string_view l = pending_;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    line(l);
  }
  pending_.clear();
  pending_started_ = false;
  pending_relevant_ = true;
}

TocFields parse_toc_file(std::string_view text) {
  TocParser parser;
  parser.feed(text);
  parser.finish();
  return parser.fields();
}

}  // namespace ondri::addon_scanner
