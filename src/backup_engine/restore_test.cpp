#include <gtest/gtest.h>

#include <functional>

#include "backup_engine/backup_engine.hpp"
#include "backup_engine/restore.hpp"
#include "backup_engine/test_support.hpp"
#include "path_rules/storage.hpp"

namespace ondri::backup_engine {
namespace {

using namespace std::string_literals;
using test::entry_names;
using test::Installation;
using test::snapshot_tree;

BackupRequest full_request() { return BackupRequest{}; }

// An archive made by hand, as a foreign or damaged archive would come.
fs::Path make_zip(const Installation& inst, const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
  const fs::Path path = inst.dir.path() / name;
  auto w = zip::Writer::create(path);
  EXPECT_TRUE(w);
  for (const auto& [n, data] : entries) {
    if (!n.empty() && n.back() == '/')
      EXPECT_TRUE(w->add_directory(n));
    else
      EXPECT_TRUE(w->add_bytes(n, data));
  }
  EXPECT_TRUE(w->finish());
  return path;
}

std::vector<std::string> files_backups(const Installation& inst) {
  std::vector<std::string> out;
  for (const auto& [rel, _] : snapshot_tree(inst.backups() / "Files")) out.push_back(rel);
  return out;
}

void build_small_installation(const Installation& inst) {
  inst.write("Interface/AddOns/Foo/Foo.toc", "## Title: Foo\n");
  inst.write("Interface/AddOns/Foo/Foo.lua", std::string(70000, 'f'));
  inst.write("WTF/Config.wtf", "SET a 1\n");
  inst.write("WTF/Account/ACC/SavedVariables/Foo.lua", "Foo = {}\n");
  inst.write("WTF/Account/ACC/Realm/Char/bindings-cache.wtf", "bind\n");
  inst.write("WTF/Account/OTHER/SavedVariables/Bar.lua", "Bar = {}\n");
  std::filesystem::create_directories(inst.game() / "WTF/Account/ACC/Empty");
}

TEST(Restore, BackupThenRestoreReturnsTheInstallationByteForByte) {
  Installation inst;
  build_small_installation(inst);
  const auto before = snapshot_tree(inst.game());
  auto entry = create_wow_backup(inst.at(), full_request());
  ASSERT_TRUE(entry) << entry.error().message;

  inst.write("WTF/Config.wtf", "changed");
  inst.write("WTF/Account/ACC/New.lua", "new");
  inst.write("Interface/AddOns/Bar/Bar.toc", "added later");
  std::filesystem::remove(inst.game() / "WTF/Account/OTHER/SavedVariables/Bar.lua");
  // The same size, other bytes: found by the content's CRC, not the size.
  inst.write("WTF/Account/ACC/Realm/Char/bindings-cache.wtf", "BIND\n");
  const auto changed = snapshot_tree(inst.game());

  auto result = restore_wow_backup(inst.at(), entry->backupPath);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(snapshot_tree(inst.game()), before);
  EXPECT_EQ(result->restoredPaths, (std::vector<std::string>{"Interface", "WTF"}));
  // What was written (Config.wtf, bindings-cache.wtf, Bar.lua) and what
  // went (New.lua, the AddOn Bar's one file); files already as the archive
  // has them are not counted.
  EXPECT_EQ(result->restoredFileCount, 3u);
  EXPECT_EQ(result->removedFileCount, 2u);
  EXPECT_EQ(result->backupPath, entry->backupPath);

  // The restore point taken first holds the WTF files the restore replaced
  // or removed, and names the one it made anew; Interface is not in it at
  // all. Files already as the archive has them are neither rewritten nor
  // saved.
  const auto points = files_backups(inst);
  ASSERT_EQ(points.size(), 1u);
  const fs::Path point = inst.backups() / "Files" / points[0];
  auto names = entry_names(point);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"WTF/Account/ACC/New.lua",
                                             "WTF/Account/ACC/Realm/Char/bindings-cache.wtf",
                                             "WTF/Config.wtf", "ondri-backup-metadata.json"}));
  EXPECT_EQ(test::manifest_of(point).reason, "Before restoring " + entry->fileName);
  EXPECT_EQ(test::manifest_of(point).createdPaths,
            (std::vector<std::string>{"WTF/Account/OTHER/SavedVariables/Bar.lua"}));
  EXPECT_EQ(test::entry_text(point, "WTF/Config.wtf"), "changed");

  // Restoring the restore point undoes the restore's settings byte for
  // byte, the file it brought back anew removed; Interface stays restored.
  auto undo = restore_wow_backup(inst.at(), point.string());
  ASSERT_TRUE(undo) << undo.error().message;
  auto expected = changed;
  expected.erase("Interface/AddOns/Bar/");
  expected.erase("Interface/AddOns/Bar/Bar.toc");
  // Folders a removed created file leaves empty go with it.
  expected.erase("WTF/Account/OTHER/SavedVariables/");
  expected.erase("WTF/Account/OTHER/");
  EXPECT_EQ(snapshot_tree(inst.game()), expected);
}

