// Names come from the enumerator list itself, so they are exactly the
// identifiers, in declaration order, without a keyword's trailing underscore.
#include "core/wire_enum.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace ondri {
namespace {

ONDRI_WIRE_ENUM(Sample, first, new_, camelCaseName,
                last);  // a list broken over lines reads the same

TEST(WireEnum, NamesAreTheEnumeratorsInOrder) {
  EXPECT_EQ(std::vector<std::string_view>(kSampleNames.begin(), kSampleNames.end()),
            (std::vector<std::string_view>{"first", "new", "camelCaseName", "last"}));
  EXPECT_EQ(wire_name(Sample::new_), "new");
  EXPECT_EQ(wire_name(Sample::last), "last");
  EXPECT_EQ(kValueCount<Sample>, 4u);
}

TEST(WireEnum, FromWireMatchesExactly) {
  EXPECT_EQ(from_wire<Sample>("camelCaseName"), Sample::camelCaseName);
  EXPECT_EQ(from_wire<Sample>("new"), Sample::new_);
  for (std::string_view other : {"new_", "CamelCaseName", " first", "first ", ""}) {
    EXPECT_EQ(from_wire<Sample>(other), std::nullopt) << other;
  }
}

template <std::size_t N>
concept TableOfLength = requires(const int (&entries)[N]) {
  per_value<Sample, int>(entries);
};

TEST(WireEnum, PerValueTablesFollowTheDeclarationOrder) {
  constexpr auto kWeights = per_value<Sample, int>({10, 20, 30, 40});
  static_assert(kWeights[static_cast<int>(Sample::camelCaseName)] == 30);
  // A table that leaves a value out, or has one entry too many, does not compile.
  static_assert(TableOfLength<4>);
  static_assert(!TableOfLength<3> && !TableOfLength<5>);
}

}  // namespace
}  // namespace ondri
