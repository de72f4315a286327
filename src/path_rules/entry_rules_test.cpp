/*
 * Checks the path rules that decide which entries are imported, exported, counted, shown as
 * screenshots or sorted. The rules work on path text and on plain structs, so no test here creates
 * a file. Scope, Mapping, Entry and Selection carry just the fields the rules read, and the rules
 * accept them as template arguments. Most tests run a table through one rule and stream the path,
 * so a failure names its row.
 */
#include "path_rules/entry_rules.hpp"

#include <gtest/gtest.h>

namespace ondri::path_rules {
namespace {

using C = SettingsCategory;

// Matching goes by whole parts: ASCII case and the kind of slash don't matter, but "WTFs" is not
// "WTF". A leading ".." or a part that is not valid UTF-8 is passed over, so the next part counts
// as the first. The addons rule needs both of its parts, so "Interface" alone fails.
TEST(EntryRules, LookOnlyAtNormalParts) {
  struct Case {
    std::string_view path;
    bool wtf, addons, saved_variables;
  };
  const Case cases[] = {
      {"wtf/x", true, false, false},
      {"WTF\\Account", true, false, false},
      {"../WTF/x", true, false, false},
      {"WTFs/x", false, false, false},
      {"settings/x", false, false, false},
      {"interface/addons", false, true, false},
      {"Interface/AddOns/ElvUI/ElvUI.toc", false, true, false},
      {"Interface/AddOn/x", false, false, false},
      {"Interface", false, false, false},
      {"WTF/Account/A/savedvariables/x.lua", true, false, true},
      {"\xff/WTF/x", true, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_wtf_path(c.path), c.wtf) << c.path;
    EXPECT_EQ(is_addons_path(c.path), c.addons) << c.path;
    EXPECT_EQ(has_saved_variables_component(c.path), c.saved_variables) << c.path;
  }
}

struct Scope {
  // Empty means that this side of the mapping names no character.
  std::optional<std::string> characterName;
};
struct Mapping {
  Scope source, target;
};

TEST(EntryRules, AccountSavedVariablesNeedACharacterToCharacterMapping) {
  const Mapping both{{"Hero"}, {"Alt"}};
  // The target's characterName stays empty here, so this is no character-to-character mapping and
  // the same path that passes with `both` must fail.
  const Mapping half{{"Hero"}, {}};
  EXPECT_TRUE(is_account_saved_variables_path("WTF/Account/ACC/SavedVariables/x.lua", both));
  EXPECT_FALSE(is_account_saved_variables_path("WTF/Account/ACC/SavedVariables/x.lua", half));
  // The account's own place, the third part, is taken by the name "SavedVariables"; such a path is
  // refused although the fourth part matches.
  EXPECT_FALSE(
      is_account_saved_variables_path("WTF/Account/SavedVariables/SavedVariables/x.lua", both));
  // Here "SavedVariables" is the fifth part, one level below the place where an account's folder
  // has it.
  EXPECT_FALSE(is_account_saved_variables_path("WTF/Account/ACC/R/SavedVariables", both));
}

// The tables fill this by position, so the field order matters: {"WTF/", true} is a folder, and a
// lone path is a file of size 0.
struct Entry {
  std::string path;
  bool isFolder = false;
  std::uint64_t size = 0;
};
// A default Selection has the three switches on and excludes no category, so each test turns off
// just what it is about.
struct Selection {
  bool addons = true, savedVariables = true, settings = true;
  std::vector<SettingsCategory> excludedCategories;
};

TEST(EntrySelectedForImport, FirstApplicableRuleDecides) {
  Selection sel;
  sel.excludedCategories = {C::keybindings};
  struct Case {
    std::string path;
    bool want;
  };
  // With key bindings excluded, the bindings file goes and the chat file stays. Backup copies and
  // cache.md5 are dropped although no excluded category covers them, while an unknown text file
  // below the account is kept. A screenshot is not selected even with all switches on.
  const Case cases[] = {
      {"WTF/Account/ACC/Realm/Hero/bindings-cache.wtf", false},
      {"WTF/Account/ACC/Realm/Hero/chat-cache.txt", true},
      {"WTF/Config.wtf.bak", false},
      {"WTF/Account/ACC/cache.md5", false},
      {"WTF/Account/ACC/notes.txt", true},
      {"screenshots/01.png", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_selected_for_import(sel, Entry{c.path}), c.want) << c.path;
  }
  Selection no_addons;
  no_addons.addons = false;
  // This path fits two rules, as it lies in the addons folder and also has a "SavedVariables"
  // part. The addons switch decides, so savedVariables being on does not rescue it.
  EXPECT_FALSE(
      entry_selected_for_import(no_addons, Entry{"Interface/AddOns/ElvUI/SavedVariables/x.lua"}));
  // An addon's name in the file name does not make it an addon entry; below WTF the savedVariables
  // switch applies.
  EXPECT_TRUE(
      entry_selected_for_import(no_addons, Entry{"WTF/Account/ACC/SavedVariables/ElvUI.lua"}));
  Selection no_settings;
  no_settings.settings = false;
  // Turning settings off removes Config.wtf but not saved variables, which have their own switch.
  EXPECT_FALSE(entry_selected_for_import(no_settings, Entry{"WTF/Config.wtf"}));
  EXPECT_TRUE(entry_selected_for_import(no_settings, Entry{"WTF/Account/A/SavedVariables/x.lua"}));

  const std::vector<Entry> entries{
      {"WTF/Config.wtf"}, {"WTF/Account/ACC/cache.md5"}, {"Interface/AddOns/A", true}};
  const auto kept = collect_selected_import_entries<Entry>(entries, sel);
  // The size must be asserted before kept[0] and kept[1] are read. The survivors keep their input
  // order, and a folder entry can be among them.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].path, "WTF/Config.wtf");
  EXPECT_EQ(kept[1].path, "Interface/AddOns/A");
}

TEST(ImportCounts, CountFilesSavedVariablesAndAddonFolders) {
  const std::vector<Entry> entries{
      {"WTF/", true},
      {"WTF/Config.wtf"},
      {"WTF/Account/A/SavedVariables/x.lua"},
      {"WTF/Account/A/SavedVariables", true},
      {"Interface/AddOns/ElvUI", true},
      {"Interface/AddOns/elvui/ElvUI.toc"},
      {"Interface/AddOns/Details/Details.toc"},
      {"Interface/AddOns"},
  };
  // The two are Config.wtf and x.lua; "WTF/" and the SavedVariables folder are marked as folders
  // and don't count.
  EXPECT_EQ(count_wtf_files<Entry>(entries), 2u);
  const auto svs = collect_wtf_saved_variables_entries<Entry>(entries);
  ASSERT_EQ(svs.size(), 1u);
  EXPECT_EQ(svs[0].path, "WTF/Account/A/SavedVariables/x.lua");
  // "ElvUI" and "elvui" fold to one key, so three entries give two keys. "Interface/AddOns" has no
  // part below it and gives none.
  EXPECT_EQ(collect_addon_folder_keys<Entry>(entries), (std::set<std::string>{"details", "elvui"}));
}

TEST(Screenshots, AtMostSixValidEntries) {
  // Three of the ten are invalid: a.txt by its extension, sub/03.png by its depth and ".png" for
  // having no name before the dot. Seven remain, so the limit of six cuts off 07.png.
  const std::vector<std::string> paths{
      "screenshots/01.png",  "screenshots/a.txt",   "Screenshots/02.JPG", "screenshots/sub/03.png",
      "screenshots/03.jpeg", "screenshots/04.webp", "screenshots/.png",   "screenshots/05.png",
      "screenshots/06.png",  "screenshots/07.png"};
  EXPECT_EQ(take_screenshot_entries(paths),
            (std::vector<std::string>{"screenshots/01.png", "Screenshots/02.JPG",
                                      "screenshots/03.jpeg", "screenshots/04.webp",
                                      "screenshots/05.png", "screenshots/06.png"}));
  EXPECT_FALSE(is_screenshot_entry("/screenshots/01.png"));
  EXPECT_FALSE(is_screenshot_entry("screenshots/01"));
}

TEST(CollectExportWtfFiles, AppliesEveryStep) {
  const fs::Path game = "/games/World of Warcraft/_retail_";
  const fs::Path wtf = game / "WTF";
  const std::vector<fs::Path> paths{
      wtf / "Config.wtf",
      wtf / "Account/ACC/SavedVariables/ElvUI.lua",
      wtf / "Account/ACC/bindings-cache.wtf",
      wtf / "Account/ACC/Realm/Hero/chat-cache.txt",
      wtf / "Account/ACC/Realm/Hero/macros-cache.txt",
      wtf / "Account/ACC/Realm/Hero/cache.md5",
      wtf / "Account/ACC/Realm/Hero/layout-local.txt.bak",
      wtf / "Account/ACC/Realm/Other/chat-cache.txt",
      "/elsewhere/WTF/Account/ACC/Realm/Hero/chat-cache.txt",
  };
  const std::vector<SettingsCategory> excluded{C::macros};
  auto all = [](const fs::Path&) { return true; };
  const auto kept = collect_export_wtf_files(paths, game, excluded, std::nullopt, all);
  // Dropped are the saved variables (1), the excluded macros (4), cache.md5 (5) and the .bak file
  // (6). Without a character target, another character's file (7) and a path outside the game
  // folder (8) both stay.
  EXPECT_EQ(kept, (std::vector<fs::Path>{paths[0], paths[2], paths[3], paths[7], paths[8]}));

  const auto shared =
      collect_export_wtf_files(paths, game, excluded, CharacterTarget{"ACC", "Realm", "Hero"}, all);
  // A target narrows the result to the account-level file and Hero's own folder, so Config.wtf,
  // the character Other and the path outside the game folder go too.
  EXPECT_EQ(shared, (std::vector<fs::Path>{paths[2], paths[3]}));

  // The caller's predicate can only narrow further: it accepts one of the five paths kept above.
  auto only_config = [](const fs::Path& p) { return p.filename() == "Config.wtf"; };
  EXPECT_EQ(collect_export_wtf_files(paths, game, excluded, std::nullopt, only_config),
            (std::vector<fs::Path>{paths[0]}));

  // A game folder that itself lies below a "SavedVariables" folder.
  const fs::Path odd = "/SavedVariables/_retail_";
  const std::vector<fs::Path> odd_paths{odd / "WTF/Config.wtf"};
  // The saved-variables rule must look at the part below the game folder; applied to the full path
  // it would drop this file.
  EXPECT_EQ(collect_export_wtf_files(odd_paths, odd, excluded, std::nullopt, all), odd_paths);
}

TEST(CheckBackupArchivePaths, StopsAtTheFirstRefusal) {
  auto rule = [](const std::string& p) -> std::expected<std::string, std::string> {
    if (p.starts_with("WTF")) return "/game/" + p;
    return std::unexpected("bad " + p);
  };
  const std::vector<std::string> good{"WTF/a", "WTF/b"};
  EXPECT_EQ(check_backup_archive_paths(good, rule).value(),
            (std::vector<std::string>{"/game/WTF/a", "/game/WTF/b"}));
  const std::vector<std::string> bad{"WTF/a", "x", "y"};
  // One refusal fails the whole list and its error comes back unchanged. "y" would be refused as
  // well, but "x" comes first.
  EXPECT_EQ(check_backup_archive_paths(bad, rule).error(), "bad x");
}

TEST(Orders, NameOrderFoldsAsciiAndPutsPrefixesFirst) {
  EXPECT_TRUE(name_order_less("A", "b"));
  EXPECT_TRUE(name_order_less("a", "ab"));
  EXPECT_FALSE(name_order_less("Abc", "aBC"));
  EXPECT_FALSE(name_order_less("aBC", "Abc"));
  // The bytes have to compare as unsigned: 0xC3 is above 'z' (0x7A), but as a signed char it would
  // be negative and sort first.
  EXPECT_TRUE(name_order_less("z", "\xc3\x89"));  // non-ASCII bytes sort after ASCII
  std::vector<std::string> names{"b", "Abc", "aBC", "A", "ab"};
  sort_by_name_order(names, [](const std::string& s) -> std::string_view { return s; });
  // "Abc" and "aBC" are equal in this order, so they stay as they stood in the input, which needs
  // a stable sort.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "ab", "Abc", "aBC", "b"}));

  // The first text of each pair decides before the second: "a.lua" precedes "B.lua" although "Zed"
  // follows "Alf".
  EXPECT_TRUE(file_order_less("a.lua", "Zed", "B.lua", "Alf"));
  EXPECT_TRUE(file_order_less("a.lua", "", "A.lua", "Alf"));
  // Both texts fold alike, so exact bytes break the tie. 'a' sorts after 'A' in the first text, so
  // the result must come from the second, where "Alf" precedes "alf".
  EXPECT_TRUE(file_order_less("a.lua", "Alf", "A.lua", "alf"));
  EXPECT_TRUE(addon_order_less("ElvUI", "ElvUI", "elvui", "elvui"));
}

}  // namespace
}  // namespace ondri::path_rules
