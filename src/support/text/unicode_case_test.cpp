#include <gtest/gtest.h>

#include "support/text/text.hpp"

namespace ondri::text {
namespace {

TEST(UnicodeLower, LowerCasesBeyondAscii) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  for (auto [in, out] : {
           Case{"RAID", "raid"},
           Case{"ÆLFWYN Zoë", "ælfwyn zoë"},
           Case{"ТЕНЕБРА", "тенебра"},
           Case{"ΟΔΟΣ ΣΑ", "οδο\xCF\x82 σα"},  // final sigma only at a word end
           Case{"İ", "i\xCC\x87"},             // one letter becomes two code points
           Case{"", ""},
       }) {
    EXPECT_EQ(unicode_lower(in), out) << in;
  }
}

}  // namespace
}  // namespace ondri::text

namespace ondri::text {
namespace {

TEST(FoldCase, FoldsNamesAsWindowsComparesThem) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  for (auto [a, b, same] : {
           Case{"ТЕНЕБРА", "Тенебра", true},
           Case{"Ärger.txt", "ärger.txt", true},
           Case{"SavedVariables", "savedvariables", true},
           Case{"\xC5\xBF", "S", true},      // long s folds to s
           Case{"K", "\xE2\x84\xAA", true},  // the Kelvin sign folds to k
           Case{"Stra\xC3\x9F"
                "e",
                "STRASSE", false},  // ß has no simple folding to "ss"
           Case{"İ", "i", false},   // simple folding keeps the dotted capital I
           Case{"Zoë", "Zoe", false},
           Case{"a\xFF", "A\xFF", true},  // ill-formed bytes stay, the rest folds
           Case{"a\xFF", "a\xFE", false},
       }) {
    EXPECT_EQ(fold_equals(a, b), same) << a << " / " << b;
    EXPECT_EQ(fold_case(a) == fold_case(b), same) << a << " / " << b;
  }
  EXPECT_EQ(fold_case("ÆLFWYN"), "ælfwyn");
}

}  // namespace
}  // namespace ondri::text
