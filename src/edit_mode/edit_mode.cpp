/*
 * Turns cache text into white-space tokens, checks them against the layout grammar and joins them
 * again with single blanks and a closing NUL. Parsing is all or nothing: one bad token refuses the
 * whole text, and callers get nullopt instead of a partial cache. To carry a layout over, parse
 * the account cache, copy the layout under a new name, push the copy and join the result. The
 * character functions work on text directly and share only the tokenizer and the integer parsers.
 */
#include "edit_mode/edit_mode.hpp"

#include <algorithm>
#include <limits>

#include "support/text/text.hpp"

namespace ondri::edit_mode {
namespace {

constexpr std::uint64_t kMaxNameLength = 128;

// Byte length of the separator (White_Space or NUL) starting at `i`, or 0.
std::size_t separator_length(std::string_view s, std::size_t i) {
  // Past the end this yields 0x100, which equals no byte, so a sequence cut short at the end of
  // the text matches nothing below and needs no bounds checks of its own.
  const auto b = [&](std::size_t k) -> unsigned {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0x100;
  };
  const unsigned c = b(0);
  if (c == 0 || (c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  // The multi-byte cases match UTF-8 encodings: E2 80 A8, for example, is U+2028, the line
  // separator.
  if (c == 0xE2 && b(1) == 0x80 &&
      ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) {
    return 3;
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "Ö", two bytes long,
// counts as one. Malformed UTF-8 is not detected.
std::size_t char_count(std::string_view s) {
  return std::count_if(s.begin(), s.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// The first `n` characters of `s`.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // The cut falls just before the lead byte of character n + 1, so a multi-byte character is
      // never split.
      if (seen == n) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_digits(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With v =
    // 1844674407370955161 a last digit of 5 still fits and gives the 64-bit maximum, while a 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string join(const std::vector<std::string>& words, std::string_view sep) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += sep;
    out += w;
  }
  return out;
}

std::vector<std::string> split_blanks(std::string_view s) {
  std::vector<std::string> out;
  for (const auto word : text::split(s, ' ')) out.emplace_back(word);
  return out;
}

}  // namespace

std::vector<std::string> split_whitespace_tokens(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  std::size_t start = 0;
  bool in_token = false;
  while (i < text.size()) {
    const auto sep = separator_length(text, i);
    if (sep > 0) {
      if (in_token) out.emplace_back(text.substr(start, i - start));
      in_token = false;
      i += sep;
    } else {
      if (!in_token) start = i;
      in_token = true;
      // Stepping by bytes is enough: no separator starts with a continuation byte, so none can be
      // found in the middle of a character.
      ++i;
    }
  }
  if (in_token) out.emplace_back(text.substr(start));
  return out;
}

std::optional<std::uint64_t> parse_token_u64(std::string_view token) {
  // Only one sign is dropped; a second one reaches parse_digits and is refused as a non-digit.
  if (!token.empty() && token[0] == '+') token.remove_prefix(1);
  return parse_digits(token);
}

std::optional<std::uint32_t> parse_token_u32(std::string_view token) {
  const auto v = parse_token_u64(token);
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::int64_t> parse_token_i64(std::string_view token) {
  bool negative = false;
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    negative = token[0] == '-';
    token.remove_prefix(1);
  }
  const auto v = parse_digits(token);
  if (!v) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive. The magnitude 9223372036854775808
    // has no positive int64 form to negate, so the minimum is returned directly.
    if (*v > kMax + 1) return std::nullopt;
    return *v == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                          : -static_cast<std::int64_t>(*v);
  }
  if (*v > kMax) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}

bool is_number_token(std::string_view t) {
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  // Only the first argument is lowered, so the second must be given in lower case.
  auto ieq = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return (x >= 'A' && x <= 'Z' ? x + 32 : x) == y;
           });
  };
  if (ieq(t, "inf") || ieq(t, "infinity") || ieq(t, "nan")) return true;
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  std::size_t mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, a lone "." does not.
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

std::optional<EditModeAccountCache> parse_edit_mode_layouts(std::string_view text) {
  const auto tokens = split_whitespace_tokens(text);
  if (tokens.size() < 2 || !parse_token_u32(tokens[0])) return std::nullopt;
  const auto n = parse_token_u64(tokens[1]);
  // N + 2 must not wrap.
  if (!n || *n > std::numeric_limits<std::uint64_t>::max() - 2 || *n + 2 > tokens.size()) {
    return std::nullopt;
  }
  const std::size_t header = static_cast<std::size_t>(*n + 2);
  EditModeAccountCache cache;
  cache.headerTokens.assign(tokens.begin(), tokens.begin() + header);

  std::size_t m = header;
  while (m < tokens.size()) {
    const auto length = parse_token_u64(tokens[m]);
    if (!length || *length < 1 || *length > kMaxNameLength) return std::nullopt;
    std::size_t k = m + 1;
    if (k >= tokens.size()) return std::nullopt;
    std::string name = tokens[k++];
    // The tokenizer dropped the original spacing, so the name is rebuilt with single blanks until
    // it reaches its stated length. For "12 Raid Heal Me 0" the count goes 4, 9, 12 and stops;
    // with a stated 10 it jumps from 9 to 12 and the check after the loop refuses it.
    while (char_count(name) < *length) {
      if (k >= tokens.size()) return std::nullopt;
      name += ' ';
      name += tokens[k++];
    }
    if (char_count(name) != *length) return std::nullopt;
    if (k >= tokens.size()) return std::nullopt;
    const auto groups = parse_token_u64(tokens[k++]);
    if (!groups) return std::nullopt;
    for (std::uint64_t g = 0; g < *groups; ++g) {
      // k never exceeds the token count, so the subtraction cannot wrap. A huge group count also
      // ends here, because each pass uses up at least nine tokens.
      if (tokens.size() - k < 9) return std::nullopt;
      for (std::size_t j = 0; j < 9; ++j) {
        // Refuses a number in sixth place and a non-number in any of the other eight.
        if (is_number_token(tokens[k + j]) == (j == 5)) return std::nullopt;
      }
      k += 9;
      // A following group or layout has to start with a number, so a word at this point can only
      // be this group's tenth token.
      if (k < tokens.size() && !is_number_token(tokens[k])) ++k;
    }
    cache.layouts.push_back({std::move(name), {tokens.begin() + m, tokens.begin() + k}});
    m = k;
  }
  return cache;
}

// Writes the token lists only. Changing a layout's name field without its tokens has no effect on
// the output.
std::string join_edit_mode_tokens(const EditModeAccountCache& cache) {
  std::string out = join(cache.headerTokens, " ");
  for (const auto& layout : cache.layouts) {
    for (const auto& t : layout.tokens) {
      if (!out.empty()) out += ' ';
      out += t;
    }
  }
  out.push_back('\0');
  return out;
}

std::optional<EditModeLayout> edit_mode_layout_name(const EditModeAccountCache& cache,
                                                    std::uint64_t position,
                                                    std::string_view new_name) {
  if (position >= cache.layouts.size()) return std::nullopt;
  const auto& old = cache.layouts[static_cast<std::size_t>(position)];
  std::string cleaned(new_name);
  std::replace_if(
      cleaned.begin(), cleaned.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; },
      ' ');
  std::string name = join(split_whitespace_tokens(cleaned), " ");
  if (name.empty()) return std::nullopt;
  // The cut can leave a blank at the end, which the next line removes; otherwise the stated length
  // would count a blank that the parser never rebuilds.
  name = std::string(first_chars(name, kMaxNameLength));
  while (!name.empty() && name.back() == ' ') name.pop_back();

  EditModeLayout copy;
  const auto words = split_blanks(name);
  // Counted after cleaning and cutting, because the parser accepts a name only when its length
  // matches this token exactly.
  copy.tokens.push_back(std::to_string(char_count(name)));
  copy.tokens.insert(copy.tokens.end(), words.begin(), words.end());
  // Skips the old length and name words, landing on the group count: for "9 Raid Heal 1 ..." that
  // is three tokens.
  const std::size_t skip = 1 + split_blanks(old.name).size();
  if (old.tokens.size() > skip)
    copy.tokens.insert(copy.tokens.end(), old.tokens.begin() + skip, old.tokens.end());
  copy.name = std::move(name);
  return copy;
}

// Returns the zero-based position in the list; a character slot refers to that layout by this
// value plus 2.
std::uint64_t push_edit_mode_layout(EditModeAccountCache& cache, EditModeLayout layout) {
  cache.layouts.push_back(std::move(layout));
  return cache.layouts.size() - 1;
}

std::optional<std::int64_t> most_used_edit_mode_layout(std::string_view character_cache) {
  const auto tokens = split_whitespace_tokens(character_cache);
  if (tokens.size() < 2) return std::nullopt;
  std::vector<std::pair<std::int64_t, std::uint64_t>> counts;  // first-seen order
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const auto v = parse_token_i64(tokens[i]);
    if (!v) return std::nullopt;
    // Negative slots are valid but do not count; if nothing else is present the result is nullopt.
    if (*v < 0) continue;
    auto it =
        std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == *v; });
    if (it == counts.end())
      counts.emplace_back(*v, 1);
    else
      ++it->second;
  }
  if (counts.empty()) return std::nullopt;
  auto best = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    // The strict comparison keeps the earlier entry on a tie, so slots "3 3 5 5" give 3.
    if (it->second > best->second) best = it;
  }
  return best->first;
}

std::optional<std::string> set_edit_mode_active_layouts(std::string_view character_cache,
                                                        std::uint64_t index) {
  const auto tokens = split_whitespace_tokens(character_cache);
  if (tokens.size() < 2) return std::nullopt;
  // The first token must be an integer here too, unlike in most_used_edit_mode_layout, although it
  // is then written back in its original spelling.
  for (const auto& t : tokens) {
    if (!parse_token_i64(t)) return std::nullopt;
  }
  std::string out = tokens[0];
  // The index is not compared with any account cache, so the caller must pass one that exists
  // there.
  const std::string value = std::to_string(index);
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    out += ' ';
    out += value;
  }
  out.push_back('\0');
  return out;
}

}  // namespace ondri::edit_mode
