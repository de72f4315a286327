/*
 * Takes a small four-member record through the field macros in both directions, from JSON text to
 * the record and back to text. Its members cover the three reading rules (required, optional,
 * defaulted), so the cases can check each rule, the array form, the order of the keys and the
 * member name a failed read must carry.
 */
#include "support/json/record_fields.hpp"

#include <gtest/gtest.h>

namespace ondri::json {
namespace {

struct Sample {
  std::uint32_t version = 0;
  std::string name;
  std::optional<std::string> note;
  // Starts non-empty so that a read which leaves the default alone can be told from one that
  // stores an empty list.
  std::vector<std::string> tags{"kept"};
};

ONDRI_MEMBER_DEFAULTS();
// Must stand before the field list: the generated read() names kDefaultWhenAbsent for this member,
// and a specialization has to be declared before its first use.
ONDRI_DEFAULT_WHEN_ABSENT(Sample, tags);
ONDRI_RECORD_FIELDS(SampleFields, Sample, version, name, note, tags);

Sample sample_from(std::string_view text) { return SampleFields::from(*parse(text), "Sample"); }

TEST(RecordFields, TheKeysAreTheMembersInOrder) {
  EXPECT_EQ(SampleFields::keys, (std::vector<std::string_view>{"version", "name", "note", "tags"}));
}

TEST(RecordFields, EachMemberIsReadByItsRule) {
  // Required, optional (absent or null), defaulted when absent; unknown keys skipped.
  const Sample full = sample_from(R"({"tags":["a"],"note":"n","name":"x","version":2,"extra":1})");
  EXPECT_EQ(full.version, 2u);
  EXPECT_EQ(full.name, "x");
  EXPECT_EQ(full.note, "n");
  EXPECT_EQ(full.tags, std::vector<std::string>{"a"});
  const Sample bare = sample_from(R"({"version":1,"name":"y","note":null})");
  EXPECT_EQ(bare.note, std::nullopt);
  EXPECT_EQ(bare.tags, std::vector<std::string>{"kept"});
  // The array form takes the members in the list's order.
  const Sample array = sample_from(R"([3,"z"])");
  EXPECT_EQ(array.version, 3u);
  EXPECT_EQ(array.name, "z");
  EXPECT_EQ(array.note, std::nullopt);
}

TEST(RecordFields, AMissingRequiredMemberOrAWrongTypeFailsNamingIt) {
  // In order: a key left out, a null for a defaulted member (only absence is excused), a negative
  // number for an unsigned member, and a key given twice.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"name":"x"})", "version"},
      {R"({"version":1,"name":"x","tags":null})", "tags"},
      {R"({"version":-1,"name":"x"})", "version"},
      {R"({"version":1,"name":"x","name":"y"})", "name"},
  };
  for (const auto& [text, member] : cases) {
    try {
      (void)sample_from(text);
      ADD_FAILURE() << text;
    } catch (const DecodeError& e) {
      EXPECT_NE(std::string_view(e.what()).find(member), std::string_view::npos) << e.what();
    }
  }
}

TEST(RecordFields, TheWriterKeepsTheOrderAndWritesAnAbsentOptionalAsNull) {
  Sample s;
  s.version = 1;
  s.name = "x";
  EXPECT_EQ(compact(SampleFields::object(s)),
            R"({"version":1,"name":"x","note":null,"tags":["kept"]})");
  s.note = "n";
  EXPECT_EQ(sample_from(compact(SampleFields::object(s))).note, "n");
}

}  // namespace
}  // namespace ondri::json
