/*
 * Builds one installation in a temporary folder, runs the WTF scan and then the AddOn scan over
 * it, and compares the results with the builder's own record and with the files on disk. Both
 * scanners take the path through their own check_installation first.
 */
#include <gtest/gtest.h>

#include <set>

#include "addon_scanner/addon_scanner.hpp"
#include "fixtures/fixtures.hpp"
#include "testing/temp_dir.hpp"
#include "wtf_scanner/wtf_scanner.hpp"

namespace ondri::wtf_scanner {
namespace {

// A realistic installation (non-ASCII realm and character names, backups and
// leftovers beside the files) scans into the tree the builder wrote.
TEST(FixtureScan, FindsEveryCharacterAndAddOnTheBuilderWrote) {
  ondri::testing::TempDir dir;
  fixtures::FixtureSpec spec;
  spec.accounts = 2;
  spec.realms = 2;
  spec.characters = 3;
  spec.addons = 12;
  const auto inst = fixtures::build_installation(dir.path(), spec);

  auto wtf = scan_wow_wtf(check_installation(inst.game_path.string()).value());
  ASSERT_TRUE(wtf) << wtf.error().message;
  std::set<std::string> scanned, built;
  for (const auto& a : wtf->characterProfiles.accounts) {
    for (const auto& r : a.realms) {
      for (const auto& c : r.characters)
        scanned.insert(a.accountName + "/" + r.realmName + "/" + c.characterName);
    }
  }
  for (const auto& c : inst.characters) built.insert(c.account + "/" + c.realm + "/" + c.name);
  EXPECT_EQ(scanned, built);
  // The sets above drop duplicates, so a character listed twice would only show in this count.
  EXPECT_EQ(wtf->characterProfiles.totalCharacterCount, inst.characters.size());
  std::uint64_t lua = 0;
  for (const auto* list : {&wtf->savedVariables.globalFiles, &wtf->savedVariables.accountFiles,
                           &wtf->savedVariables.characterFiles}) {
    // Backups are left out because the disk count below takes only names that end in ".lua", which
    // "X.lua.bak" does not.
    for (const auto& f : *list) lua += f.isBackup ? 0 : 1;
  }
  std::uint64_t on_disk = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(inst.game_path / "WTF")) {
    const std::string p = e.path().string();
    // Looking for the folder anywhere in the path covers the global, account and character levels
    // at once, and files in subfolders too.
    if (e.is_regular_file() && p.find("/SavedVariables/") != std::string::npos &&
        p.ends_with(".lua")) {
      ++on_disk;
    }
  }
  EXPECT_EQ(lua, on_disk);

  auto addons = addon_scanner::scan_wow_addons(
      addon_scanner::check_installation(inst.game_path.string()).value());
  ASSERT_TRUE(addons) << addons.error().message;
  std::set<std::string> folders, made;
  for (const auto& a : *addons) folders.insert(a.directoryName);
  for (const auto& a : inst.addons) made.insert(a.folder);
  // Sets again, since the scan's order need not be the builder's.
  EXPECT_EQ(folders, made);
}

}  // namespace
}  // namespace ondri::wtf_scanner
