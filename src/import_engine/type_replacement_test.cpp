// A package entry that would turn a folder of the installation into a file,
// or a file into a folder, at any depth: with "overwrite" the import refuses
// it before anything is written, naming the path; with "skip" the entry is
// left out like any other conflict, except one below a file, which no
// resolution can write.
#include <gtest/gtest.h>

#include "backup_engine/backup_engine.hpp"
#include "import_engine/import_engine.hpp"
#include "import_engine/run.hpp"
#include "import_engine/test_support.hpp"

namespace ondri::import_engine {
namespace {

using test::RawZipEntry;
using Resolution = ImportConflictResolution;

// Runs one import per case in a fresh game folder, with a package entry that clashes in type with
// what is installed. Every package also carries New.lua, an ordinary new file: it shows that a
// refusal stops the whole import and that a skip leaves out only the clashing entry. The refusal
// text picks the branch. If it is set, the test expects that exact error, an untouched tree and no
// restore point; if it is empty, it expects success with the old files intact.
TEST(TypeReplacement, EntriesThatWouldReplaceAFolderOrAFile) {
  struct Case {
    std::string what;
    RawZipEntry entry;
    Resolution resolution;
    // Refused with this text after "Import failed: "; empty: completed.
    std::string refusal;
    // Counts files only: a skipped file entry gives 1, while the skipped folder entry for
    // Config.wtf gives 0.
    std::uint64_t skipped = 0;
  };
  const auto file = [](std::string n) { return RawZipEntry::file(std::move(n), "x"); };
  const auto dir = [](std::string n) { return RawZipEntry::directory(std::move(n)); };
  const std::string folder_tail =
      " where this installation has a folder; importing it would delete that folder and "
      "everything in it. Nothing was imported.";
  const std::string file_tail =
      " where this installation has a file; importing it would delete that file. Nothing was "
      "imported.";
  // The message spells the path as the package does. The entry wtf/account/a/REALM is matched to
  // the installed WTF/Account/A/Realm regardless of letter case, but reported in its own spelling.
  const Case cases[] = {
      {"a file for a realm", file("WTF/Account/A/Realm"), Resolution::overwrite,
       "The package has a file at WTF/Account/A/Realm" + folder_tail},
      {"a file for a character", file("WTF/Account/A/Realm/Char"), Resolution::overwrite,
       "The package has a file at WTF/Account/A/Realm/Char" + folder_tail},
      {"a file for part of an AddOn", file("Interface/AddOns/X/Sub"), Resolution::overwrite,
       "The package has a file at Interface/AddOns/X/Sub" + folder_tail},
      {"a file for a realm in other letter case", file("wtf/account/a/REALM"),
       Resolution::overwrite, "The package has a file at wtf/account/a/REALM" + folder_tail},
      {"a folder for Config.wtf", dir("WTF/Config.wtf/"), Resolution::overwrite,
       "The package has a folder at WTF/Config.wtf" + file_tail},
      {"a folder for an AddOn's .toc", dir("Interface/AddOns/X/X.toc/"), Resolution::overwrite,
       "The package has a folder at Interface/AddOns/X/X.toc" + file_tail},
      {"a file below a file", file("WTF/Config.wtf/inner.txt"), Resolution::overwrite,
       "The package puts WTF/Config.wtf/inner.txt inside WTF/Config.wtf, which is a file in this "
       "installation; importing it would replace that file with a folder. Nothing was imported."},
      {"a file below a file, skipping conflicts", file("WTF/Config.wtf/inner.txt"),
       Resolution::skip,
       "The package puts WTF/Config.wtf/inner.txt inside WTF/Config.wtf, which is a file in this "
       "installation; importing it would replace that file with a folder. Nothing was imported."},
      {"a file for a realm, skipping conflicts", file("WTF/Account/A/Realm"), Resolution::skip, "",
       1},
      {"a folder for Config.wtf, skipping conflicts", dir("WTF/Config.wtf/"), Resolution::skip, "",
       0},
      {"a file for part of an AddOn, skipping conflicts", file("Interface/AddOns/X/Sub"),
       Resolution::skip, "", 1},
  };
  for (const auto& c : cases) {
    // Adds the case's name to a failure message, since the checks below are shared by all the
    // cases.
    SCOPED_TRACE(c.what);
    // Built anew for each case because a completed import changes the folder. The previous one is
    // destroyed first, so its reset of the program folder cannot undo this one's setting.
    test::Game game;
    game.write("WTF/Config.wtf", "SET a 1\n");
    // Creates Realm and Char as folders with something in them, so replacing either with a file
    // would lose data.
    game.write("WTF/Account/A/Realm/Char/SavedVariables/P.lua", "P = {}\n");
    game.write("WTF/Account/A/Realm/Char/SavedVariables/P.lua.bak", "P = { old }\n");
    game.write("Interface/AddOns/X/X.toc", "## Title: X\n");
    game.write("Interface/AddOns/X/Sub/s.lua", "s\n");
    auto entries = test::base_entries();
    entries.push_back(c.entry);
    entries.push_back(RawZipEntry::file("WTF/Account/A/SavedVariables/New.lua", "new\n"));
    const auto package = test::write_package(game.root() / "Hostile.ondri", entries);
    // Taken after the package is written, which lies outside the game folder and so does not
    // affect the comparison.
    const auto before = test::snapshot(game.path());

    ImportSelection s;
    s.addons = s.savedVariables = s.settings = true;
    auto r = import_ondri_profile(installation(game.text()), package.string(), c.resolution, s);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, ImportEngineErrorCode::importFailed);
      EXPECT_EQ(r.error().message, "Import failed: " + c.refusal);
      // The snapshot includes modification times, so a file rewritten with the same bytes would
      // also be noticed.
      EXPECT_EQ(test::snapshot(game.path()), before);
      // Refused before the restore point, which is never written.
      auto listed = backup_engine::list_wow_backups(installation(game.text()));
      // Checked before looking inside, so a failed listing is not taken for an empty one.
      ASSERT_TRUE(listed);
      EXPECT_TRUE(listed->empty());
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->skippedFiles, c.skipped);
    // These old files are checked in all completed cases, whichever entry was skipped, so damage
    // beside the clashing path is noticed too.
    EXPECT_EQ(testing::read_all(game.path() / "Interface/AddOns/X/Sub/s.lua"), "s\n");
    EXPECT_EQ(testing::read_all(game.path() / "WTF/Config.wtf"), "SET a 1\n");
    EXPECT_EQ(testing::read_all(game.path() / "WTF/Account/A/Realm/Char/SavedVariables/P.lua"),
              "P = {}\n");
    // The rest of the package is still imported when an entry is skipped.
    EXPECT_EQ(testing::read_all(game.path() / "WTF/Account/A/SavedVariables/New.lua"), "new\n");
  }
}

}  // namespace
}  // namespace ondri::import_engine