TEST(Restore, AccountBackupClearsOnlyThatAccount) {
  Installation inst;
  build_small_installation(inst);
  BackupRequest req;
  req.scope = BackupScope::account;
  req.accountName = "ACC";
  req.includeInterface = false;
  auto entry = create_wow_backup(inst.at(), req);
  ASSERT_TRUE(entry);
  inst.write("WTF/Account/ACC/Extra.lua", "extra");
  inst.write("WTF/Account/OTHER/Extra.lua", "keep");
  auto result = restore_wow_backup(inst.at(), entry->backupPath);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(inst.exists("WTF/Account/ACC/Extra.lua"));
  EXPECT_EQ(inst.read("WTF/Account/OTHER/Extra.lua"), "keep");
  EXPECT_EQ(inst.read("WTF/Config.wtf"), "SET a 1\n");
}

TEST(Restore, ArchiveWithoutManifestLosesNothing) {
  Installation inst;
  build_small_installation(inst);
  const auto before = snapshot_tree(inst.game());
  // A foreign archive: no manifest, one WTF file, nothing under Interface.
  const auto zip = make_zip(inst, "foreign.zip", {{"WTF/Config.wtf", "from elsewhere"}});
  auto result = restore_wow_backup(inst.at(), zip.string());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(inst.read("WTF/Config.wtf"), "from elsewhere");
  // Interface was not cleared: the archive holds nothing for it.
  EXPECT_EQ(inst.read("Interface/AddOns/Foo/Foo.toc"), "## Title: Foo\n");
  // WTF was cleared, but everything it held is in the restore point, which
  // puts the installation back exactly.
  const auto points = files_backups(inst);
  ASSERT_EQ(points.size(), 1u);
  auto undo = restore_wow_backup(inst.at(), (inst.backups() / "Files" / points[0]).string());
  ASSERT_TRUE(undo) << undo.error().message;
  auto after = snapshot_tree(inst.game());
  auto expected = before;
  expected.erase("WTF/Account/ACC/Empty/");  // empty folders are not files
  after.erase("WTF/Account/ACC/Empty/");
  EXPECT_EQ(after, expected);
}

TEST(Restore, LowerCaseEntriesLandInTheGamesOwnFolderAndAreSavedFirst) {
  Installation inst;
  build_small_installation(inst);
  const auto zip = make_zip(
      inst, "lower.zip",
      {{"wtf/Config.wtf", "lower"}, {"wtf/account/ACC/SavedVariables/Foo.lua", "Foo = 1"}});
  auto result = restore_wow_backup(inst.at(), zip.string());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(inst.read("WTF/Config.wtf"), "lower");
  EXPECT_EQ(inst.read("WTF/Account/ACC/SavedVariables/Foo.lua"), "Foo = 1");
  EXPECT_FALSE(std::filesystem::exists(inst.game() / "wtf"));
  EXPECT_FALSE(std::filesystem::exists(inst.game() / "WTF/account"));
  const auto points = files_backups(inst);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(test::entry_text(inst.backups() / "Files" / points[0], "WTF/Config.wtf"), "SET a 1\n");
}

