// Names a package is given from what the user typed: the file name slug of a
// profile name, the tags, and the profile key of a shared character.
#include <locale.h>
#include <clocale>
#include <cwctype>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "export_engine/internal.hpp"
#include "support/text/text.hpp"

namespace ondri::export_engine {

namespace {

// Code points of UTF-8 text; ill-formed bytes count one each.
std::vector<std::pair<char32_t, std::string_view>> code_points(std::string_view s) {
  std::vector<std::pair<char32_t, std::string_view>> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte alone decides the length. For "é", the bytes C3 A9, C3 >> 5 is 6, so len is 2
    // and the code point is (0x03 << 6) | 0x29 = 0xE9.
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 1;
    // A sequence cut off by the end of the text is taken as single bytes, which keeps s[i + k]
    // below inside the text.
    if (i + len > s.size()) len = 1;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    // The views point into s, so the caller's text has to outlive the returned vector.
    out.emplace_back(cp, s.substr(i, len));
    i += len;
  }
  return out;
}

// The "other number" code points (superscripts, fractions, circled and
// ancient numbers) as Unicode 14 assigns them: numbers for the slug, though
// the C library's alphanumeric class leaves them out.
constexpr std::array<std::pair<char32_t, char32_t>, 71> kOtherNumbers{
    {{0xB2, 0xB3},       {0xB9, 0xB9},       {0xBC, 0xBE},       {0x9F4, 0x9F9},
     {0xB72, 0xB77},     {0xBF0, 0xBF2},     {0xC78, 0xC7E},     {0xD58, 0xD5E},
     {0xD70, 0xD78},     {0xF2A, 0xF33},     {0x1369, 0x137C},   {0x17F0, 0x17F9},
     {0x19DA, 0x19DA},   {0x2070, 0x2070},   {0x2074, 0x2079},   {0x2080, 0x2089},
     {0x2150, 0x215F},   {0x2189, 0x2189},   {0x2460, 0x249B},   {0x24EA, 0x24FF},
     {0x2776, 0x2793},   {0x2CFD, 0x2CFD},   {0x3192, 0x3195},   {0x3220, 0x3229},
     {0x3248, 0x324F},   {0x3251, 0x325F},   {0x3280, 0x3289},   {0x32B1, 0x32BF},
     {0xA830, 0xA835},   {0x10107, 0x10133}, {0x10175, 0x10178}, {0x1018A, 0x1018B},
     {0x102E1, 0x102FB}, {0x10320, 0x10323}, {0x10858, 0x1085F}, {0x10879, 0x1087F},
     {0x108A7, 0x108AF}, {0x108FB, 0x108FF}, {0x10916, 0x1091B}, {0x109BC, 0x109BD},
     {0x109C0, 0x109CF}, {0x109D2, 0x109FF}, {0x10A40, 0x10A48}, {0x10A7D, 0x10A7E},
     {0x10A9D, 0x10A9F}, {0x10AEB, 0x10AEF}, {0x10B58, 0x10B5F}, {0x10B78, 0x10B7F},
     {0x10BA9, 0x10BAF}, {0x10CFA, 0x10CFF}, {0x10E60, 0x10E7E}, {0x10F1D, 0x10F26},
     {0x10F51, 0x10F54}, {0x10FC5, 0x10FCB}, {0x11052, 0x11065}, {0x111E1, 0x111F4},
     {0x1173A, 0x1173B}, {0x118EA, 0x118F2}, {0x11C5A, 0x11C6C}, {0x11FC0, 0x11FD4},
     {0x16B5B, 0x16B61}, {0x16E80, 0x16E96}, {0x1D2E0, 0x1D2F3}, {0x1D360, 0x1D378},
     {0x1E8C7, 0x1E8CF}, {0x1EC71, 0x1ECAB}, {0x1ECAD, 0x1ECAF}, {0x1ECB1, 0x1ECB4},
     {0x1ED01, 0x1ED2D}, {0x1ED2F, 0x1ED3D}, {0x1F100, 0x1F10C}}};

// Needs the table sorted and without overlaps: upper_bound finds the first range that starts above
// cp, so only the range before it can hold cp. For 0xBD that is {0xBC, 0xBE}, a match; 0xBF lands
// on the same range and fails the end test.
bool is_other_number(char32_t cp) {
  auto it = std::upper_bound(kOtherNumbers.begin(), kOtherNumbers.end(), cp,
                             [](char32_t c, const auto& range) { return c < range.first; });
  return it != kOtherNumbers.begin() && cp <= std::prev(it)->second;
}

bool is_unicode_alphanumeric(char32_t cp) {
  if (cp < 0x80)
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  if (is_other_number(cp)) return true;
  // Made once, on the first character that gets this far, and kept for the life of the program.
  // Naming the locale here keeps the answer independent of the process's own locale. Without it,
  // characters beyond ASCII and the table count as separators.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return false;
  return iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
}

std::string first_chars(std::string_view s, std::size_t n) {
  std::string out;
  std::size_t k = 0;
  for (auto& [cp, bytes] : code_points(s)) {
    // Tested before the append, so n = 0 gives an empty text and a character is never split.
    if (k++ == n) break;
    out += bytes;
  }
  return out;
}

}  // namespace

std::size_t char_count(std::string_view s) { return code_points(s).size(); }

// Runs of other characters become one underscore, and none is left at either end: "  Raid UI  "
// gives "Raid_UI.ondri".
std::string package_file_name(std::string_view profile_name) {
  // A file name has at most 255 bytes: 80 characters outside the Basic
  // Multilingual Plane take 320. The slug stops at a character that would
  // not fit with ".ondri".
  constexpr std::size_t kSlugBytes = 255 - std::string_view(".ondri").size();
  std::string slug;
  std::size_t chars = 0;
  for (auto& [cp, bytes] : code_points(profile_name)) {
    // The limit is 255 - 6 = 249 bytes, so 62 four-byte characters (248 bytes) fit and a 63rd ends
    // the slug.
    if (slug.size() + std::string_view(bytes).size() > kSlugBytes) break;
    // A typed underscore goes the way of any separator, so "a__b" and "a - b" both become "a_b".
    if (cp != '_' && is_unicode_alphanumeric(cp)) {
      slug += bytes;
      ++chars;
    } else if (!slug.empty() && slug.back() != '_') {
      slug += '_';
      ++chars;
    } else {
      continue;
    }
    // Counts what was written, underscores included; skipped characters do not use up the 80.
    if (chars >= 80) break;
  }
  while (!slug.empty() && slug.back() == '_') slug.pop_back();
  // Reached when the name has no letter or number at all, such as "!!!".
  if (slug.empty()) return "profile.ondri";
  return slug + ".ondri";
}

// Keeps the order and the first spelling: {" ui ", "UI", "", "Raid"} gives {"ui", "Raid"}.
std::vector<std::string> normalize_export_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const auto& tag : tags) {
    std::string t = first_chars(text::trim(tag), 40);
    if (t.empty()) continue;
    // Compares the shortened texts, so two long tags that differ only after character 40 count as
    // one.
    if (std::any_of(out.begin(), out.end(),
                    [&](const std::string& o) { return text::iequals(o, t); }))
      continue;
    out.push_back(std::move(t));
    // Blank and repeated tags were skipped above and do not count towards the six.
    if (out.size() == 6) break;
  }
  return out;
}

// Character first, then realm, as in "Hero - Realm"; empty when no character is shared.
std::string share_profile_key(const std::optional<CharacterTarget>& c) {
  if (!c) return "";
  return fmt::format("{} - {}", c->characterName, c->realmName);
}

}  // namespace ondri::export_engine
