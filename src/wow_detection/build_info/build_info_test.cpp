/*
 * Checks the version lookup on table texts held in memory, then the splitting helpers, then the
 * reading of a real file in a temporary folder. The lookup cases share one loop, and most of them
 * build on a common five-column header so that only the rows differ. Cases that need other columns
 * or line endings spell out their own header.
 */
#include "wow_detection/build_info/build_info.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace ondri::wow_detection::build_info {
namespace {

// The cases hold spans over these arrays, which own no data, so the arrays must outlive them.
constexpr std::array<std::string_view, 1> kRetail{"wow"};
constexpr std::array<std::string_view, 1> kClassic{"wow_classic"};

TEST(BuildInfo, PicksTheVersionOfTheProductsRow) {
  const std::string header =
      "Branch!STRING:0|Active!DEC:1|Build Key!HEX:16|Version!STRING:0|Product!STRING:0\n";
  struct Case {
    std::string name;
    std::string text;
    std::span<const std::string_view> codes;
    std::optional<std::string> want;
  };
  // In the shared header Active is cell 1, Version cell 3 and Product cell 4, so
  // "us|1|abc|11.0.2.56421|wow" yields "11.0.2.56421". Rows must keep that order, as cells are
  // found by position.
  const std::vector<Case> cases{
      {"active row", header + "us|1|abc|11.0.2.56421|wow\n", kRetail, "11.0.2.56421"},
      {"active row beats an earlier inactive one", header + "us|0|a|1.0|wow\nus|1|b|2.0|wow\n",
       kRetail, "2.0"},
      {"first inactive row without an active one", header + "us|0|a|1.0|wow\nus|0|b|2.0|wow\n",
       kRetail, "1.0"},
      {"no Active column", "Version!S|Product!S\n|wow\n3.0|wow\n4.0|wow\n", kRetail, "3.0"},
      {"product trimmed and without case", header + "us|1|a|1.15.4| WOW_CLASSIC \n", kClassic,
       "1.15.4"},
      {"version trimmed", header + "us|1|a|  9.9  |wow\n", kRetail, "9.9"},
      {"lower-case column name is another column",
       "Branch|active|version!S|product!S\nus|1|1.0|wow\n", kRetail, std::nullopt},
      {"blank lines and CR LF",
       "\r\n  \n" + std::string("Active!D|Version!S|Product!S\r\n\r\n") + "1|5.0|wow\r\n\r\n",
       kRetail, "5.0"},
      {"empty version passed over", header + "us|1|a||wow\nus|1|b|6.0|wow\n", kRetail, "6.0"},
      {"short row drops the fallback", header + "us|0|a|1.0|wow\nus|1\n", kRetail, std::nullopt},
      {"matching row too short for Version", "Product!S|Version!S\nwow\n", kRetail, std::nullopt},
      {"active row shorter than Active", "Version!S|Product!S|Active!D\n7.0|wow\n", kRetail, "7.0"},
      {"other product only", header + "us|1|a|1.0|wowt\n", kRetail, std::nullopt},
      {"last of a repeated column counts", "Version|Product|Version\n1.0|wow|2.0\n", kRetail,
       "2.0"},
      {"empty text", "", kRetail, std::nullopt},
      {"header only", header, kRetail, std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since all cases share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_info_version(c.text, c.codes), c.want);
  }
}

TEST(BuildInfo, SplitsEveryCell) {
  EXPECT_EQ(split_to_list("a||b|", '|'), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(split_to_list("", '/'), (std::vector<std::string>{""}));
  EXPECT_EQ(build_info_header_names("Branch!STRING:0|Build Key!HEX:16|Plain|"),
            (std::vector<std::string>{"Branch", "Build Key", "Plain", ""}));
}

TEST(BuildInfo, ReadsTheRootsFile) {
  testing::TempDir dir;
  EXPECT_EQ(read_build_info_version(dir.path(), kRetail), std::nullopt);  // missing
  // The row has a matching product and a non-empty version, so nullopt here comes from the
  // encoding check; the bytes 0xff and 0xfe never occur in UTF-8.
  dir.write(".build.info", "Version|Product\n\xff\xfe|wow\n");
  EXPECT_EQ(read_build_info_version(dir.path(), kRetail), std::nullopt);  // not UTF-8
  // Same header and product with a readable version, which shows that the earlier nullopt was not
  // due to the table's layout.
  dir.write(".build.info", "Version|Product\n10.2|wow\n");
  EXPECT_EQ(read_build_info_version(dir.path(), kRetail), "10.2");
}

}  // namespace
}  // namespace ondri::wow_detection::build_info