TEST(Restore, BadArchivesChangeNothing) {
  Installation inst;
  build_small_installation(inst);
  const auto before = snapshot_tree(inst.game());
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string message;
  };
  const std::string manifest_only = R"({"formatVersion":1,"createdAtUnix":5,"includes":["WTF"]})";
  const Case cases[] = {
      {"foreign top level",
       {{"WTF/ok.lua", "x"}, {"Fonts/x.ttf", "x"}},
       "Backup archive is invalid: Archive contains unsupported top-level path: Fonts/x.ttf"},
      {"parent",
       {{"../WTF/Config.wtf", "x"}},
       "Backup archive is invalid: Unsupported archive entry path: ../WTF/Config.wtf"},
      {"absolute",
       {{"/WTF/Config.wtf", "x"}},
       "Backup archive is invalid: Unsupported archive entry path: /WTF/Config.wtf"},
      {"manifest only",
       {{"ondri-backup-metadata.json", manifest_only}},
       "Backup archive is invalid: Backup archive does not contain restorable files."},
      {"empty", {}, "Backup archive is invalid: Backup archive does not contain restorable files."},
      {"bad manifest", {{"WTF/a.lua", "x"}, {"ondri-backup-metadata.json", "{"}}, ""},
      {"bad include",
       {{"WTF/a.lua", "x"},
        {"ondri-backup-metadata.json",
         R"({"formatVersion":1,"createdAtUnix":5,"includes":["../x"]})"}},
       "Backup archive is invalid: Unsupported archive entry path: ../x"},
      // Cut at the NUL, these would name WTF/Account and WTF themselves.
      {"NUL in a created path",
       {{"ondri-backup-metadata.json",
         R"({"formatVersion":1,"createdAtUnix":5,"includes":["WTF"],"filesOnly":true,"createdPaths":["WTF/Account\u0000x"]})"}},
       "Backup archive is invalid: Unsupported archive entry path: WTF/Account\0x"s},
      {"NUL in an include",
       {{"WTF/a.lua", "x"},
        {"ondri-backup-metadata.json",
         R"({"formatVersion":1,"createdAtUnix":5,"includes":["WTF\u0000"]})"}},
       "Backup archive is invalid: Unsupported archive entry path: WTF\0"s},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto zip = make_zip(inst, "bad" + std::to_string(n++) + ".zip", c.entries);
    auto r = restore_wow_backup(inst.at(), zip.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, BackupEngineErrorCode::invalidBackupArchive);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message);
    }
    EXPECT_EQ(snapshot_tree(inst.game()), before);
  }
  // An entry compressed with another method (here bzip2) cannot be read:
  // refused before the roots are cleared.
  {
    const auto zip = make_zip(inst, "bzip2.zip", {{"WTF/a.lua", "x"}, {"WTF/b.lua", "y"}});
    std::string bytes = ondri::testing::read_all(zip);
    // The method field of its local header (after 8 bytes) and of its
    // central header (after 10 bytes), whose names start at 30 and 46.
    for (const auto& [sig, method_at, name_at] :
         {std::tuple{"PK\3\4", 8, 30}, std::tuple{"PK\1\2", 10, 46}})
      for (std::size_t at = bytes.find(sig); at != std::string::npos; at = bytes.find(sig, at + 4))
        if (bytes.compare(at + name_at, 9, "WTF/b.lua") == 0) bytes[at + method_at] = 12;
    ondri::testing::write_all(zip, bytes);
    auto r = restore_wow_backup(inst.at(), zip.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "Backup archive is invalid: entry WTF/b.lua uses an unsupported compression method");
    EXPECT_EQ(snapshot_tree(inst.game()), before);
  }
  const auto junk = inst.dir.write("junk.zip", "not a zip");
  EXPECT_EQ(restore_wow_backup(inst.at(), junk.string()).error().code,
            BackupEngineErrorCode::invalidBackupArchive);
  EXPECT_EQ(restore_wow_backup(inst.at(), (inst.dir.path() / "none.zip").string()).error().code,
            BackupEngineErrorCode::backupArchiveMissing);
  EXPECT_EQ(snapshot_tree(inst.game()), before);
  EXPECT_TRUE(files_backups(inst).empty());
}

