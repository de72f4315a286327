/*
 * Trims, folds ASCII case, checks and repairs UTF-8, splits text and encodes base64, working on
 * raw bytes throughout. The UTF-8 work rests on one decoder, utf8_sequence: trimming asks it for
 * whole characters from either end, validation stops at its first failure, and lossy_utf8 uses the
 * prefix length it reports to decide how much one replacement covers. The functions share no
 * state. Those that return views point into the caller's text, which must outlive them.
 */
#include "support/text/text.hpp"

#include <cstdint>
#include <cstring>

namespace ondri::text {
namespace {

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length of the white-space character ending at s[end-1], or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  // Steps back over continuation bytes to the nearest byte that can start a character, at most
  // four bytes away, the longest UTF-8 form.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    const std::size_t start = end - len;
    const auto lead = static_cast<unsigned char>(s[start]);
    if ((lead & 0xC0) == 0x80) continue;  // a continuation byte starts nothing
    char32_t cp;
    std::size_t mv;
    // The sequence must end exactly at `end`. For a space followed by a stray 0x80, the lead is
    // found at len 2 but its sequence is 1 long, so nothing is trimmed.
    if (utf8_sequence(s, start, cp, mv) == len && is_white_space(cp)) return len;
    return 0;
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp;
    std::size_t mv;
    const std::size_t n = utf8_sequence(s, begin, cp, mv);
    if (n == 0 || !is_white_space(cp)) break;
    begin += n;
  }
  std::size_t end = s.size();
  // Text that is all white space has begin == end here and gives an empty view. The backward scan
  // cannot cross `begin`, since whole characters lie before it.
  while (end > begin) {
    const std::size_t n = white_space_before(s, end);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Bytes of multi-byte characters lie outside A–Z, so UTF-8 passes through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool iends_with(std::string_view s, std::string_view suffix) {
  // The size test must come first: without it the subtraction would wrap for a suffix longer than
  // `s`, and substr would throw.
  return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

// `i` must be below s.size(), as the first byte is read unchecked. After a return of 0, `cp` may
// be unset or half built and must not be used.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp, std::size_t& max_valid) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  max_valid = 1;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  // Limits for the second byte only, narrowed below for four leads: E0 and F0 would otherwise
  // admit overlong forms, ED surrogates, and F4 values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // A continuation byte, C0 and C1 (overlong only) or F5 and above: none can begin a sequence,
    // so max_valid stays 1.
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char x = b(k);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (x < l || x > h) return 0;
    cp = (cp << 6) | (x & 0x3F);
    // Counts the bytes accepted so far. E2 82 at the end of the text returns 0 with max_valid 2,
    // while ED A0 fails on its second byte and leaves 1.
    max_valid = k + 1;
  }
  return len;
}

std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
  std::size_t max_valid = 0;
  return utf8_sequence(s, i, cp, max_valid);
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Most text is ASCII: pass eight bytes at a time while none has its high
    // bit set.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      // memcpy allows the read at any alignment, and byte order does not matter because the mask
      // is the same for every byte.
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t mv;
    const std::size_t n = utf8_sequence(s, i, cp, mv);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Fills the lead byte with the top bits and each later byte with six more: U+00E9 gives 0xC0|3 and
// 0x80|0x29, that is C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t mv;
    const std::size_t n = utf8_sequence(s, i, cp, mv);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // max_valid is at least 1, so the loop always moves forward.
      i += mv;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t end = s.find(sep, pos);
    if (end == std::string_view::npos) {
      out.push_back(s.substr(pos));
      return out;
    }
    out.push_back(s.substr(pos, end - pos));
    // After a trailing separator `pos` equals s.size(), which find and substr accept, so the last
    // piece is empty: "a,,b," gives "a", "", "b", "".
    pos = end + 1;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string base64(std::string_view bytes) {
  static constexpr char kTable[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // Written as i + 2 < size because size - 2 would wrap for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += kTable[(v >> 6) & 63];
    out += kTable[v & 63];
  }
  // One or two bytes remain, padded with zero bits to a full group. "M" (0x4D) gives indexes 19
  // and 16, so "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += rest == 2 ? kTable[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace ondri::text
