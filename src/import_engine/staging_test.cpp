// Staging, the choice and the taking of the restore point, cancellation at
// every phase, the backup thread's failures, rollback and its failure, and
// the completion time.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "backup_engine/backup_engine.hpp"
#include "import_engine/import_engine.hpp"
#include "import_engine/run.hpp"
#include "import_engine/test_support.hpp"
#include "path_rules/storage.hpp"

namespace ondri::import_engine {
namespace {

namespace stdfs = std::filesystem;
namespace bk = backup_engine;
using Code = ImportEngineErrorCode;
using test::RawZipEntry;

// These tests import hand-made packages into a temporary game folder and compare its contents, and
// often its timestamps, from before and after. The fixture's run() gives each import a fresh
// cancel flag and records its progress reports; its callback is also where tests raise that flag,
// throw, or make the archive unreadable at a chosen moment. Other failures come from ScopedFaults,
// which act while the object lives, and from the import test hooks, which stay set until they are
// cleared. Two tests go below run() with a context built by hand, calling choose_automatic_backup
// or apply_import_with_backup directly.
ImportSelection everything_selected() {
  ImportSelection s;
  s.addons = s.savedVariables = s.settings = true;
  return s;
}

// Every file below a folder with its bytes, and every folder ("name/").
std::map<std::string, std::string> folder_contents(const stdfs::path& root) {
  // Folders get an entry of their own, so a left-over empty folder makes two results differ. The
  // trailing slash keeps a folder from comparing equal to an empty file of the same name.
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    // Keys are relative to the root and use forward slashes, so they can be compared with literal
    // paths on any platform.
    const auto rel = e.path().lexically_relative(root).generic_string();
    if (e.is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = testing::read_all(e.path());
  }
  return out;
}

// The standard fixes the output of mt19937_64 for a given seed, so equal seeds give equal bytes in
// each run. Different seeds give files of the same length whose difference shows only in their
// content.
std::string noise_bytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// GoogleTest builds a new fixture for each test, so no test sees another's game folder, backups or
// reports.
class Staging : public ::testing::Test {
 protected:
  // Prepares one file the package repeats exactly (Same.lua) and two it changes without changing
  // their size: Config.wtf stays at 9 bytes and Big.lua at 5 << 20 = 5,242,880. Comparing sizes
  // alone would miss both changes.
  void SetUp() override {
    game.write("WTF/Config.wtf", "SET old 1");
    game.write("WTF/Account/A/SavedVariables/Same.lua", "same");
    game.write("WTF/Account/A/SavedVariables/Big.lua", noise_bytes(5 << 20, 1));
  }
  // Runs even when an ASSERT has ended the test early, so a hook set there cannot reach the next
  // test.
  void TearDown() override { clear_import_test_hooks(); }

  // Builds a package with four files and five folder entries, plus whatever the caller adds. It is
  // written beside the game folder, not in it, so it never shows up in the before and after
  // comparisons. A second call in the same test writes to the same path.
  std::string package(std::vector<RawZipEntry> extra = {}) {
    auto entries = test::base_entries();
    entries.push_back(RawZipEntry::directory("WTF/Account/A/"));
    entries.push_back(RawZipEntry::file("WTF/Config.wtf", "SET new 1"));
    entries.push_back(RawZipEntry::file("WTF/Account/A/SavedVariables/Same.lua", "same"));
    entries.push_back(
        RawZipEntry::file("WTF/Account/A/SavedVariables/Big.lua", noise_bytes(5 << 20, 2)));
    entries.push_back(RawZipEntry::directory("WTF/Account/A/New/"));
    entries.push_back(RawZipEntry::file("WTF/Account/A/New/n.txt", "new"));
    for (auto& e : extra) entries.push_back(std::move(e));
    return test::write_package(game.root() / "MyUI.ondri", std::move(entries)).string();
  }
  // Runs one import with all parts selected. Each report is stored before on_report is called, so
  // a callback that throws still leaves its own report in the list.
  ImportResultOr<ImportResult> run(
      const std::string& pkg,
      std::function<void(ImportPhase, int, const std::optional<std::string>&)> on_report = {},
      ImportConflictResolution resolution = ImportConflictResolution::overwrite) {
    // A new flag for each run keeps an earlier cancellation from stopping the next one. Callbacks
    // must read the member when they fire; a pointer copied before run() would refer to the
    // previous flag.
    cancel = std::make_shared<std::atomic<bool>>(false);
    reports.clear();
    return import_ondri_profile(
        installation(game.text()), pkg, resolution, everything_selected(),
        [&](ImportPhase p, std::uint8_t percent, std::optional<std::string> m) {
          reports.push_back({p, percent});
          if (on_report) on_report(p, percent, m);
        },
        cancel);
  }
  // A listing that fails counts as an empty one here, so tests that need the difference must call
  // list_wow_backups themselves.
  std::vector<bk::BackupSummary> backups() const {
    return bk::list_wow_backups(installation(game.text()))
        .value_or(std::vector<bk::BackupSummary>{});
  }

