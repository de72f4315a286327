// The import run: the order of its checks, the one-import-per-installation
// guard, the staging folder, the effective mapping and the values of the
// result that the run itself fills in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <thread>

#include "backup_engine/backup_engine.hpp"
#include "import_engine/import_engine.hpp"
#include "import_engine/internal.hpp"
#include "import_engine/run.hpp"
#include "import_engine/test_support.hpp"
#include "path_rules/storage.hpp"

namespace ondri::import_engine {
namespace {

namespace stdfs = std::filesystem;
using Code = ImportEngineErrorCode;
using test::RawZipEntry;

// A selection with the three component switches on and neither a target character nor a mapping
// set; tests copy it and change what their case needs.
ImportSelection everything() {
  ImportSelection s;
  s.addons = s.savedVariables = s.settings = true;
  return s;
}

// One progress call, kept as it came. The defaulted comparison covers phase, percent and message
// together, so a report that carries an unexpected message also fails the check.
struct Report {
  ImportPhase phase;
  int percent;
  std::optional<std::string> message;
  bool operator==(const Report&) const = default;
};

// Gives a test its own game folder and a record of progress. The record holds the latest run()
// alone; tests that call import_ondri_profile directly leave it untouched.
class Run : public ::testing::Test {
 protected:
  // Puts the given entries after the base ones. The name matters beyond the file system: its stem
  // ends up in the restore point's reason, so the default yields "Before importing MyUI".
  std::string package(std::vector<RawZipEntry> extra, std::string name = "MyUI.ondri") {
    auto entries = test::base_entries();
    for (auto& e : extra) entries.push_back(std::move(e));
    return test::write_package(game.root() / name, std::move(entries)).string();
  }
  ImportResultOr<ImportResult> run(
      const std::string& pkg, ImportSelection selection = everything(),
      ImportConflictResolution resolution = ImportConflictResolution::overwrite,
      ImportCancelFlag cancel = {}) {
    // Tests address reports by index from the start, so what an earlier run left must go first.
    reports.clear();
    return import_ondri_profile(
        installation(game.text()), pkg, resolution, selection,
        [this](ImportPhase p, std::uint8_t percent, std::optional<std::string> m) {
          // Appended without a lock here: the staging threads report one at a time under the
          // stager's mutex, and the backup's progress is reported by the thread that waits for it,
          // not by the one that writes.
          reports.push_back({p, percent, std::move(m)});
        },
        cancel);
  }
  stdfs::path staging_root() const {
    return *path_rules::installation_storage_dir(game.text(),
                                                 path_rules::StorageKind::importStaging);
  }

