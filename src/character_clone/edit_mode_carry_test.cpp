/*
 * Checks how a clone carries the source character's Edit Mode layout over to the target, by
 * writing small cache files, running the carry-over and comparing the results byte for byte. In a
 * character cache the first token is kept apart and the rest are layout indexes; the most frequent
 * index wins and fills the target's slots. Between accounts the layout is looked up by name in the
 * target account's cache and added when absent, and the index is renumbered to match. In these
 * cases an index is the layout's zero-based position plus 2.
 */
#include <gtest/gtest.h>

#include "character_clone/run.hpp"
#include "character_clone/test_support.hpp"
#include "edit_mode/edit_mode.hpp"

namespace ondri::character_clone {
namespace {

using test::ch;
using test::Installation;
using test::req;

using test::kOther;
using test::kSource;
using test::kTwin;

// The layouts differ only in name and order, so an expected index follows from the position in the
// list.
std::string account_cache(const std::vector<std::string>& names) {
  std::vector<fixtures::EditModeFixtureLayout> layouts;
  for (const auto& n : names) layouts.push_back({n, 2});
  return fixtures::edit_mode_account_cache_text(layouts, 3);
}

// Text that does not parse becomes one marker name, so it cannot pass for a cache with no layouts.
std::vector<std::string> layout_names(const std::string& text) {
  std::vector<std::string> out;
  auto cache = edit_mode::parse_edit_mode_layouts(text);
  if (!cache) return {"<unparsed>"};
  for (const auto& l : cache->layouts) out.push_back(l.name);
  return out;
}

class EditModeCarry : public ::testing::Test {
 protected:
  std::filesystem::path cache(const CharacterTarget& c) {
    return inst.folder(c) / "edit-mode-cache-character.txt";
  }
  std::filesystem::path account_cache_file(const std::string& a) {
    return inst.account(a) / "edit-mode-cache-account.txt";
  }
  Installation inst;
};

TEST_F(EditModeCarry, SameAccountPointsEverySlotAtTheMostUsedLayout) {
  // Of the slots 3, 3 and 1, index 3 is the most used. The target keeps its own first token 9 and
  // its own four slots, all set to 3.
  inst.write(cache(kSource), "7 3 3 1");
  inst.write(cache(kTwin), "9 0 2 2 2");
  const std::string accounts = account_cache({"Raid", "Healer", "Tank"});
  inst.write(account_cache_file("ACC"), accounts);
  // The plan counts the one file the carry-over writes.
  EXPECT_EQ(edit_mode_layout_writes(inst.at(), req(kSource, kTwin)), 1u);
  carry_over_edit_mode_layout(inst.at(), req(kSource, kTwin));
  // The written cache ends with a NUL byte, so the length is given: nine characters plus the NUL
  // make 10. Without it the string would stop before the NUL.
  EXPECT_EQ(inst.read(cache(kTwin)), std::string("9 3 3 3 3\0", 10));
  EXPECT_EQ(inst.read(account_cache_file("ACC")), accounts);
  EXPECT_EQ(inst.read(cache(kSource)), "7 3 3 1");
}

TEST_F(EditModeCarry, OtherAccountFindsOrAddsTheLayoutByName) {
  struct Case {
    std::string name;
    std::vector<std::string> target_layouts;  // empty: the target account has no cache
    std::string expected_character;
    std::vector<std::string> expected_layouts;
    std::uint64_t writes;  // files written, as the plan counts them beforehand
  };
  // Index 3 means Healer, at position 1 in the source account. HEALER matches it, so only the
  // character cache is written. With Solo alone, Healer is appended at position 1, giving 3 again;
  // with no cache, the source's whole list is taken over. Both of these write two files.
  const Case cases[] = {
      {"a layout of that name, in other letter case",
       {"Solo", "HEALER"},
       "5 3 3 3",
       {"Solo", "HEALER"},
       1},
      {"no layout of that name", {"Solo"}, "5 3 3 3", {"Solo", "Healer"}, 2},
      {"no account cache at all", {}, "5 3 3 3", {"Raid", "Healer", "Tank"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation fresh;
    fresh.write(fresh.folder(kSource) / "edit-mode-cache-character.txt", "1 3 3 0");
    fresh.write(fresh.account("ACC") / "edit-mode-cache-account.txt",
                account_cache({"Raid", "Healer", "Tank"}));
    fresh.write(fresh.folder(kOther) / "edit-mode-cache-character.txt", "5 0 0 0");
    const auto target_cache = fresh.account("OTHER") / "edit-mode-cache-account.txt";
    std::string before;
    if (!c.target_layouts.empty()) {
      before = account_cache(c.target_layouts);
      fresh.write(target_cache, before);
    }
    EXPECT_EQ(edit_mode_layout_writes(fresh.at(), req(kSource, kOther)), c.writes);
    carry_over_edit_mode_layout(fresh.at(), req(kSource, kOther));
    const std::string expected_char = c.expected_character + '\0';
    EXPECT_EQ(fresh.read(fresh.folder(kOther) / "edit-mode-cache-character.txt"), expected_char);
    const std::string after = fresh.read(target_cache);
    EXPECT_EQ(layout_names(after), c.expected_layouts);
    // Names alone would not reveal a rewrite that kept the list, so the bytes are compared.
    if (c.expected_layouts == c.target_layouts) {
      EXPECT_EQ(after, before) << "not rewritten";
    }
  }
}

TEST_F(EditModeCarry, ANewLayoutIsAppendedAndTheIndexFollowsIt) {
  // Here the index has to change: Raid is 2 in the source account but lands at position 3 in the
  // target's list, so the target's slot becomes 5.
  inst.write(cache(kSource), "1 2 2");
  inst.write(account_cache_file("ACC"), account_cache({"Raid"}));
  inst.write(account_cache_file("OTHER"), account_cache({"Solo", "Mythic", "PvP"}));
  inst.write(cache(kOther), "5 0");
  carry_over_edit_mode_layout(inst.at(), req(kSource, kOther));
  EXPECT_EQ(inst.read(cache(kOther)), std::string("5 5\0", 4));
  const std::string written = inst.read(account_cache_file("OTHER"));
  EXPECT_EQ(layout_names(written), (std::vector<std::string>{"Solo", "Mythic", "PvP", "Raid"}));
  EXPECT_EQ(written.back(), '\0');
}

TEST_F(EditModeCarry, NothingChangesWhenTheCachesCannotBeUsed) {
  struct Case {
    std::string name;
    std::string source_cache;  // empty: none
    std::string source_account;
  };
  const std::string accounts = account_cache({"Raid"});
  // Each case breaks one link of the lookup. In the third, index 3 asks for a second layout where
  // the account has only Raid.
  const Case cases[] = {
      {"no source cache", "", accounts},
      {"a token after the first is no integer", "1 3 x 3", accounts},
      {"an index past the account's layouts", "1 3 3", accounts},
      {"an unparsable account cache", "1 2 2", "not a cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation fresh;
    if (!c.source_cache.empty())
      fresh.write(fresh.folder(kSource) / "edit-mode-cache-character.txt", c.source_cache);
    else
      std::filesystem::create_directories(fresh.folder(kSource));
    fresh.write(fresh.account("ACC") / "edit-mode-cache-account.txt", c.source_account);
    fresh.write(fresh.folder(kOther) / "edit-mode-cache-character.txt", "5 0 0");
    // The whole tree is compared, so a half-done carry-over that touched just one of the caches
    // would show.
    const auto before = fresh.wtf_tree();
    carry_over_edit_mode_layout(fresh.at(), req(kSource, kOther));
    EXPECT_EQ(fresh.wtf_tree(), before);
  }
}

TEST_F(EditModeCarry, ATargetWithoutACacheStartsFromTheSourcesTokens) {
  // The source's first token and slot count are taken over, but the slots are still levelled to
  // the most used index, 1. No account cache exists here, and within one account none is needed.
  inst.write(cache(kSource), "4 1 0 1");
  std::filesystem::create_directories(inst.folder(kTwin));
  carry_over_edit_mode_layout(inst.at(), req(kSource, kTwin));
  EXPECT_EQ(inst.read(cache(kTwin)), std::string("4 1 1 1\0", 8));
}

TEST(FindEditModeLayout, FirstNameMatchWithoutAsciiCase) {
  const std::vector<edit_mode::EditModeLayout> layouts{{"Raid", {}}, {"raid", {}}, {"Tank", {}}};
  // Both Raid and raid match, and the earlier one wins.
  EXPECT_EQ(find_edit_mode_layout(layouts, "RAID"), 0u);
  EXPECT_EQ(find_edit_mode_layout(layouts, "tank"), 2u);
  EXPECT_EQ(find_edit_mode_layout(layouts, "Heal"), std::nullopt);
}

}  // namespace
}  // namespace ondri::character_clone