  test::Game game;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::vector<std::pair<ImportPhase, int>> reports;
};

// The 25 points from 15 to 40 are shared among the files: four from package() plus x.txt make
// five, and 25 / 5 = 5 points each. The five folder entries and the manifest add no report, or the
// list would be longer.
TEST_F(Staging, EachStagedFileReportsOneStepFoldersNone) {
  auto r = run(package({RawZipEntry::file("WTF/x.txt", "x")}));
  ASSERT_TRUE(r) << r.error().message;
  std::vector<int> staged;
  for (const auto& [phase, percent] : reports)
    if (phase == ImportPhase::staging) staged.push_back(percent);
  // 15 first, then one step per file: 5 files here.
  EXPECT_EQ(staged, (std::vector<int>{15, 20, 25, 30, 35, 40}));
}

// One package serves all the cases because a cancelled import has to leave the game folder as it
// found it. If one case left a change behind, the next would start from a different folder.
TEST_F(Staging, CancelAtEveryPhase) {
  const auto pkg = package();
  struct Case {
    std::string label;
    // Raises the flag at the first report for which this answers true.
    std::function<bool(ImportPhase, int, const std::optional<std::string>&)> when;
    bool restore_point;  // listed afterwards
    bool same_times;     // nothing in the game folder was even rewritten
    // Raises the flag from the thread hook instead of a report, which is how the cancellation
    // lands while the backup thread is at work. The case's own predicate answers false throughout.
    bool as_the_backup_starts = false;
  };
  // The cases follow the order of the phases. A restore point is expected only once the import has
  // got as far as reporting the applying phase. Only the last case gives up the check on times:
  // files already replaced are written back by the rollback, which restores their bytes but not
  // necessarily their timestamps.
  const Case cases[] = {
      {"before the first staged entry",
       [](ImportPhase p, int, const auto&) { return p == ImportPhase::staging; }, false, true},
      {"between staged entries",
       [](ImportPhase p, int percent, const auto&) {
         // The report at 15 comes before the first file, so the first higher value means that at
         // least one file has been staged.
         return p == ImportPhase::staging && percent > 15;
       },
       false, true},
      {"right after staging",
       [](ImportPhase p, int, const auto&) { return p == ImportPhase::backup; }, false, true},
      {"while the restore point is written", [](ImportPhase, int, const auto&) { return false; },
       false, true, true},
      {"between the restore point and the apply",
       [](ImportPhase p, int, const auto&) { return p == ImportPhase::applying; }, true, true},
      {"during the apply",
       [](ImportPhase p, int percent, const auto&) {
         // Lets the early reports of this phase pass, so the flag goes up with the apply under
         // way. The case above raises it at the first applying report, before anything has been
         // replaced.
         return p == ImportPhase::applying && percent > 58;
       },
       true, false},
  };
  for (const auto& c : cases) {
    // Clears restore points left by earlier cases. Otherwise the one from the fifth case would
    // satisfy the last case's check even if that run had made none.
    for (const auto& b : backups()) stdfs::remove(b.backupPath);
    const auto before = folder_contents(game.path());
    const auto times = test::snapshot(game.path());
    if (c.as_the_backup_starts)
      set_import_test_hooks({.on_thread_start = [this](std::string_view t) {
        if (t == "backup") *cancel = true;
      }});
    auto r = run(pkg, [&](ImportPhase p, int percent, const std::optional<std::string>& m) {
      if (c.when(p, percent, m)) *cancel = true;
    });
    // Left in place, the hook of the fourth case would cancel the fifth while its backup starts,
    // and the restore point expected there would be missing.
    clear_import_test_hooks();
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().code, Code::importCancelled) << c.label;
    EXPECT_EQ(r.error().message, kImportCancelledMessage) << c.label;
    EXPECT_EQ(folder_contents(game.path()), before) << c.label;
    if (c.same_times) {
      EXPECT_EQ(test::snapshot(game.path()), times) << c.label;
    }
    // The rollback's restore takes a restore point of its own.
    EXPECT_EQ(!backups().empty(), c.restore_point) << c.label;
  }
}

// Calls the choice directly, without a package or an import, so the entries and conflicts are
// exactly those listed here.
TEST_F(Staging, TheRestorePointHoldsWhatTheApplyReplacesAndListsWhatItCreates) {
  ImportApplyContext c(installation(game.text()));
  c.packagePath = "/p/MyUI.ondri";
  std::vector<PackageEntry> entries = {
      {"WTF/Account/A/SavedVariables/Same.lua", 0, 4, false},
      {"WTF/Config.wtf", 1, 9, false},
      {"WTF/Account/A/New", 2, 0, true},
      {"WTF/Account/A/New/n.txt", 3, 3, false},
      {"WTF/Account/A", 4, 0, true},
  };
  c.entries = entries;
  // Only Config.wtf is a conflict. Same.lua is identical on both sides, so nothing of it would be
  // lost and it stays out of the restore point. Account/A already exists and is not listed as
  // created, while New/ is listed once and covers n.txt.
  c.conflicts = {{"WTF/Config.wtf", ImportConflictKind::fileContent, 9, 9}};
  auto where = resolve_import_destinations(game.path(), entries);
  ASSERT_TRUE(where);
  auto files = choose_automatic_backup(c, *where);
  ASSERT_TRUE(files.files);
  EXPECT_EQ(files.files->files, (std::vector<std::string>{"WTF/Config.wtf"}));
  EXPECT_EQ(files.files->createdPaths, (std::vector<std::string>{"WTF/Account/A/New/"}));
  EXPECT_EQ(files.files->reason, "Before importing MyUI");
  // With skip the conflicting file is left alone, so there is no old content to save.
  c.conflictResolution = ImportConflictResolution::skip;
  EXPECT_TRUE(choose_automatic_backup(c, *where).files->files.empty());
  // A path that ends in a slash has no file name to take the package's name from, so the reason
  // falls back to a general wording.
  c.packagePath = "/p/";
  EXPECT_EQ(choose_automatic_backup(c, *where).files->reason, "Before importing a UI");

  // A file in place of a folder, or the reverse: a folder backup.
  auto scoped = [&](std::vector<std::string> paths) {
    std::vector<PackageEntry> e;
    for (auto& p : paths) e.push_back({p, 0, 0, p.ends_with("/")});
    // The slash has done its work once isDirectory is set, and entries carry their paths without
    // it.
    for (auto& x : e)
      if (x.isDirectory) x.relativePath.pop_back();
    c.entries = e;
    c.conflicts = {{e[0].relativePath, ImportConflictKind::typeMismatch, {}, {}}};
    auto w = resolve_import_destinations(game.path(), e);
    EXPECT_TRUE(w);
    auto b = choose_automatic_backup(c, *w);
    EXPECT_FALSE(b.files);
    EXPECT_EQ(b.scoped.reason, std::nullopt);
    return std::make_tuple(b.scoped.scope, b.scoped.accountName, b.scoped.includeInterface);
  };
  using S = bk::BackupScope;
  // Paths that all lie in one account need only that account's backup. The next case shows that
  // Alice and ALICE count as the same account, named by the first spelling.
  EXPECT_EQ(scoped({"WTF/Account/Alice/x", "WTF/Account/Alice/R/"}),
            std::make_tuple(S::account, std::optional<std::string>("Alice"), false));
  EXPECT_EQ(scoped({"WTF/Account/Alice/x", "WTF/Account/ALICE/y"}),
            std::make_tuple(S::account, std::optional<std::string>("Alice"), false));
  // An account backup cannot cover a second account, nor a file directly under WTF as in the next
  // case, so both need a full one. Interface is included only when a path lies there, as in the
  // last case.
  EXPECT_EQ(scoped({"WTF/Account/Alice/x", "WTF/Account/Bob/y"}),
            std::make_tuple(S::full, std::optional<std::string>(), false));
  EXPECT_EQ(scoped({"WTF/Account/Alice/x", "WTF/Config.wtf"}),
            std::make_tuple(S::full, std::optional<std::string>(), false));
  EXPECT_EQ(scoped({"WTF/Account/Alice/x", "Interface/AddOns/X/"}),
            std::make_tuple(S::full, std::optional<std::string>(), true));
}

// The restore point names a new folder rather than the files in it; undoing
// the import still brings the installation back byte for byte, and a file
// the player put into such a folder since is held by the restore's own
// restore point, never lost.
TEST_F(Staging, UndoingAnImportBringsEveryNewFolderAndFileBackToNothing) {
  // An AddOn the package does not contain, to show that undoing removes what the import created
  // and not its neighbours.
  game.write("Interface/AddOns/Mine/Mine.toc", "## Title: Mine\n");
  const auto before = folder_contents(game.path());
  // The additions cover a new account, nested new folders, a new AddOn and a single new file in a
  // folder that already existed. The last cannot be undone by removing a whole folder.
  auto r = run(package({RawZipEntry::file("WTF/Account/B/SavedVariables/B.lua", "B = {}"),
                        RawZipEntry::file("WTF/Account/B/R/C/layout.txt", "l"),
                        RawZipEntry::file("Interface/AddOns/Fresh/Fresh.toc", "## Title: F\n"),
                        RawZipEntry::file("Interface/AddOns/Fresh/libs/l.lua", "l"),
                        RawZipEntry::file("WTF/Account/A/SavedVariables/Added.lua", "a")}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(testing::read_all(game.path() / "WTF/Account/B/R/C/layout.txt"), "l");
  EXPECT_EQ(testing::read_all(game.path() / "Interface/AddOns/Fresh/libs/l.lua"), "l");
  // Written after the import, so the import's restore point knows nothing of it. The undo removes
  // it along with the new account B.
  game.write("WTF/Account/B/SavedVariables/Mine.lua", "mine");

  auto undone = bk::restore_wow_backup(installation(game.text()), r->backup.backupPath);
  ASSERT_TRUE(undone) << undone.error().message;
  EXPECT_EQ(folder_contents(game.path()), before);

  std::optional<std::string> point;
  // The list now holds the import's restore point as well, so the reason tells the two apart.
  for (const auto& b : backups())
    if (b.reason && b.reason->starts_with("Before restoring")) point = b.backupPath;
  ASSERT_TRUE(point);
  // Restoring this point undoes the undo: the imported B.lua and the player's Mine.lua both
  // return.
  auto back = bk::restore_wow_backup(installation(game.text()), *point);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(testing::read_all(game.path() / "WTF/Account/B/SavedVariables/Mine.lua"), "mine");
  EXPECT_EQ(testing::read_all(game.path() / "WTF/Account/B/SavedVariables/B.lua"), "B = {}");
}

TEST_F(Staging, AFolderBackupWhenAFileReplacesAFolderAndTheRollbackRestoresIt) {
  game.write("WTF/Account/A/R/Thing/inside.txt", "keep me");
  auto pkg = test::write_package(game.root() / "T.ondri", [] {
    auto e = test::base_entries();
    e.push_back(RawZipEntry::file("WTF/Account/A/R/Thing", "a file"));
    e.push_back(RawZipEntry::file("WTF/Account/A/R/z.txt", "z"));
    return e;
  }());
  const auto before = folder_contents(game.path());
  // Fail the last file so the rollback has to bring the folder back. The
  // package's own Interface folders lie outside WTF: a full backup. (With
  // "overwrite" the run refuses the file that would replace the folder.)
  fs::ScopedFaults faults;
  // z.txt is new and conflicts with nothing, so skip does not leave it out and the apply gets as
  // far as this rename.
  faults.fail_rename(game.path() / "WTF/Account/A/R/z.txt");
  auto r = run(pkg.string(), {}, ImportConflictResolution::skip);
  ASSERT_FALSE(r);
  // A rollback that failed would give rollbackFailed instead, so this code already shows that the
  // restore went through.
  EXPECT_EQ(r.error().code, Code::importFailed);
  EXPECT_EQ(folder_contents(game.path()), before);
  const auto listed = backups();
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const bk::BackupSummary& b) {
    return b.includes == std::vector<std::string>{"Interface", "WTF"};
  }));
}