  test::Game game;
  std::vector<Report> reports;
};

TEST_F(Run, ImportsAndReportsEveryPhaseInOrder) {
  // Same path as a packaged file but other content, which makes it the one conflict expected
  // below; the other two packaged files are new to the game folder.
  game.write("WTF/Account/A/SavedVariables/Old.lua", "old");
  // The directory entry is staged as a folder but not counted as a file, so the counts below are 3
  // and not 4.
  const auto pkg = package({RawZipEntry::directory("WTF/Account/A/"),
                            RawZipEntry::file("WTF/Account/A/SavedVariables/Old.lua", "new"),
                            RawZipEntry::file("WTF/Account/A/SavedVariables/New.lua", "fresh"),
                            RawZipEntry::file("WTF/Config.wtf", "SET a 1")});
  auto r = run(pkg);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(testing::read_all(game.path() / "WTF/Account/A/SavedVariables/Old.lua"), "new");
  EXPECT_EQ(testing::read_all(game.path() / "WTF/Account/A/SavedVariables/New.lua"), "fresh");
  EXPECT_EQ(r->importedFiles, 3u);
  // "new" is 3 bytes, "fresh" 5 and "SET a 1" 7, so 15 in total: the overwritten file counts with
  // its new content.
  EXPECT_EQ(r->importedBytes, 3u + 5u + 7u);
  EXPECT_EQ(r->packagePath, pkg);
  EXPECT_EQ(r->conflictResolution, ImportConflictResolution::overwrite);
  ASSERT_EQ(r->conflicts.size(), 1u);
  EXPECT_EQ(r->conflicts[0].path, "WTF/Account/A/SavedVariables/Old.lua");
  EXPECT_EQ(r->profileMapping, std::nullopt);
  // The times are decimal strings, so they are compared as numbers. Equality is allowed because
  // they count whole seconds and a run can start and end within the same one.
  EXPECT_LE(std::stoull(r->startedAtUnix), std::stoull(r->completedAtUnix));

  // Reports: 3, 15 with the file count, 15..40 per staged file, 42 with
  // its message, the backup's own, 58 with the archive, 58..94 per copied
  // file, 96 with the count.
  ASSERT_GE(reports.size(), 10u);
  EXPECT_EQ(reports[0], (Report{ImportPhase::validating, 3, std::nullopt}));
  EXPECT_EQ(reports[1], (Report{ImportPhase::staging, 15, "Validated 3 package files"}));
  // Staging adds a share of 25 to 15, cut to a whole number: one file of three gives 8, so 23; two
  // give 16, so 31; three give 25, so 40. The count of finished files is what is reported, so the
  // order in which the threads finish them does not matter.
  EXPECT_EQ(reports[2], (Report{ImportPhase::staging, 23, std::nullopt}));
  EXPECT_EQ(reports[3], (Report{ImportPhase::staging, 31, std::nullopt}));
  EXPECT_EQ(reports[4], (Report{ImportPhase::staging, 40, std::nullopt}));
  EXPECT_EQ(reports[5], (Report{ImportPhase::backup, 42, "Package staged securely"}));
  // Found by its message and not by index: the backup is polled every 200 ms until it ends, so the
  // number of reports before this one varies from run to run.
  const auto applying = std::find_if(reports.begin(), reports.end(), [](const Report& x) {
    return x.message && x.message->starts_with("Backup created");
  });
  ASSERT_NE(applying, reports.end());
  EXPECT_EQ(*applying,
            (Report{ImportPhase::applying, 58,
                    fmt::format("Backup created successfully ({})", r->backup.fileName)}));
  // Index 6 is the first place after the staged message. The backup's percentage is 42 plus a
  // share of 16, which bounds it at 58; with a very quick backup this range may be empty.
  for (auto it = reports.begin() + 6; it != applying; ++it) {
    EXPECT_EQ(it->phase, ImportPhase::backup);
    EXPECT_GE(it->percent, 42);
    EXPECT_LE(it->percent, 58);
  }
  EXPECT_EQ(reports.back(), (Report{ImportPhase::finalizing, 96, "Applied 3 files"}));
  EXPECT_EQ(*(reports.end() - 2), (Report{ImportPhase::applying, 94, std::nullopt}));

  // The restore point is listed; the staging folder is gone.
  auto backups = backup_engine::list_wow_backups(installation(game.text()));
  ASSERT_TRUE(backups);
  ASSERT_EQ(backups->size(), 1u);
  EXPECT_EQ((*backups)[0].backupPath, r->backup.backupPath);
  EXPECT_EQ((*backups)[0].reason, "Before importing MyUI");
  EXPECT_TRUE(stdfs::is_empty(staging_root()));
}

// The first two cases break several checks at once, so the error that comes back shows which check
// runs first. The cancelled case also has an unreadable package and no component; the next drops
// the cancel flag and still has the other two.
TEST_F(Run, ChecksComeInTheirOrderAndWriteNothing) {
  const auto good = package({RawZipEntry::file("WTF/Config.wtf", "x")});
  const auto bad = game.root() / "bad.ondri";
  testing::write_all(bad, "not a zip");
  auto shared = test::base_entries();
  // An entry under settings/character/ has no character of its own in its path, so the run has to
  // ask for a target, which everything() does not set.
  shared.push_back(RawZipEntry::file("settings/character/bindings-cache.wtf", "b"));
  const auto shared_pkg = test::write_package(game.root() / "Shared.ondri", shared).string();
  auto nothing = everything();
  nothing.addons = nothing.savedVariables = nothing.settings = false;
  // Already set when the run starts, so no progress callback is needed to bring the cancellation
  // about.
  auto cancelled = std::make_shared<std::atomic<bool>>(true);

  // An empty message means that the code alone is compared, for the case whose text comes from
  // reading the broken archive.
  struct Case {
    std::string label;
    std::string game_path;
    std::string pkg;
    ImportSelection selection;
    ImportCancelFlag cancel;
    Code code;
    std::string message;
  };
  const std::string g = game.text();
  const Case cases[] = {
      {"cancelled before anything", g, bad.string(), nothing, cancelled, Code::importCancelled,
       std::string(kImportCancelledMessage)},
      {"an invalid package before the components",
       g,
       bad.string(),
       nothing,
       {},
       Code::invalidPackage,
       ""},
      {"the target character after the label",
       g,
       shared_pkg,
       everything(),
       {},
       Code::importFailed,
       "Import failed: This UI belongs to one character. Choose which character to import it "
       "onto."},
      {"no component",
       g,
       good,
       nothing,
       {},
       Code::importFailed,
       "Import failed: Select at least one profile component to import."},
  };
  // Taken after the packages are written and before the first case, so any difference afterwards
  // comes from the refused runs.
  const auto before = test::snapshot(game.path());
  for (const auto& c : cases) {
    auto r = import_ondri_profile(installation(c.game_path), c.pkg,
                                  ImportConflictResolution::overwrite, c.selection, {}, c.cancel);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().code, c.code) << c.label;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message) << c.label;
    }
  }
  EXPECT_EQ(test::snapshot(game.path()), before);
  EXPECT_TRUE(backup_engine::list_wow_backups(installation(g))->empty());

  // Done after the snapshot comparison, which it would upset. Package and selection are now both
  // good, so the run gets as far as the backup's own precondition.
  stdfs::remove_all(game.path() / "Interface" / "AddOns");
  auto r = import_ondri_profile(installation(g), good, ImportConflictResolution::overwrite,
                                everything());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, Code::backupFailed);
  // The text lacks the "Automatic backup failed; no data was imported" prefix that
  // take_restore_point puts before a writer's error, so this refusal does not come from the backup
  // thread.
  EXPECT_EQ(r.error().message, "Automatic backup requires the existing directory: " +
                                   (game.path() / "Interface" / "AddOns").string());
}