TEST(Restore, RestorePointDeletesCreatedPathsAndPrunesEmptyFolders) {
  Installation inst;
  inst.write("WTF/Config.wtf", "old");
  FilesBackupRequest req;
  req.files = {"WTF/Config.wtf"};
  req.createdPaths = {"WTF/Account/ACC/Realm/NewChar/bindings-cache.wtf", "WTF/Gone.lua"};
  auto point = create_files_backup(inst.at(), req);
  ASSERT_TRUE(point);
  // The operation then ran: it changed one file and created another.
  inst.write("WTF/Config.wtf", "new");
  inst.write("WTF/Account/ACC/Realm/NewChar/bindings-cache.wtf", "made");
  auto result = restore_wow_backup(inst.at(), point->backupPath);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(inst.read("WTF/Config.wtf"), "old");
  EXPECT_FALSE(inst.exists("WTF/Account"));
  EXPECT_TRUE(inst.exists("WTF"));
  EXPECT_EQ(result->restoredFileCount, 1u);
  EXPECT_EQ(result->removedFileCount, 1u);  // the created path that no longer exists is not counted
}

TEST(Restore, ACreatedFolderIsSavedBeforeItIsDeleted) {
  Installation inst;
  std::filesystem::create_directories(inst.game() / "WTF/Account");
  FilesBackupRequest req;
  req.createdPaths = {"WTF/Account/NEW"};
  auto point = create_files_backup(inst.at(), req);
  ASSERT_TRUE(point);
  // The folder was created, and the user has since put a file of their own in it.
  inst.write("WTF/Account/NEW/SavedVariables/Mine.lua", "mine");
  auto result = restore_wow_backup(inst.at(), point->backupPath);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(inst.exists("WTF/Account/NEW"));
  EXPECT_EQ(result->removedFileCount, 1u);
  const auto points = files_backups(inst);
  ASSERT_EQ(points.size(), 2u);  // the one restored and the one taken before
  std::string saved;
  for (const auto& p : points)
    if (inst.backups() / "Files" / p != fs::Path(point->backupPath))
      saved =
          test::entry_text(inst.backups() / "Files" / p, "WTF/Account/NEW/SavedVariables/Mine.lua");
  EXPECT_EQ(saved, "mine");
}

TEST(Restore, RestorePointWithOnlyCreatedPaths) {
  Installation inst;
  std::filesystem::create_directories(inst.game() / "WTF");
  FilesBackupRequest req;
  req.createdPaths = {"WTF/Added.lua"};
  auto point = create_files_backup(inst.at(), req);
  ASSERT_TRUE(point);
  inst.write("WTF/Added.lua", "x");
  auto result = restore_wow_backup(inst.at(), point->backupPath);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(inst.exists("WTF/Added.lua"));
  EXPECT_EQ(result->removedFileCount, 1u);
}

