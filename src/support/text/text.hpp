// Text helpers shared by every module: Unicode white-space trimming, ASCII
// case folding (the game compares its names without ASCII case) and lossy
// UTF-8 for names that come from the disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ondri::text {

// Removes leading and trailing Unicode White_Space characters (U+0009–U+000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). Invalid UTF-8 is never treated as white space.
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);  // empty after trim

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char ascii_upper(char c);
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool iequals(std::string_view a, std::string_view b);  // ASCII case-insensitive
bool istarts_with(std::string_view s, std::string_view prefix);
bool iends_with(std::string_view s, std::string_view suffix);

// The well-formed UTF-8 sequence at s[i]: its length (its code point in
// `cp`), or 0 when the bytes there are ill-formed (overlong forms, surrogates
// and values past U+10FFFF included). `max_valid` receives the length of the
// maximal prefix that could still have begun a valid sequence, the part
// lossy_utf8 replaces by one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp, std::size_t& max_valid);
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp);

// Appends the UTF-8 form of a Unicode scalar value (no surrogate, at most
// U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view s);
// Replaces every ill-formed UTF-8 sequence with U+FFFD (one per maximal
// ill-formed subpart, as WHATWG and Unicode recommend).
std::string lossy_utf8(std::string_view s);

}  // namespace ondri::text

namespace ondri::text {

// Full Unicode lower-casing (context rules such as the final sigma
// included), for names compared "letter case aside" beyond ASCII. Bytes that
// are not UTF-8 are replaced first.
std::string unicode_lower(std::string_view s);

// Unicode simple case folding of every character (one code point for one,
// so "ТЕНЕБРА" and "Тенебра", "Ärger.txt" and "ärger.txt" fold alike): the
// comparison Windows and Wine make of file names without case. Bytes that
// are not UTF-8 stay as they are, so two different ill-formed names never
// fold alike.
std::string fold_case(std::string_view s);
// Whether two names are one name without case, as fold_case has it.
bool fold_equals(std::string_view a, std::string_view b);

// The pieces of `s` between the `sep` characters, empty ones included: one
// more than there are separators ("" gives one empty piece).
std::vector<std::string_view> split(std::string_view s, char sep);

// The value of one hexadecimal digit of either case, or -1.
int hex_digit(char c);

// Standard base64 ("+/" with '=' padding) of the bytes.
std::string base64(std::string_view bytes);

}  // namespace ondri::text