TEST_F(Run, ALabelOfOtherLettersIsRefusedOneOfOtherCaseIsNot) {
  auto entries = test::base_entries();
  entries.push_back(RawZipEntry::file("WTF/Config.wtf", "x"));
  auto manifest = test::manifest_for(entries);
  manifest["gameVersionLabel"] = "_RETAIL_";
  // The manifest is added by hand because its label is altered, which is why the package is
  // written with write_raw_zip and not through package().
  entries.push_back(test::manifest_entry(manifest));
  testing::write_raw_zip(game.root() / "a.ondri", entries);
  EXPECT_TRUE(run((game.root() / "a.ondri").string()));

  // Takes the place of the manifest at the back; pushing another would leave two in the archive.
  entries.back() = test::manifest_entry([&] {
    auto m = test::manifest_for(entries);
    m["gameVersionLabel"] = "_classic_";
    return m;
  }());
  testing::write_raw_zip(game.root() / "b.ondri", entries);
  auto r = run((game.root() / "b.ondri").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, Code::unsupportedPackage);
  EXPECT_EQ(r.error().message,
            "Profile targets _classic_, but the selected installation is _retail_.");
}

// The first import is held inside its progress callback, so it still occupies the installation
// while the others try. Those must be refused at once: if they waited for their turn, the test
// would hang, since the first is let go after they return.
TEST_F(Run, OneImportPerInstallationHoweverItsPathIsSpelled) {
  const auto pkg = package({RawZipEntry::file("WTF/Config.wtf", "x")});
  // A second spelling: through a link (named as the game folder, so the
  // label still fits) and with a "." component.
  const auto other = game.root() / "alias" / "_retail_";
  stdfs::create_directories(other.parent_path());
  stdfs::create_directory_symlink(game.path(), other);
  // Set by the first import once it is under way, and waited for below, so the competing imports
  // cannot start before it. It also makes later staging reports pass straight through instead of
  // blocking again.
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::optional<ImportResultOr<ImportResult>> second;
  std::thread first([&] {
    auto r = import_ondri_profile(installation(game.text()), pkg,
                                  ImportConflictResolution::overwrite, everything(),
                                  [&](ImportPhase p, std::uint8_t, std::optional<std::string>) {
                                    // The first staging report is the one at 15 percent, after
                                    // validation, so the run is held before it stages a file.
                                    if (p != ImportPhase::staging || inside) return;
                                    inside = true;
                                    while (!release)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                  },
                                  {});
    EXPECT_TRUE(r) << r.error().message;
  });
  while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (const auto& path : {game.text(), (other / ".").string()}) {
    auto r = import_ondri_profile(installation(path), pkg, ImportConflictResolution::overwrite,
                                  everything());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "Import failed: An import is already running for this installation.");
  }
  // Must come before the join, as the first import loops in its callback until it sees this.
  release = true;
  first.join();
  // Free again once the first ended, also after a failed run.
  EXPECT_FALSE(import_ondri_profile(installation(game.text()), "/no/package",
                                    ImportConflictResolution::overwrite, everything()));
  // Succeeds only if both the finished import and the failed one gave the installation up, and it
  // goes through the link to show that for the other spelling too.
  EXPECT_TRUE(import_ondri_profile(installation((other / ".").string()), pkg,
                                   ImportConflictResolution::skip, everything()));
}

