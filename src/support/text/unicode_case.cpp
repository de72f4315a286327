/*
 * Lower-cases and folds text beyond ASCII with ICU. unicode_lower repairs the text and converts it
 * whole, so neighbouring letters can affect the result; fold_case goes one code point at a time
 * and keeps ill-formed bytes. Pure ASCII takes a shortcut without ICU.
 */
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "support/text/text.hpp"

namespace ondri::text {

std::string unicode_lower(std::string_view s) {
  const std::string valid = lossy_utf8(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules, for one,
  // would turn "I" into a dotless ı.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace ondri::text

namespace ondri::text {

namespace {

bool all_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string fold_case(std::string_view s) {
  if (all_ascii(s)) return ascii_lower(s);
  std::string out;
  out.reserve(s.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Moves `i` past what it read, and sets `c` negative for ill-formed bytes.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      // Ill-formed: the bytes themselves, unchanged.
      out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    char buf[U8_MAX_LENGTH];
    std::int32_t n = 0;
    // A folded code point is always a scalar value: the append cannot fail.
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buf), n, folded);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

bool fold_equals(std::string_view a, std::string_view b) {
  // Both sides must be ASCII for the shortcut: the Kelvin sign folds to "k", so a non-ASCII name
  // can equal an ASCII one.
  if (all_ascii(a) && all_ascii(b)) return iequals(a, b);
  return fold_case(a) == fold_case(b);
}

}  // namespace ondri::text
