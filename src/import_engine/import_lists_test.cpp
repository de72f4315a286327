/*
 * Runs the list builders of an import analysis on small made-up packages and checks the results,
 * in most cases with their order. Where a builder looks at the disk, the test first writes a tiny
 * installation into a temporary folder and hands the builder a path in it. Many inputs are near
 * misses, such as two letter cases of one folder name, so that the expected values pin down the
 * builders' rules.
 */
#include "import_engine/import_lists.hpp"

#include <gtest/gtest.h>

#include "support/text/text.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::import_lists {
namespace {

using import_engine::ImportAddonStatus;
using import_engine::ImportConflictKind;
using import_engine::ImportFileStatus;
using import_engine::RequiredAddonStatus;
using ondri::testing::TempDir;
namespace stdfs = std::filesystem;

struct Entry {
  std::string path;
  bool isFolder = false;
  std::uint64_t sizeBytes = 0;
};

TEST(SavedVariablesCandidates, StatusComesFromConflictsThenTheDisk) {
  TempDir dir;
  // One byte on the disk against 10 in the entry, yet unchanged is expected: a file that no
  // conflict names counts as unchanged, whatever its size.
  dir.write("WTF/Account/ACC/SavedVariables/Same.lua", "x");
  // A folder where the package has a file makes Dir.lua a conflict although the conflict set does
  // not name it.
  stdfs::create_directories(dir / "WTF/Account/ACC/SavedVariables/Dir.lua");
  const std::vector<Entry> entries{
      {"WTF/Account/ACC/SavedVariables/Same.lua", false, 10},
      {"WTF\\Account\\ACC\\SavedVariables\\Gone.lua", false, 11},
      {"WTF/Account/ACC/SavedVariables/Dir.lua", false, 12},
      {"WTF/Account/ACC/SavedVariables/New.lua", false, 13},
      {"WTF/Account/ACC/SavedVariables/", true, 0},
      {"WTF/Config.wtf", false, 5},
      {"Interface/AddOns/X/SavedVariables/x.lua", false, 5},
  };
  // The conflict is spelled with '/' while its entry uses '\', so the look-up has to treat both
  // alike; nothing lies on the disk for Gone.lua, so the set alone decides.
  const auto got = collect_saved_variables_candidates(std::span<const Entry>(entries), dir.path(),
                                                      {"WTF/Account/ACC/SavedVariables/Gone.lua"});
  EXPECT_EQ(
      got,
      (std::vector<ImportSavedVariablesEntry>{
          {"Same.lua", "WTF/Account/ACC/SavedVariables/Same.lua", 10, ImportFileStatus::unchanged},
          {"Gone.lua", "WTF/Account/ACC/SavedVariables/Gone.lua", 11, ImportFileStatus::conflict},
          {"Dir.lua", "WTF/Account/ACC/SavedVariables/Dir.lua", 12, ImportFileStatus::conflict},
          {"New.lua", "WTF/Account/ACC/SavedVariables/New.lua", 13, ImportFileStatus::new_},
      }));
}

TEST(AddonCompatibility, ListsEachPackageFolderWithBothVersions) {
  const std::vector<Entry> entries{{"Interface/AddOns/ElvUI/ElvUI.toc"},
                                   {"Interface/AddOns/elvui/x.lua"},
                                   {"Interface/AddOns/Plain/", true},
                                   {"Interface/AddOns"},
                                   {"WTF/Interface/AddOns/x"}};
  // "Interface/AddOns" has no third part and the last path starts at WTF, so neither names a
  // folder. The set sorts by byte, which puts Plain before elvui.
  const auto folders = collect_package_addon_folders(std::span<const Entry>(entries));
  EXPECT_EQ(folders, (std::set<std::string>{"ElvUI", "Plain", "elvui"}));

  TempDir dir;
  dir.write("Interface/AddOns/ElvUI/ElvUI.toc", "## Title: E\n## Version: 13.1\n## Version: 14\n");
  dir.write("Interface/AddOns/Plain/Plain.toc", "## Title: P\n");
  // The key is lower case, so ElvUI and elvui both get package version 13.2; the disk has ElvUI
  // alone, so elvui is expected missing.
  const auto got = collect_addon_compatibility(folders, dir.path(), {{"elvui", "13.2"}});
  EXPECT_EQ(
      got,
      (std::vector<ImportAddonEntry>{
          {"ElvUI", "Interface/AddOns/ElvUI", ImportAddonStatus::installed, "13.1", "13.2"},
          {"Plain", "Interface/AddOns/Plain", ImportAddonStatus::installed, std::nullopt,
           std::nullopt},
          {"elvui", "Interface/AddOns/elvui", ImportAddonStatus::missing, std::nullopt, "13.2"},
      }));
}

TEST(InstalledAddonVersion, PrefersTheTocNamedAfterTheFolder) {
  TempDir dir;
  dir.write("Gadget/A.toc", "## Version: from-a\n");
  // Chosen over A.toc, which sorts first, because its name matches the folder without letter case.
  // The version line with no value is passed over, and the line ending is cut from 2.0.
  dir.write("Gadget/gadget.TOC", "#comment\n  ##  VERSION :  \n## version: 2.0\r\n");
  EXPECT_EQ(installed_addon_version(dir / "Gadget"), "2.0");
  dir.write("Other/B.toc", "## Version: b\n");
  dir.write("Other/A.toc", "## Title: a\n");
  EXPECT_EQ(installed_addon_version(dir / "Other"), std::nullopt);  // the first by path has none
  EXPECT_EQ(installed_addon_version(dir / "Missing"), std::nullopt);
  EXPECT_EQ(read_toc_version(std::string(10000, 'x') + "\n## Version: 3"), "3");
}

TEST(RequiredAddonStatuses, ComparesTrimmedVersionsWithoutCase) {
  TempDir dir;
  dir.write("game/Interface/AddOns/Gadget/Gadget.toc", "## Version: 1.2.0-Beta\n");
  dir.write("game/Interface/AddOns/NoVersion/NoVersion.toc", "## Title: x\n");
  auto ref = [](std::string folder, std::string name, std::string version) {
    return SharedAddonReference{folder, name, "curseforge", "1", version, "https://x", ""};
  };
  // In turn: equal but for spaces and letter case; a blank name, replaced by the folder's, with
  // another version; no package version; no installed version; no folder. A version unknown on
  // either side counts as installed, not as different.
  const std::vector<SharedAddonReference> refs{
      ref("Gadget", "Gadget", " 1.2.0-beta "), ref("Gadget", "  ", "1.2.1"), ref("Gadget", "G", ""),
      ref("NoVersion", "N", "9"), ref("Missing", "M", "1")};
  const auto got = required_addon_statuses(refs, (dir / "game").string());
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].status, RequiredAddonStatus::installed);
  EXPECT_EQ(got[0].packageVersion, "1.2.0-beta");
  EXPECT_EQ(got[0].installedVersion, "1.2.0-Beta");
  EXPECT_EQ(got[1].status, RequiredAddonStatus::versionDiffers);
  EXPECT_EQ(got[1].name, "Gadget");
  EXPECT_EQ(got[2].status, RequiredAddonStatus::installed);
  EXPECT_EQ(got[3].status, RequiredAddonStatus::installed);
  EXPECT_EQ(got[3].installedVersion, std::nullopt);
  EXPECT_EQ(got[4].status, RequiredAddonStatus::missing);
  EXPECT_EQ(got[4].provider, "curseforge");
}

TEST(DerivedLists, TargetPathsAndNewNames) {
  const std::vector<ImportConflict> conflicts{{"a", ImportConflictKind::typeMismatch},
                                              {"b", ImportConflictKind::fileContent},
                                              {"c", ImportConflictKind::typeMismatch}};
  EXPECT_EQ(collect_target_paths(conflicts), (std::vector<std::string>{"a", "c"}));

  // Names are compared whole, so "arena 2" is new beside "arena". The Greek name ends in a capital
  // sigma, whose lower case at a word's end is the final form held in the installed set; mapping
  // letter by letter would report position 3 as new.
  const std::vector<std::string> layouts{"RAID", "Healer", "arena 2", "ΟΔΟΣ"};
  const std::unordered_set<std::string> installed{"raid", "arena",
                                                  "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"};
  EXPECT_EQ(filter_new_names(std::span<const std::string>(layouts), installed),
            (std::vector<std::size_t>{1, 2}));

  std::map<std::string, import_engine::IdentityNotice> notices{{"b", {"B"}}, {"a", {"A"}}};
  const auto list = collect_identity_mapping_entries(notices);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].addonName, "A");
}

}  // namespace
}  // namespace ondri::import_lists