TEST_F(Run, TheStagingFolderGoesWhateverTheOutcome) {
  const auto pkg = package({RawZipEntry::file("WTF/Config.wtf", "x"),
                            RawZipEntry::file("WTF/Account/A/bindings-cache.wtf", "y")});
  EXPECT_TRUE(run(pkg));
  EXPECT_TRUE(stdfs::is_empty(staging_root()));
  // Cancelled during the apply: rolled back, and still gone.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The first run left "x" here, the same as the package holds. With other content an overwrite
  // would show, so finding "other" afterwards proves the file kept its state.
  game.write("WTF/Config.wtf", "other");
  auto r = import_ondri_profile(
      installation(game.text()), pkg, ImportConflictResolution::overwrite, everything(),
      [&](ImportPhase p, std::uint8_t, std::optional<std::string>) {
        // The first applying report is the one at 58 percent, right after the backup.
        // apply_import_with_backup looks at the flag straight after it, so the run ends as
        // cancelled there.
        if (p == ImportPhase::applying) *cancel = true;
      },
      cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, Code::importCancelled);
  EXPECT_EQ(testing::read_all(game.path() / "WTF/Config.wtf"), "other");
  EXPECT_TRUE(stdfs::is_empty(staging_root()));
  // The folder's name: the start time, a hyphen, a counter value.
  auto dir = import_staging_dir(installation(game.text()), 1700000000);
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->parent_path(), staging_root());
  // The part after the hyphen is left open, since a counter's value depends on what ran before.
  EXPECT_TRUE(dir->filename().string().starts_with("1700000000-"));
}

// Checks effective_profile_mapping by itself, without a package: the selection's own mapping wins,
// otherwise a target together with a readable share key gives one, and anything less gives none.
TEST_F(Run, TheEffectiveMappingComesFromTheShareKeyOnlyWithATarget) {
  const CharacterTarget target{"Acc", "Realm", "Me"};
  auto with = [&](std::optional<CharacterTarget> t,
                  std::optional<ImportProfileMapping> m = std::nullopt) {
    ImportSelection s = everything();
    s.targetCharacter = std::move(t);
    s.profileMapping = std::move(m);
    return s;
  };
  // A share key names a character and a realm but no account, so the source account stays empty.
  const ImportProfileMapping derived{{"", "Draenor", "Thrall"}, {"Acc", "Realm", "Me"}};
  EXPECT_EQ(effective_profile_mapping(with(target), "Thrall - Draenor"), derived);
  // The key is split at its first " - ", so what follows, further separators included, belongs to
  // the realm.
  EXPECT_EQ(effective_profile_mapping(with(target), "Thrall - Draenor - EU"),
            (ImportProfileMapping{{"", "Draenor - EU", "Thrall"}, {"Acc", "Realm", "Me"}}));
  // Either the separator with its spaces is absent or the name or realm beside it is empty; no
  // half-filled mapping comes out.
  for (const char* key : {"Thrall-Draenor", " - Draenor", "Thrall - ", "", " - "})
    EXPECT_EQ(effective_profile_mapping(with(target), key), std::nullopt) << key;
  EXPECT_EQ(effective_profile_mapping(with(std::nullopt), "Thrall - Draenor"), std::nullopt);
  const ImportProfileMapping own{{"X"}, {"Y"}};
  EXPECT_EQ(effective_profile_mapping(with(target, own), "Thrall - Draenor"), own);
}

