#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "support/text/text.hpp"

namespace ondri::text {

std::string unicode_lower(std::string_view s) {
  const std::string valid = lossy_utf8(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace ondri::text