TEST(Restore, CountsFilesNotFolders) {
  Installation inst;
  std::filesystem::create_directories(inst.game() / "WTF");
  const auto zip = make_zip(
      inst, "three.zip",
      {{"WTF/", ""}, {"WTF/A/", ""}, {"WTF/A/1.lua", "1"}, {"WTF/2.lua", "2"}, {"WTF/3.lua", "3"}});
  auto result = restore_wow_backup(inst.at(), zip.string());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->restoredFileCount, 3u);
  // Nothing existed that could be lost: the restore point only names what
  // the restore made, so that restoring it removes that again.
  const auto points = files_backups(inst);
  ASSERT_EQ(points.size(), 1u);
  const fs::Path point = inst.backups() / "Files" / points[0];
  EXPECT_EQ(entry_names(point), (std::vector<std::string>{"ondri-backup-metadata.json"}));
  EXPECT_EQ(test::manifest_of(point).createdPaths,
            (std::vector<std::string>{"WTF/2.lua", "WTF/3.lua", "WTF/A/"}));
  auto undo = restore_wow_backup(inst.at(), point.string());
  ASSERT_TRUE(undo) << undo.error().message;
  EXPECT_EQ(undo->removedFileCount, 3u);
  EXPECT_EQ(snapshot_tree(inst.game()), (std::map<std::string, std::string>{{"WTF/", ""}}));
}