TEST_F(Staging, BackupFailuresWriteNothingIntoTheGameFolder) {
  const auto pkg = package();
  const auto backups_dir =
      *path_rules::installation_storage_dir(game.text(), path_rules::StorageKind::backups);
  // Only the start of the message is compared, since the first case goes on with an error text
  // that is not fixed here.
  struct Case {
    std::string label;
    std::function<void(fs::ScopedFaults&)> arrange;
    std::string message_start;
  };
  const Case cases[] = {
      {"the backups folder cannot be made",
       [&](fs::ScopedFaults& f) { f.fail_create(backups_dir, true); },
       "Automatic backup failed; no data was imported: "},
      {"the thread cannot start",
       [](fs::ScopedFaults&) { set_import_test_hooks({.refuse_backup_thread = true}); },
       "Automatic backup failed; no data was imported: could not start the backup thread"},
      {"the thread throws",
       [](fs::ScopedFaults&) {
         // Thrown on the backup thread, the exception has to reach the caller as an ordinary
         // backupFailed result.
         set_import_test_hooks({.on_thread_start = [](std::string_view t) {
           if (t == "backup") throw std::runtime_error("boom");
         }});
       },
       "The backup thread stopped unexpectedly; no data was imported."},
  };
  for (const auto& c : cases) {
    const auto before = test::snapshot(game.path());
    // Declared inside the loop so that one case's failures end with it. The hooks have no such
    // scope and are cleared by hand after the run.
    fs::ScopedFaults faults;
    c.arrange(faults);
    auto r = run(pkg);
    clear_import_test_hooks();
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().code, Code::backupFailed) << c.label;
    EXPECT_TRUE(r.error().message.starts_with(c.message_start))
        << c.label << ": " << r.error().message;
    EXPECT_EQ(test::snapshot(game.path()), before) << c.label;
  }
}

