// The macros-cache.txt reader and the merge that keeps the user's macros.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "import_engine/macros.hpp"

namespace ondri::import_engine {
namespace {

// The same line ending closes the header, the body and END, and the identifier is padded to
// sixteen digits, so 7 is written as 0000000000000007. The result always ends with eol, which lets
// the tests join macros by plain concatenation.
std::string macro(std::uint64_t id, std::string_view name, std::string_view body = "/cast Fireball",
                  std::string_view eol = "\n") {
  return fmt::format("VER 3 {:016} \"{}\" \"INV_Misc_QuestionMark\"{}{}{}END{}", id, name, eol,
                     body, eol, eol);
}

// A count of 0 and nullopt are different outcomes here: text without macros is valid, broken text
// is not. A second blank after VER is read as an empty version and accepted, while a second blank
// before the name breaks the header. "END " with its blank does not close the macro, so that text
// ends inside an open one.
TEST(ParseMacrosCache, FormatRules) {
  struct Case {
    const char* label;
    std::string text;
    std::optional<std::size_t> macros;  // nullopt: unparseable
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"blank lines only", "\n  \r\n\t\n", 0},
      {"two macros with blank lines around", "\n" + macro(1, "A") + "\n\n" + macro(2, "B"), 2},
      {"CRLF", macro(1, "A", "/say hi", "\r\n"), 1},
      {"empty body and icon", "VER 3 0000000000000001 \"A\" \"\"\nEND\n", 1},
      {"empty version token", "VER  0000000000000001 \"A\" \"i\"\nEND\n", 1},
      {"hex digit", "VER 3 00000000000000A1 \"A\" \"i\"\nEND\n", std::nullopt},
      {"15 digits", "VER 3 000000000000001 \"A\" \"i\"\nEND\n", std::nullopt},
      {"17 digits", "VER 3 00000000000000001 \"A\" \"i\"\nEND\n", std::nullopt},
      {"blank after the icon", "VER 3 0000000000000001 \"A\" \"i\" \nEND\n", std::nullopt},
      {"two blanks between fields", "VER 3 0000000000000001  \"A\" \"i\"\nEND\n", std::nullopt},
      {"no END", "VER 3 0000000000000001 \"A\" \"i\"\n/say hi\n", std::nullopt},
      {"END with a blank is a body line", "VER 3 0000000000000001 \"A\" \"i\"\nEND \n",
       std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF" + macro(1, "A"), std::nullopt},
      {"text between macros", macro(1, "A") + "junk\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parse_macros_cache(c.text);
    EXPECT_EQ(r.has_value(), c.macros.has_value()) << c.label;
    // A mismatch is already reported above; the counts are compared only when both optionals hold
    // a value.
    if (r && c.macros) {
      EXPECT_EQ(r->size(), *c.macros) << c.label;
    }
  }
  // The empty line and "END " must both come back as body lines, unchanged, because only the bare
  // END closes the macro.
  auto r = parse_macros_cache(
      "VER 3 0000000000000042 \"Heal Me\" \"Spell_Holy\"\nline 1\n\nEND \nEND\n");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  const auto& m = (*r)[0];
  EXPECT_EQ(m.version, "3");
  EXPECT_EQ(m.idText, "0000000000000042");
  EXPECT_EQ(m.id, 42u);
  EXPECT_EQ(m.name, "Heal Me");
  EXPECT_EQ(m.icon, "Spell_Holy");
  EXPECT_EQ(m.bodyLines, (std::vector<std::string>{"line 1", "", "END "}));
}

// The whole merged text is compared, so a change to the installed bytes fails as surely as a wrong
// addition. Where two package macros share identifier 7, the first keeps it and the second clashes
// with the first, not with an installed macro, and gets 8. Installed text "\n " gains a line feed
// before the header, which must start its own line. With 9999999999999998 on both sides, one
// number is left and is given out; with 9999999999999999 none is, and the merge returns nothing.
TEST(MergeMacrosCache, KeepsTheUsersMacrosAndAppendsNewOnes) {
  struct Case {
    const char* label;
    std::string installed, package;
    std::optional<std::string> merged;
  };
  const Case cases[] = {
      {"into an empty file", "", macro(1, "A") + macro(2, "B") + macro(3, "C"),
       macro(1, "A") + macro(2, "B") + macro(3, "C")},
      {"into blank lines without a final line feed", "\n ", macro(1, "A"), "\n \n" + macro(1, "A")},
      {"same name in other case is not added", macro(1, "Heal"), macro(2, "HEAL"), std::nullopt},
      {"Unicode letter case", macro(1, "\xC3\x84pfel"), macro(2, "\xC3\xA4pfel"), std::nullopt},
      {"clashing id becomes max + 1", macro(1, "A") + macro(7, "B"), macro(7, "C"),
       macro(1, "A") + macro(7, "B") + macro(8, "C")},
      {"two package macros of one id", macro(1, "A") + macro(2, "B"), macro(7, "C") + macro(7, "D"),
       macro(1, "A") + macro(2, "B") + macro(7, "C") + macro(8, "D")},
      {"two package macros of one name are both added", "", macro(1, "X") + macro(2, "X"),
       macro(1, "X") + macro(2, "X")},
      {"CRLF installed text stays, added lines use LF", macro(1, "A", "/a", "\r\n"),
       macro(2, "B", "/b", "\r\n"), macro(1, "A", "/a", "\r\n") + macro(2, "B", "/b")},
      {"unparseable installed text", "junk", macro(1, "A"), std::nullopt},
      {"unparseable package text", macro(1, "A"), "junk", std::nullopt},
      {"nothing new", macro(1, "A"), macro(1, "A"), std::nullopt},
      {"no free id below 17 digits: nothing merged, the file stays readable",
       "VER 3 9999999999999999 \"A\" \"i\"\nEND\n", "VER 3 9999999999999999 \"B\" \"i\"\nEND\n",
       std::nullopt},
      {"the largest 16-digit id is still given", "VER 3 9999999999999998 \"A\" \"i\"\nEND\n",
       "VER 3 9999999999999998 \"B\" \"i\"\nEND\n",
       "VER 3 9999999999999998 \"A\" \"i\"\nEND\nVER 3 9999999999999999 \"B\" \"i\"\nEND\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(merge_macros_cache(c.installed, c.package), c.merged) << c.label;
}

}  // namespace
}  // namespace ondri::import_engine
