/*
 * Exercises trimming, ASCII folding and UTF-8 checking, mostly with ill-formed or non-ASCII bytes
 * written as escapes. The repair and validity functions are checked against each other on the same
 * inputs, and validity again at each offset of a longer text.
 */
#include "support/text/text.hpp"

#include <gtest/gtest.h>

namespace ondri::text {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"  full \t", "full"},
      {"\xC2\xA0realm\xE3\x80\x80", "realm"},    // NBSP, ideographic space
      {"\xE2\x80\x8Bname", "\xE2\x80\x8Bname"},  // zero-width space is not white space
      {"a b", "a b"},
      {"\n\r\v\f", ""},
      {"\xFF ", "\xFF"},  // invalid byte kept, never trimmed
      {" \xC3\xA9 ", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(AsciiFolding, FoldsOnlyAscii) {
  EXPECT_EQ(ascii_lower("WTF/Account/\xC3\x89"), "wtf/account/\xC3\x89");
  EXPECT_TRUE(iequals("SavedVariables", "savedvariables"));
  // É and é differ only in case, yet must not match: folding stops at ASCII.
  EXPECT_FALSE(iequals("\xC3\x89", "\xC3\xA9"));
  EXPECT_TRUE(iends_with("Addon.TOC", ".toc"));
  EXPECT_TRUE(istarts_with("wtf/x", "WTF/"));
  EXPECT_FALSE(istarts_with("wt", "WTF"));
}

TEST(LossyUtf8, ReplacesEachIllFormedSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out);
    // Text is valid exactly when the repair leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(IsValidUtf8, FindsAnIllFormedByteAtAnyOffsetOfLongAsciiText) {
  // Forty bytes span several of the eight-byte steps is_valid_utf8 takes, so the inserted bytes
  // fall at each position within a step and also in the remainder handled singly.
  const std::string ascii(40, 'a');
  for (std::size_t at = 0; at < ascii.size(); ++at) {
    for (const std::string bad : {"\xFF", "\xE2\x82", "\xC0\xAF"}) {
      std::string text = ascii;
      text.insert(at, bad);
      EXPECT_FALSE(is_valid_utf8(text)) << at;
    }
    std::string good = ascii;
    good.insert(at, "\xF0\x9F\x98\x80");
    EXPECT_TRUE(is_valid_utf8(good)) << at;
  }
}

}  // namespace
}  // namespace ondri::text