// The first block checks that the folder is back as it was, which lets the second reuse the same
// package from the same starting state.
TEST_F(Staging, AFailedApplyIsRolledBackAndAFailedRollbackSaysSo) {
  const auto pkg = package();
  const auto before = folder_contents(game.path());
  {
    fs::ScopedFaults faults;
    // After the new folder is in place, the last replaced file fails.
    faults.fail_rename(game.path() / "WTF/Account/A/SavedVariables/Big.lua");
    auto r = run(pkg);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, Code::importFailed);
    EXPECT_EQ(r.error().message,
              "Import failed: " + (game.path() / "WTF/Account/A/SavedVariables/Big.lua").string() +
                  ": Input/output error");
    EXPECT_EQ(folder_contents(game.path()), before);
  }
  {
    fs::ScopedFaults faults;
    // After the new folder is in place, the last replaced file fails.
    faults.fail_rename(game.path() / "WTF/Account/A/SavedVariables/Big.lua");
    // The archive's name is not known before the run, so the callback finds it by matching the
    // report's message against the listed backups. The checks below need the full path.
    std::string archive;
    auto r = run(pkg, [&](ImportPhase p, int, const std::optional<std::string>& m) {
      // Once the restore point exists, make it unreadable.
      if (p == ImportPhase::applying && m) {
        for (const auto& b : backups())
          if (*m ==
              "Backup created successfully (" + stdfs::path(b.backupPath).filename().string() + ")")
            archive = b.backupPath;
        faults.fail_read(archive);
      }
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, Code::rollbackFailed);
    // The message keeps the error that stopped the apply first and the rollback's own error after
    // it, so neither hides the other.
    EXPECT_TRUE(r.error().message.starts_with(
        "Import failed: " + (game.path() / "WTF/Account/A/SavedVariables/Big.lua").string() +
        ": Input/output error Automatic rollback also failed: "))
        << r.error().message;
    // With the folder not restored, the message must still tell the player which archive holds the
    // old files.
    EXPECT_TRUE(r.error().message.ends_with(". Backup: " + archive)) << r.error().message;
  }
}

