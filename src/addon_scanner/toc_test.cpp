/*
 * Pins down the .toc rules with small texts: title codes, comma lists, project ids, whole files
 * and files fed in pieces. The helper functions are tested directly through tables of input and
 * expected output. The later tests go through parse_toc_file or TocParser, where line splitting,
 * decoding and early dropping of long lines come into play.
 */
#include "addon_scanner/toc.hpp"

#include <gtest/gtest.h>

namespace ondri::addon_scanner {
namespace {

TEST(CleanTocTitle, DropsEscapeCodes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  for (auto [in, out] : {
           Case{"|cff00ff00Gadget|r", "Gadget"},
           Case{"|TInterface\\Icons\\x:16|t Gadget", "Gadget"},
           Case{"|Aatlas-name|a Gadget", "Gadget"},
           Case{"|Tpath|A rest", "rest"},            // either closing letter ends a code
           Case{"Gadget |Tnever closed", "Gadget"},  // no closer: the rest goes
           Case{"Two|nWords", "Two Words"},
           Case{"A||B", "A|B"},
           Case{"Trailing|", "Trailing|"},
           Case{"|cffzz0000Red", "ffzz0000Red"},  // not a colour: only "|c" goes
           Case{"|CFF00FF00Caps|R", "Caps"},
           Case{"x|\xC3\xA9y", "xy"},  // unknown code with a two-byte character
           Case{"|cff00ff00|r", ""},
           Case{"  Spaced  ", "Spaced"},
       }) {
    EXPECT_EQ(clean_toc_title(in), out) << in;
  }
}

TEST(SplitTocList, TrimsAndDropsEmptyPieces) {
  // The repeated Ace3 stays: the list is cleaned of empty pieces, not of duplicates.
  EXPECT_EQ(split_toc_list(" Ace3 , ,LibStub,,Ace3 "),
            (std::vector<std::string>{"Ace3", "LibStub", "Ace3"}));
  EXPECT_TRUE(split_toc_list(" , ").empty());
}

// The two long numbers sit on either side of the 64-bit limit: UINT64_MAX is accepted, one more
// gives nothing instead of wrapping to 0.
TEST(CurseProjectId, AcceptsOnlyPlainUnsignedDecimal) {
  struct Case {
    std::string_view in;
    std::optional<std::uint64_t> out;
  };
  for (auto [in, out] : {
           Case{"1234", 1234},
           Case{"+42", 42},
           Case{"18446744073709551615", UINT64_MAX},
           Case{"18446744073709551616", std::nullopt},
           Case{"-1", std::nullopt},
           Case{"+", std::nullopt},
           Case{"12 34", std::nullopt},
           Case{"12a", std::nullopt},
       }) {
    EXPECT_EQ(parse_curse_project_id(in), out) << in;
  }
}

// Mixes CRLF and LF, an indented line and keys in other letter cases. The "Title-deDE" line is a
// different key and "# Title" has one hash only, so neither may replace the title.
TEST(ParseTocFile, ReadsKnownKeysFromHashHashLines) {
  const auto f = parse_toc_file(
      "## Interface: 110000\r\n"
      "  ## TITLE : |cff1784d1Gadget|r\r\n"
      "## Version: 1.2.3\n"
      "## Author: Someone\n"
      "## X-Wago-ID: abc123\n"
      "## X-Curse-Project-ID: +99\n"
      "## Dependencies: Ace3, LibStub\n"
      "## RequiredDeps: Core\n"
      "## OptionalDeps: Extra\n"
      "## Title-deDE: Lokal\n"
      "# Title: comment\n"
      "Gadget.lua\n");
  EXPECT_EQ(f.title, "Gadget");
  EXPECT_EQ(f.version, "1.2.3");
  EXPECT_EQ(f.author, "Someone");
  EXPECT_EQ(f.wagoId, "abc123");
  EXPECT_EQ(f.curseProjectId, 99u);
  EXPECT_EQ(f.dependencies, (std::vector<std::string>{"Ace3", "LibStub"}));
  EXPECT_EQ(f.requiredDeps, (std::vector<std::string>{"Core"}));
  EXPECT_EQ(f.optionalDeps, (std::vector<std::string>{"Extra"}));
}

// The blank third title keeps "Second", but the id "-5" clears the earlier 5. The second
// dependency line replaces the list and does not extend it. The version has no line feed and is
// stored only by finish.
TEST(ParseTocFile, LaterLinesReplaceAndEmptyValuesAreIgnored) {
  const auto f = parse_toc_file(
      "## Title: First\n"
      "## Title: Second\n"
      "## Title:   \n"
      "## X-Curse-Project-ID: 5\n"
      "## X-Curse-Project-ID: -5\n"
      "## Dependencies: A, B\n"
      "## Dependencies: C\n"
      "## : no key\n"
      "## NoColon\n"
      "## Version: last line without LF");
  EXPECT_EQ(f.title, "Second");
  EXPECT_EQ(f.curseProjectId, std::nullopt);
  EXPECT_EQ(f.dependencies, (std::vector<std::string>{"C"}));
  EXPECT_EQ(f.version, "last line without LF");
}

// The mark stands before the "##" and is not trimmed as a blank, so only the first line is lost
// and the version is still read.
TEST(ParseTocFile, ByteOrderMarkKeepsTheFirstLineFromBeingRead) {
  EXPECT_EQ(parse_toc_file("\xEF\xBB\xBF## Title: Hidden\n## Version: 1\n").title, std::nullopt);
  EXPECT_EQ(parse_toc_file("\xEF\xBB\xBF## Title: Hidden\n## Version: 1\n").version, "1");
}

// 0xE9 would open a three-byte character, but the line ends first, so it becomes a single
// replacement character.
TEST(ParseTocFile, ReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(parse_toc_file("## Author: Caf\xE9\n").author, "Caf\xEF\xBF\xBD");
}

// One-byte pieces part CR from LF and cut through the three-byte blank before "Me". Fed whole, the
// line of x is complete at once and line rejects it; fed in pieces, it passes 4096 bytes without a
// line feed and is dropped early. Both ways must give equal fields.
TEST(TocParser, GivesTheSameFieldsWhateverThePieces) {
  const std::string text = "## Title: Gadget\r\n" + std::string(10000, 'x') +
                           "\n## Version: 2\r\n## Author: \xE3\x80\x80Me";
  const auto whole = parse_toc_file(text);
  for (std::size_t piece : {1u, 3u, 7u, 4097u}) {
    TocParser p;
    for (std::size_t i = 0; i < text.size(); i += piece)
      p.feed(std::string_view(text).substr(i, piece));
    p.finish();
    EXPECT_EQ(p.fields(), whole) << piece;
  }
  EXPECT_EQ(whole.title, "Gadget");
  EXPECT_EQ(whole.version, "2");
  EXPECT_EQ(whole.author, "Me");
}

// The early check first applies at 4100 bytes, after 41 pieces, and must look past the leading
// blanks to see "##" and keep the line.
TEST(TocParser, KeepsALongHashHashLine) {
  const std::string title(10000, 't');
  TocParser p;
  const std::string text = "   ## Title: " + title;
  for (std::size_t i = 0; i < text.size(); i += 100) p.feed(std::string_view(text).substr(i, 100));
  p.finish();
  EXPECT_EQ(p.fields().title, title);
}

}  // namespace
}  // namespace ondri::addon_scanner
