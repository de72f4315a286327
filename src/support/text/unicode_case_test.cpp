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