TEST_F(Staging, AnExceptionDuringTheApplyIsRolledBackToo) {
  const auto pkg = package();
  const auto before = folder_contents(game.path());
  auto r = run(pkg, [](ImportPhase p, int percent, const std::optional<std::string>&) {
    // Throwing from the progress callback puts an exception in the middle of the apply without
    // touching any file operation.
    if (p == ImportPhase::applying && percent > 58) throw std::runtime_error("out of memory");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, Code::importFailed);
  EXPECT_EQ(r.error().message, "Import failed: out of memory");
  EXPECT_EQ(folder_contents(game.path()), before);
}

TEST_F(Staging, AClockThatFailsAfterTheApplyStillReportsSuccess) {
  set_import_test_hooks({.fail_completion_clock = true});
  auto r = run(package());
  ASSERT_TRUE(r) << r.error().message;
  // The files are already in place when this clock is read, so an error would report a finished
  // import as failed. The start time takes the place of the missing one.
  EXPECT_EQ(r->completedAtUnix, r->startedAtUnix);
  EXPECT_EQ(testing::read_all(game.path() / "WTF/Config.wtf"), "SET new 1");
}

TEST_F(Staging, StagingNeverWritesThroughWhatStandsInTheStagingFolder) {
  const auto pkg = package();
  auto validated = validate_import_package(pkg, std::nullopt);
  ASSERT_TRUE(validated);
  const auto staging = game.root() / "own-staging";
  stdfs::create_directories(staging / "WTF");
  // The link's target does not exist. A write that followed the link would create it, which is
  // what the check on "elsewhere" looks for.
  stdfs::create_symlink(game.root() / "elsewhere", staging / "WTF" / "Config.wtf");
  ImportApplyContext c(installation(game.text()));
  c.packagePath = pkg;
  c.entries = validated->entries;
  c.stagingFolder = staging;
  auto r = apply_import_with_backup(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, Code::importFailed);
  EXPECT_FALSE(stdfs::exists(game.root() / "elsewhere"));
  // Staging comes before the restore point, so a failure there leaves no backup behind.
  EXPECT_TRUE(backups().empty());
}

}  // namespace
}  // namespace ondri::import_engine