// A write that fails while the entries are extracted leaves the
// installation exactly as it was; so does a move into place that fails
// after the first change, which takes back what the restore had changed.
// Its restore point, restored afterwards, changes nothing more.
TEST(Restore, AFailedWriteLeavesWhatItsRestorePointBringsBack) {
  struct Case {
    const char* label;
    std::function<void(fs::Faults&, const Installation&)> inject;
    bool staging;  // true: the failure comes before anything is changed, and says so
    // A change of the installation after the backup, beside the shared ones.
    std::function<void(const Installation&)> prepare = [](const Installation&) {};
    // Files of the installation before the backup, beside the shared ones.
    std::function<void(const Installation&)> setup = [](const Installation&) {};
  };
  auto many = [](const Installation& inst, const std::string& content) {
    for (int i = 0; i < 1200; ++i)
      inst.write("Interface/AddOns/Many/f" + std::to_string(i) + ".lua",
                 content + std::to_string(i));
  };
  const Case cases[] = {
      {"a failed write while extracting",
       [](fs::Faults& f, const Installation& inst) { f.fail_write(inst.game(), true); }, true},
      // A restore that frees more than it writes runs on a full disk; one
      // that grows the tree is refused before anything changes.
      {"a full disk and a restore that grows the tree",
       [](fs::Faults& f, const Installation&) { f.limit_free_space(4096); }, true,
       [](const Installation& inst) {
         std::filesystem::remove(inst.game() / "WTF/Account/ACC/SavedVariables/Big.lua");
       }},
      // Immutable, on a read-only share, held by another program: found
      // before the first change.
      {"a file that cannot be replaced",
       [](fs::Faults& f, const Installation& inst) {
         f.fail_rename(inst.game() / "WTF/Config.wtf");
       },
       true},
      // The check passes (the first match), the move itself fails (the
      // second), after other files were already in place.
      {"a failed move into place",
       [](fs::Faults& f, const Installation& inst) {
         f.fail_nth(fs::faults::Op::rename, inst.game() / "WTF/Config.wtf", false, 2);
       },
       false},
      {"a failed removal of what the backup did not hold",
       [](fs::Faults& f, const Installation& inst) {
         f.fail_nth(fs::faults::Op::rename, inst.game() / "Interface/AddOns/Bar", false, 2);
       },
       false},
      // Enough changed files that several threads move them in: the one
      // that fails takes back the others' moves too.
      {"a failed move into place among many files",
       [](fs::Faults& f, const Installation& inst) {
         f.fail_nth(fs::faults::Op::rename, inst.game() / "Interface/AddOns/Many/f700.lua", false,
                    2);
       },
       false, [&](const Installation& inst) { many(inst, "changed "); },
       [&](const Installation& inst) { many(inst, "as backed up "); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Installation inst;
    build_small_installation(inst);
    inst.write("WTF/Account/ACC/SavedVariables/Big.lua", std::string(64 << 10, 'b'));
    c.setup(inst);
    const auto original = snapshot_tree(inst.game());
    auto entry = create_wow_backup(inst.at(), full_request());
    ASSERT_TRUE(entry);
    inst.write("WTF/Config.wtf", "changed");
    inst.write("WTF/Account/ACC/New.lua", "new");
    inst.write("Interface/AddOns/Bar/Bar.toc", "added later");
    std::filesystem::remove(inst.game() / "WTF/Account/OTHER/SavedVariables/Bar.lua");
    c.prepare(inst);
    const auto before = snapshot_tree(inst.game());
    {
      fs::Faults faults;
      c.inject(faults, inst);
      auto r = restore_wow_backup(inst.at(), entry->backupPath);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, BackupEngineErrorCode::restoreFailed);
      EXPECT_TRUE(r.error().message.starts_with("Restoring backup failed: ")) << r.error().message;
      EXPECT_TRUE(r.error().message.ends_with(
          c.staging ? "nothing was changed"
                    : "everything the restore had changed was put back, so nothing was changed"))
          << r.error().message;
    }
    // The installation stays as it was, without a staging folder.
    (void)original;
    const auto expected = before;
    EXPECT_EQ(snapshot_tree(inst.game()), expected);
    // The restore point, where one was written, holds the files as they were
    // before the restore began: the changed Config.wtf, not the archive's.
    const auto points = files_backups(inst);
    if (c.staging && points.empty()) continue;
    ASSERT_EQ(points.size(), 1u);
    auto undo = restore_wow_backup(inst.at(), (inst.backups() / "Files" / points[0]).string());
    ASSERT_TRUE(undo) << undo.error().message;
    EXPECT_EQ(snapshot_tree(inst.game()), expected);
  }
}

// A restore that replaced many files answers with the game folder as the
// backup holds it and nothing of its own left in it; the files it replaced
// go from a folder of the program's own after the answer, or before it when
// they cannot be moved there. A killed restore's such folder goes with the
// next restore.
TEST(Restore, WhatManyReplacedFilesLeaveGoesFromOutsideTheGameFolder) {
  struct Case {
    const char* label;
    bool moves_fail;  // the replaced files cannot go to the program's folder
  };
  for (const Case c : {Case{"moved out, removed after the answer", false},
                       Case{"removed before the answer", true}}) {
    SCOPED_TRACE(c.label);
    Installation inst;
    build_small_installation(inst);
    for (int i = 0; i < 600; ++i)
      inst.write("Interface/AddOns/Many/f" + std::to_string(i) + ".lua", "as backed up");
    const auto original = snapshot_tree(inst.game());
    auto entry = create_wow_backup(inst.at(), full_request());
    ASSERT_TRUE(entry) << entry.error().message;
    for (int i = 0; i < 600; ++i)
      inst.write("Interface/AddOns/Many/f" + std::to_string(i) + ".lua", "changed");
    inst.write("WTF/Config.wtf", "changed");
    const fs::Path program_folder = *path_rules::installation_storage_dir(
        inst.game_path(), path_rules::StorageKind::importStaging);
    const std::string killed = ".ondri-restore-aside.4194305-0.partial";
    std::filesystem::create_directories(program_folder / killed);
    ondri::testing::write_all(program_folder / killed / "f0-1", "a killed restore's");
    {
      fs::Faults faults;
      if (c.moves_fail) faults.fail_rename(program_folder, true);
      auto r = restore_wow_backup(inst.at(), entry->backupPath);
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(snapshot_tree(inst.game()), original);
      restore::wait_for_later_removals();
    }
    EXPECT_EQ(snapshot_tree(program_folder), (std::map<std::string, std::string>{}));
    // The settings the restore replaced are in its restore point.
    ASSERT_EQ(files_backups(inst).size(), 1u);
  }
}

}  // namespace
}  // namespace ondri::backup_engine
