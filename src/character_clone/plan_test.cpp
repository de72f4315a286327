/*
 * Pins what planning a clone accepts, lists and counts, on a small installation built anew for
 * each test. The fixture holds a source and a twin in one account and a third character in
 * another, with AddOn files that bind profiles. Tests then add, rename or link files and compare
 * the collected file set and the plan's counts with expected values. Several take a snapshot of
 * the tree before and after, since planning must not write.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "character_clone/clone_files.hpp"
#include "character_clone/test_support.hpp"

namespace ondri::character_clone {
namespace {

using namespace std::string_literals;
using test::ch;
using test::Installation;
using test::key_of;
using test::req;

using test::kOther;
using test::kSource;
using test::kTwin;

// Gives the targets relative to `base` in the order they were collected, so the comparisons below
// check the order as well as the names.
std::vector<std::string> names(const std::vector<CloneFile>& files, const fs::Path& base) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.target.lexically_relative(base).generic_string());
  return out;
}

// Both accounts get the same four account files, so a clone from ACC to OTHER meets an existing
// file for each of them. Alpha binds the source and the twin, Beta the twin alone; a switch away
// from the source therefore changes one file.
class Plan : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.add_character(kSource, "source");
    inst.add_character(kTwin, "twin");
    inst.add_character(kOther, "other");
    for (const auto& a : {"ACC", "OTHER"}) {
      inst.write(inst.account(a) / "SavedVariables" / "Alpha.lua",
                 test::sv_text("AlphaDB", {{key_of(kSource), "Default"}, {key_of(kTwin), "Twin"}}));
      inst.write(inst.account(a) / "SavedVariables" / "Beta.lua",
                 test::sv_text("BetaDB", {{key_of(kTwin), "Twin"}}));
      inst.write(inst.account(a) / "bindings-cache.wtf", "account bindings\n");
      // The `s` suffix keeps the NUL at the end, five bytes in all; as a plain literal the text
      // would stop before it.
      inst.write(inst.account(a) / "edit-mode-cache-account.txt", "1 0 \0"s);
    }
  }
  Installation inst;
};

// Messages are compared word for word, so a change to their wording in path_rules fails here too.
TEST_F(Plan, ChecksRefuseBeforeAnythingIsRead) {
  struct Case {
    CharacterCloneRequest request;
    std::string message;
  };
  // The explicit length 5 keeps the NUL inside "Tw\0in"; without it the name would be cut to "Tw".
  // The "acc/REALM/source" case shows that letter case does not make two characters, and "Nobody"
  // passes every name check and fails on its folder alone.
  const Case cases[] = {
      {req(ch("", "Realm", "A"), kTwin), "A account name is required."},
      {req(kSource, ch("ACC", "  ", "A")), "A realm name is required."},
      {req(kSource, ch("ACC", "Realm", " Twin")),
       "The character name has leading or trailing spaces:  Twin"},
      {req(ch("ACC", "Re/alm", "A"), kTwin), "The realm name is not a plain folder name: Re/alm"},
      {req(ch("ACC", "Realm", "A\\B"), kTwin),
       "The character name is not a plain folder name: A\\B"},
      {req(kSource, ch("ACC", "..", "Twin")), "The realm name is not a plain folder name: .."},
      {req(kSource, ch("ACC", "Realm", std::string("Tw\0in", 5))),
       "The character name is not a plain folder name: " + std::string("Tw\0in", 5)},
      {req(kSource, ch("COM1", "Realm", "Twin")), "The account name is reserved by Windows: COM1"},
      {req(kSource, ch("ACC", "Realm", "nul.txt")),
       "The character name is reserved by Windows: nul.txt"},
      {req(kSource, ch("acc", "REALM", "source")),
       "The source and the target are the same character."},
      {req(ch("ACC", "Realm", "Nobody"), kTwin),
       "Nobody of Realm has no settings folder in this installation."},
  };
  const auto before = inst.wtf_tree();
  for (const auto& c : cases) {
    auto got = plan_character_clone(inst.at(), c.request);
    ASSERT_FALSE(got) << c.message;
    // The kind is compared too: a faulty request is invalidRequest, unlike the cloneFailed of a
    // refused link.
    EXPECT_EQ(got.error(),
              (CharacterCloneError{CharacterCloneErrorKind::invalidRequest, c.message}));
  }
  // The path goes in as text here, because a folder that does not exist cannot become a checked
  // installation. The answer is the same sentence as for a missing source folder.
  auto missing_game = check_clone_start(inst.game_path() + "/nowhere", req(kSource, kTwin));
  ASSERT_FALSE(missing_game);
  EXPECT_EQ(missing_game.error().message,
            "Source of Realm has no settings folder in this installation.");
  EXPECT_EQ(inst.wtf_tree(), before);
}

// Account files are requested on purpose: with both characters in one account the request must
// have no effect on them.
TEST_F(Plan, SameAccountCopiesTheCharacterAndSwitchesTheSharedProfiles) {
  inst.write(inst.folder(kSource) / "notes.txt", "a file of no category");
  inst.write(inst.folder(kSource) / "Zebra.txt", "upper case sorts first");
  const auto set = collect_clone_files(inst.at(), req(kSource, kTwin, true));
  // Names sort by byte, which puts "Zebra.txt" before "bindings-cache.wtf"; the SavedVariables
  // follow after all settings files.
  EXPECT_EQ(names(set.characterFiles, inst.folder(kTwin)),
            (std::vector<std::string>{"AddOns.txt", "Zebra.txt", "bindings-cache.wtf",
                                      "config-cache.wtf", "layout-local.txt", "macros-cache.txt",
                                      "notes.txt", "SavedVariables/Alpha.lua"}));
  EXPECT_TRUE(set.accountFiles.empty());

  const auto before = inst.wtf_tree();
  auto plan = plan_character_clone(inst.at(), req(kSource, kTwin, true));
  ASSERT_TRUE(plan) << plan.error().message;
  // Six files from add_character and the two written above.
  EXPECT_EQ(plan->characterFiles, 8u);
  std::uint64_t bytes = 0;
  // Added up from the files on disk, independently of the sizes the plan recorded.
  for (const auto& f : set.characterFiles) bytes += std::filesystem::file_size(f.source);
  EXPECT_EQ(plan->characterBytes, bytes);
  EXPECT_EQ(plan->accountFiles, 0u);
  EXPECT_FALSE(plan->crossesAccounts);
  EXPECT_EQ(plan->overwrittenFiles, 6u);  // Twin lacks notes.txt and Zebra.txt
  EXPECT_EQ(plan->profileKeyFiles, 1u);   // Beta does not bind the source
  EXPECT_FALSE(plan->profilesStayBehind);
  // The order follows the first file of each category in the listing, from AddOns.txt to
  // macros-cache.txt; notes.txt and Zebra.txt belong to none.
  EXPECT_EQ(
      plan->availableCategories,
      (std::vector<SettingsCategory>{SettingsCategory::enabledAddons, SettingsCategory::keybindings,
                                     SettingsCategory::gameSettings, SettingsCategory::layout,
                                     SettingsCategory::macros}));
  EXPECT_EQ(inst.wtf_tree(), before) << "a plan writes nothing, not even in its dry run";
}

TEST_F(Plan, OtherAccountCopiesAccountFilesOnlyOnRequest) {
  // Chat exists in the source account's folder alone, so finding that category below proves the
  // account folder was searched although its files were not requested.
  inst.write(inst.account("ACC") / "chat-cache.txt", "only the account has chat");
  auto without = plan_character_clone(inst.at(), req(kSource, kOther));
  ASSERT_TRUE(without);
  EXPECT_EQ(without->accountFiles, 0u);
  EXPECT_EQ(without->accountBytes, 0u);
  EXPECT_EQ(without->profileKeyFiles, 0u);
  // Without the account files there is no profile switch across accounts, hence also the count of
  // 0 above.
  EXPECT_TRUE(without->profilesStayBehind);
  EXPECT_TRUE(without->crossesAccounts);
  EXPECT_NE(std::find(without->availableCategories.begin(), without->availableCategories.end(),
                      SettingsCategory::chat),
            without->availableCategories.end());

  const auto set = collect_clone_files(inst.at(), req(kSource, kOther, true));
  // For the account, SavedVariables come first and the settings files after them.
  EXPECT_EQ(names(set.accountFiles, inst.account("OTHER")),
            (std::vector<std::string>{"SavedVariables/Alpha.lua", "SavedVariables/Beta.lua",
                                      "bindings-cache.wtf", "chat-cache.txt",
                                      "edit-mode-cache-account.txt"}));
  auto with = plan_character_clone(inst.at(), req(kSource, kOther, true));
  ASSERT_TRUE(with);
  EXPECT_EQ(with->accountFiles, 5u);
  // Six character files and four of the five account files exist in the target; chat-cache.txt is
  // new there.
  EXPECT_EQ(with->overwrittenFiles, 6u + 4u);
  EXPECT_EQ(with->profileKeyFiles, 1u);  // counted in the source account's files
  EXPECT_FALSE(with->profilesStayBehind);
}

// A target without a folder is not a fault, and planning must not create one.
TEST_F(Plan, ANewTargetIsValidAndOverwritesNothing) {
  auto plan = plan_character_clone(inst.at(), req(kSource, ch("ACC", "Realm", "Fresh")));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->characterFiles, 6u);
  EXPECT_EQ(plan->overwrittenFiles, 0u);
  EXPECT_FALSE(std::filesystem::exists(inst.folder(ch("ACC", "Realm", "Fresh"))));
}

TEST_F(Plan, ExcludedCategoriesAndLeftoversAreNotPlanned) {
  const auto s = inst.folder(kSource);
  // None of these has a category that would explain its absence below, so they test the leftover
  // rule itself, in mixed letter case.
  for (const auto* n : {"config-cache.wtf.bak", "Layout-Local.TXT.OLD", "CACHE.MD5", "x.Bak"})
    inst.write(s / n, "leftover");
  inst.write(s / "SavedVariables" / "Alpha.lua.bak", "leftover");
  inst.write(s / "SavedVariables" / "cache.md5", "leftover");
  // Folders below SavedVariables or the character's folder are not descended into.
  inst.write(s / "SavedVariables" / "Deeper" / "Inner.lua", "below a subfolder");
  inst.write(s / "Screens" / "shot.txt", "another subfolder");
  inst.write(s / "nameless", "no category");
  // Here a backslash is an ordinary character in a file name, so the file can be created; the plan
  // must still drop it.
  inst.write(s / "weird\\name.lua", "a name Windows cannot hold");
  // The byte 0xFF occurs in no valid UTF-8 text.
  inst.write(s / "bad\xff.txt", "not UTF-8");

  const std::vector<SettingsCategory> all{
      SettingsCategory::layout, SettingsCategory::keybindings,  SettingsCategory::macros,
      SettingsCategory::chat,   SettingsCategory::gameSettings, SettingsCategory::enabledAddons};
  // With every category excluded, what remains is what categories do not govern: a file without
  // one, and the SavedVariables.
  const auto everything = collect_clone_files(inst.at(), req(kSource, kTwin, false, all));
  EXPECT_EQ(names(everything.characterFiles, inst.folder(kTwin)),
            (std::vector<std::string>{"nameless", "SavedVariables/Alpha.lua"}));

  const auto layout =
      collect_clone_files(inst.at(), req(kSource, kOther, true, {SettingsCategory::layout}));
  const auto char_names = names(layout.characterFiles, inst.folder(kOther));
  const auto account_names = names(layout.accountFiles, inst.account("OTHER"));
  for (const auto* gone : {"layout-local.txt", "edit-mode-cache-character.txt"})
    EXPECT_EQ(std::count(char_names.begin(), char_names.end(), gone), 0) << gone;
  EXPECT_EQ(std::count(account_names.begin(), account_names.end(), "edit-mode-cache-account.txt"),
            0);

  // The same request without the exclusion, as a cross-check: the two layout files come back,
  // while the character's Edit Mode cache stays out because it is never copied as it is.
  const auto plain = collect_clone_files(inst.at(), req(kSource, kOther, true));
  const auto plain_char = names(plain.characterFiles, inst.folder(kOther));
  const auto plain_account = names(plain.accountFiles, inst.account("OTHER"));
  EXPECT_EQ(std::count(plain_char.begin(), plain_char.end(), "edit-mode-cache-character.txt"), 0);
  EXPECT_EQ(std::count(plain_char.begin(), plain_char.end(), "layout-local.txt"), 1);
  EXPECT_EQ(std::count(plain_account.begin(), plain_account.end(), "edit-mode-cache-account.txt"),
            1);
}

TEST_F(Plan, TheGamesFixedFoldersAreFoundWhateverTheirCase) {
  // The character's and the account's folders get different spellings, so each lookup has to
  // succeed by itself.
  std::filesystem::rename(inst.folder(kSource) / "SavedVariables",
                          inst.folder(kSource) / "savedvariables");
  std::filesystem::rename(inst.account("ACC") / "SavedVariables",
                          inst.account("ACC") / "SAVEDVARIABLES");
  const auto set = collect_clone_files(inst.at(), req(kSource, kTwin));
  ASSERT_FALSE(set.characterFiles.empty());
  // SavedVariables are collected last, so the last entry is the file from the renamed folder.
  EXPECT_EQ(set.characterFiles.back().source,
            inst.folder(kSource) / "savedvariables" / "Alpha.lua");
  // The source's odd spelling is not carried over; the target path uses the twin's own folder
  // name.
  EXPECT_EQ(set.characterFiles.back().targetRelative,
            "WTF/Account/ACC/Realm/Twin/SavedVariables/Alpha.lua");
  auto plan = plan_character_clone(inst.at(), req(kSource, kTwin));
  ASSERT_TRUE(plan);
  // Counted in the account's SAVEDVARIABLES folder; if the lookup missed it, this would be 0.
  EXPECT_EQ(plan->profileKeyFiles, 1u);
}

// Links are refused for folders the clone writes in; the source is only read, so a link there is
// followed.
TEST_F(Plan, ALinkedSourceFolderIsFollowedAndLeftAsItIs) {
  const auto real = inst.dir.path() / "elsewhere";
  std::filesystem::rename(inst.folder(kSource), real);
  ASSERT_EQ(::symlink(real.c_str(), inst.folder(kSource).c_str()), 0);
  const auto before = test::snapshot_tree(real);
  auto plan = plan_character_clone(inst.at(), req(kSource, kTwin));
  ASSERT_TRUE(plan) << plan.error().message;
  // The same six files as through a plain folder.
  EXPECT_EQ(plan->characterFiles, 6u);
  EXPECT_EQ(test::snapshot_tree(real), before);
}

}  // namespace
}  // namespace ondri::character_clone
