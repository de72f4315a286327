/*
 * Checks the Edit Mode code from the bottom up: tokens and number grammar, then account caches,
 * layout copies and character caches. Most inputs are short texts built around one valid system
 * group, so each refused case differs from an accepted one in a small detail. The round-trip tests
 * feed joined output back into the parser, which ties the writer to the reader's rules.
 */
#include "edit_mode/edit_mode.hpp"

#include <gtest/gtest.h>

#include "fixtures/fixtures.hpp"

namespace ondri::edit_mode {
namespace {

using namespace std::string_literals;

// A version, N = 1 with one header token, then one layout "Raid Heal" of
// one system group.
constexpr std::string_view kGroup = "0 1 0 1 0 CENTER 10 -20.5 1e2";

// Supplies the header "1 1 7" (version, N = 1, one header token), so the argument starts exactly
// where the first layout is expected.
std::string cache_with(std::string_view layouts) { return "1 1 7 " + std::string(layouts); }

TEST(Tokens, SplitOnUnicodeWhiteSpaceAndNul) {
  // The s suffix keeps the embedded NUL, which would otherwise end the string. The literal is
  // broken before "f" because that letter would be read as another hex digit of the escape.
  EXPECT_EQ(split_whitespace_tokens("a\tb\n\nc  d\0e\xc2\xa0"
                                    "f\u3000g"s),
            (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_TRUE(split_whitespace_tokens(" \0 "s).empty());
  EXPECT_EQ(split_whitespace_tokens("Zoë"), (std::vector<std::string>{"Zoë"}));
}

TEST(Tokens, StrictDecimalGrammar) {
  EXPECT_EQ(parse_token_u64("+7"), 7u);
  EXPECT_EQ(parse_token_u64("18446744073709551615"), UINT64_MAX);
  // The twenty-digit value is one above the 64-bit maximum accepted just before, so the pair pins
  // the overflow check from both sides.
  for (auto bad : {"", "+", "-1", "18446744073709551616", " 1", "0x10", "1.0"}) {
    EXPECT_FALSE(parse_token_u64(bad)) << bad;
  }
  EXPECT_FALSE(parse_token_u32("4294967296"));
  EXPECT_EQ(parse_token_i64("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(parse_token_i64("9223372036854775808"));
  for (auto num : {"1", "-1.5", "+.5", "5.", "1e5", "2E-3", "inf", "-Infinity", "NaN"}) {
    EXPECT_TRUE(is_number_token(num)) << num;
  }
  // "infinit" guards against prefix matching, and "+-1" against removing more than one sign.
  for (auto word : {"", ".", "e5", "1e", "0x1p3", "CENTER", "1,5", "infinit", "+-1", "1 "}) {
    EXPECT_FALSE(is_number_token(word)) << word;
  }
}

TEST(ParseLayouts, AcceptsAndRefusesByTheTokenRules) {
  struct Case {
    std::string text;
    int layouts;  // -1: refused
  };
  const std::string g(kGroup);
  const Case cases[] = {
      {cache_with("9 Raid Heal 1 " + g), 1},
      {"+1 1 7 9 Raid Heal 1 " + g, 1},
      {"4294967296 1 7", -1},
      {"-1 1 7", -1},
      {"1 5 a b c", -1},                 // N larger than the tokens
      {"1 3 a b c", 0},                  // exactly N + 2 tokens
      {"1 18446744073709551615 a", -1},  // N + 2 would wrap
      {cache_with("0 x 0"), -1},
      {cache_with("129 x 0"), -1},
      {cache_with("12 Raid Heal Me 0"), 1},   // three words joined to 12 characters
      {cache_with("11 Raid Heal Me 0"), -1},  // overshoots
      {cache_with("10 Raid Heal Me 0"), -1},
      {cache_with("6 Ölfeld 0"), 1},                               // characters, not bytes
      {cache_with("9 Raid Heal 1 0 1 0 1 0 7 10 -20.5 1e2"), -1},  // 6th is a number
      {cache_with("9 Raid Heal 2 " + g + " UIParent " + g), 1},    // word 10th joins the group
      {cache_with("9 Raid Heal 1 " + g + " 4 Solo 0"), 2},         // number 10th starts a layout
      {cache_with("9 Raid Heal 2 " + g), -1},                      // second group missing
      {cache_with("9 Raid Heal"), -1},
  };
  for (const auto& c : cases) {
    const auto got = parse_edit_mode_layouts(c.text);
    if (c.layouts < 0) {
      EXPECT_FALSE(got) << c.text;
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(got->layouts.size(), static_cast<std::size_t>(c.layouts)) << c.text;
    }
  }
  const auto two = parse_edit_mode_layouts(cache_with("9 Raid Heal 1 " + g + " UIParent 4 Solo 0"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->headerTokens, (std::vector<std::string>{"1", "1", "7"}));
  EXPECT_EQ(two->layouts[0].name, "Raid Heal");
  // One length, two name words, one group count, nine group tokens and the optional tenth make 14.
  EXPECT_EQ(two->layouts[0].tokens.size(), 14u);
  EXPECT_EQ(two->layouts[0].tokens.back(), "UIParent");
  // A group count of 0 is valid and leaves a layout of length, name and count alone.
  EXPECT_EQ(two->layouts[1].tokens, (std::vector<std::string>{"4", "Solo", "0"}));
}

TEST(ParseLayouts, RoundTripsTheFixtureCacheWithSingleBlanksAndOneNul) {
  const auto text = fixtures::edit_mode_account_cache_text(
      {{"Raid Healer", 2}, {"Ölfeld Tank", 3}, {"Минимал", 1}}, 7);
  const auto cache = parse_edit_mode_layouts(text);
  ASSERT_TRUE(cache);
  ASSERT_EQ(cache->layouts.size(), 3u);
  EXPECT_EQ(cache->layouts[1].name, "Ölfeld Tank");
  const std::string joined = join_edit_mode_tokens(*cache);
  EXPECT_EQ(joined.back(), '\0');
  EXPECT_EQ(joined.find('\n'), std::string::npos);
  EXPECT_EQ(joined.find("  "), std::string::npos);
  EXPECT_EQ(joined.find('\0'), joined.size() - 1);
  // The closing NUL counts as a separator when read back, so it adds no token and the two caches
  // compare equal in header, names and tokens.
  EXPECT_EQ(parse_edit_mode_layouts(joined), cache);
}

TEST(LayoutName, CopiesGroupsUnderACleanedName) {
  const std::string g(kGroup);
  auto cache = parse_edit_mode_layouts(cache_with("9 Raid Heal 1 " + g)).value();
  const auto copy = edit_mode_layout_name(cache, 0, "  Mythic\t+\n DPS  ").value();
  EXPECT_EQ(copy.name, "Mythic + DPS");
  EXPECT_EQ(copy.tokens.size(), 1 + 3 + 1 + 9u);
  // "Mythic + DPS" has 6 + 1 + 1 + 1 + 3 characters, and the length token must follow the new
  // name, not the old "9".
  EXPECT_EQ(copy.tokens[0], "12");
  // The offsets differ because the new name has three words and the old one two; from the group
  // count onwards both lists must be the same.
  EXPECT_EQ(
      std::vector<std::string>(copy.tokens.begin() + 4, copy.tokens.end()),
      std::vector<std::string>(cache.layouts[0].tokens.begin() + 3, cache.layouts[0].tokens.end()));
  EXPECT_FALSE(edit_mode_layout_name(cache, 0, " \t\r\n"));
  // The cache holds one layout, so position 1 is the first one out of range.
  EXPECT_FALSE(edit_mode_layout_name(cache, 1, "x"));

  // 127 letters, a blank, then more: the cut leaves a blank at the end, which goes.
  const std::string long_name = std::string(127, 'a') + " " + std::string(72, 'b');
  const auto cut = edit_mode_layout_name(cache, 0, long_name).value();
  EXPECT_EQ(cut.name, std::string(127, 'a'));
  EXPECT_EQ(cut.tokens[0], "127");

  // The copy joins a cache that already has one layout, so its position is 1. Reparsing then shows
  // that its tokens satisfy the grammar.
  EXPECT_EQ(push_edit_mode_layout(cache, copy), 1u);
  const auto reparsed = parse_edit_mode_layouts(join_edit_mode_tokens(cache)).value();
  ASSERT_EQ(reparsed.layouts.size(), 2u);
  EXPECT_EQ(reparsed.layouts[1].name, "Mythic + DPS");
  EXPECT_EQ(reparsed.headerTokens, cache.headerTokens);  // N is not recomputed
}

TEST(CharacterCache, MostUsedAndSetActive) {
  EXPECT_EQ(most_used_edit_mode_layout("1 3 3 5 5"), 3);
  // -1 appears twice and 4 once, yet 4 wins because negative slots are left out of the count.
  EXPECT_EQ(most_used_edit_mode_layout("1 -1 -1 4"), 4);
  // The first token is never parsed when counting, so a word is accepted here, while
  // set_edit_mode_active_layouts refuses the same kind of text below.
  EXPECT_EQ(most_used_edit_mode_layout("word 2 2"), 2);
  EXPECT_FALSE(most_used_edit_mode_layout("1"));
  EXPECT_FALSE(most_used_edit_mode_layout("1 2 x"));
  EXPECT_FALSE(most_used_edit_mode_layout("1 -2 -3"));

  EXPECT_EQ(set_edit_mode_active_layouts("3 1 1 1", 5), "3 5 5 5\0"s);
  // "+3" keeps its sign because the first token is copied as text, while the newline, tab and NUL
  // between tokens all give way to single blanks.
  EXPECT_EQ(set_edit_mode_active_layouts("+3\n1\t1\0"s, 2), "+3 2 2\0"s);
  EXPECT_FALSE(set_edit_mode_active_layouts("word 1 1", 5));
  EXPECT_FALSE(set_edit_mode_active_layouts("3", 5));

  const auto fixture = fixtures::edit_mode_character_cache_text(4, 3);
  EXPECT_EQ(most_used_edit_mode_layout(fixture), 4);
}

}  // namespace
}  // namespace ondri::edit_mode