TEST_F(Run, ASharedPackageLandsOnTheTargetAndTheResultKeepsTheSelectionsMapping) {
  auto entries = test::base_entries();
  // The path names no account, realm or character; the target supplies all three when the file is
  // placed.
  entries.push_back(RawZipEntry::file("settings/character/bindings-cache.wtf", "binds"));
  auto manifest = test::manifest_for(entries);
  manifest["shareProfileKey"] = "Thrall - Draenor";
  entries.push_back(test::manifest_entry(manifest));
  testing::write_raw_zip(game.root() / "s.ondri", entries);
  ImportSelection s = everything();
  s.targetCharacter = CharacterTarget{"Acc", "Realm", "Me"};
  auto r = run((game.root() / "s.ondri").string(), s);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(testing::read_all(game.path() / "WTF/Account/Acc/Realm/Me/bindings-cache.wtf"),
            "binds");
  // Key and target together give a mapping from Thrall on Draenor to Me on Realm, but the result
  // repeats what the selection held, which is none.
  EXPECT_EQ(r->profileMapping, std::nullopt);
}

}  // namespace
}  // namespace ondri::import_engine

namespace ondri::import_engine {
namespace {

TEST_F(Run, WhatAnInterruptedRunLeftGoesWhenTheNextOneStarts) {
  const auto base = staging_root();
  // A killed run: its staging folder, its journal naming two folders, the
  // temporary siblings its apply had begun, and files that are the user's.
  const auto left = base / "1700000000-7";
  stdfs::create_directories(left / "WTF");
  testing::write_all(left / "WTF" / "Config.wtf", "staged");
  const auto wtf = game.path() / "WTF";
  const auto account = wtf / "Account" / "A";
  stdfs::create_directories(account);
  // The first two have the full temporary form, a leading dot and the .ondri-import-N.tmp ending,
  // and lie directly in journaled folders. The other three miss part of that form, the last one
  // just the dot, and must survive.
  for (const auto& p :
       {wtf / ".Config.wtf.ondri-import-12.tmp", account / ".x.lua.ondri-import-13.tmp",
        wtf / "Config.wtf", wtf / ".hidden", account / "y.ondri-import-14.tmp"})
    testing::write_all(p, "x");
  // The third folder does not exist, so the clean-up also has to get past a journaled folder that
  // has since gone.
  ASSERT_TRUE(detail::write_apply_journal(left, {wtf, account, game.path() / "Gone"}));
  // A run still going in this process is left alone.
  const auto live = base / "1700000001-8";
  stdfs::create_directories(live);
  // Marks the folder as in use for as long as this object lives, so it has to stay in scope until
  // after the clean-up; the folder's name alone looks just like the killed run's.
  detail::LiveStaging running(live);
  // What a restore of this process set aside, which it is still removing
  // after it answered, stays; a killed process's goes.
  const auto removing = base / fmt::format(".ondri-restore-aside.{}-0.partial", ::getpid());
  // Same form of name as the one above, with another number where that has this process's id; that
  // number is what tells the two apart.
  const auto killed = base / ".ondri-restore-aside.4194305-0.partial";
  for (const auto& p : {removing, killed}) {
    stdfs::create_directories(p);
    testing::write_all(p / "f0-1", "a replaced file");
  }

  // Called directly, so the checks below see the clean-up's work alone, with no import's changes
  // mixed in.
  remove_import_leftovers(installation(game.text()));
  EXPECT_FALSE(stdfs::exists(left));
  EXPECT_FALSE(stdfs::exists(detail::apply_journal_path(left)));
  EXPECT_TRUE(stdfs::exists(live));
  // Looks for the file inside and not just the folder, so a removal that had merely begun would
  // show as well.
  EXPECT_TRUE(stdfs::exists(removing / "f0-1"));
  EXPECT_FALSE(stdfs::exists(killed));
  std::vector<std::string> kept;
  for (const auto& e : stdfs::recursive_directory_iterator(wtf))
    if (e.is_regular_file()) kept.push_back(e.path().lexically_relative(wtf).generic_string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared with
  // the list.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept,
            (std::vector<std::string>{".hidden", "Account/A/y.ondri-import-14.tmp", "Config.wtf"}));
}

}  // namespace
}  // namespace ondri::import_engine
