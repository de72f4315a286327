/*
 * Runs whole backups against a temporary installation and compares the archives, manifests, error
 * answers and leftover files with exact expectations. A test writes game files through
 * Installation, passes its checked path and a request to the backup calls, then reads the zip back
 * with entry_names and manifest_of. Several tests take more than one backup from the same
 * installation, so files, links and archives made in an earlier step are still there in the later
 * ones. Faults, cancel flags and progress counters are handed in from outside, which lets a test
 * stop a backup at a chosen point.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backup_engine/backup_engine.hpp"
#include "backup_engine/test_support.hpp"

namespace ondri::backup_engine {
namespace {

using test::entry_names;
using test::Installation;
using test::manifest_of;

// The interface flag defaults to true, so a bare scope asks for the Interface folder as well. A
// name left out stays an empty optional, which is how the tests express that nothing was selected.
BackupRequest scoped(BackupScope scope, bool interface = true,
                     std::optional<std::string> account = {}, std::optional<std::string> realm = {},
                     std::optional<std::string> character = {}) {
  BackupRequest r;
  r.scope = scope;
  r.includeInterface = interface;
  r.accountName = std::move(account);
  r.realmName = std::move(realm);
  r.characterName = std::move(character);
  return r;
}

TEST(ScopedBackup, AccountBackupLayout) {
  Installation inst;
  inst.write("WTF/Account/MYACCOUNT/SavedVariables/A.lua", "a");
  inst.write("WTF/Account/MYACCOUNT/SavedVariables/A.lua.bak", "old");
  inst.write("WTF/Account/OTHER/SavedVariables/B.lua", "b");
  inst.write("Interface/AddOns/Foo/Foo.toc", "## Title: Foo");
  // The spaces around the name are deliberate: the entries, the included path and the destination
  // folder below all carry plain MYACCOUNT, so the name must be trimmed before a path is built
  // from it.
  auto entry = create_wow_backup(inst.at(), scoped(BackupScope::account, false, " MYACCOUNT "));
  ASSERT_TRUE(entry) << entry.error().message;
  // The list is exact, so it also proves absences: the .bak copy, the OTHER account and the
  // Interface folder are left out. The parents WTF/ and WTF/Account/ get no entries of their own,
  // and the metadata file comes last.
  EXPECT_EQ(entry_names(entry->backupPath),
            (std::vector<std::string>{
                "WTF/Account/MYACCOUNT/", "WTF/Account/MYACCOUNT/SavedVariables/",
                "WTF/Account/MYACCOUNT/SavedVariables/A.lua", "ondri-backup-metadata.json"}));
  EXPECT_EQ(fs::Path(entry->backupPath).parent_path(), inst.backups() / "Account" / "MYACCOUNT");
  EXPECT_EQ(entry->includedPaths, (std::vector<std::string>{"WTF/Account/MYACCOUNT"}));
  EXPECT_EQ(entry->fileName, "ondri-backup-" + entry->createdAtUnix + "-account.zip");
  // The entry carries the creation time as text and the manifest carries it as a number. Both must
  // be the same moment, and the file name above repeats it.
  EXPECT_EQ(manifest_of(entry->backupPath).createdAtUnix, std::stoull(entry->createdAtUnix));
  // A second opinion from the system's unzip, whose test mode exits with 0 only when the archive
  // reads back without errors. The single quotes keep the path one shell word.
  EXPECT_EQ(test::run_quiet("unzip -tq '" + entry->backupPath + "'"), 0);

  auto with_interface =
      create_wow_backup(inst.at(), scoped(BackupScope::account, true, "MYACCOUNT"));
  ASSERT_TRUE(with_interface);
  auto names = entry_names(with_interface->backupPath);
  EXPECT_EQ(names.front(), "Interface/");
  EXPECT_EQ(with_interface->includedPaths,
            (std::vector<std::string>{"Interface", "WTF/Account/MYACCOUNT"}));
}

// The fixed folders are written in lower case here, and the backup has to find them and report
// them with the spelling on disk.
TEST(ScopedBackup, GameFolderNamesAreFoundWhateverTheirCase) {
  Installation inst;
  inst.write("interface/AddOns/Foo/Foo.toc", "t");
  inst.write("wtf/account/ACC/SavedVariables/A.lua", "a");
  struct Case {
    BackupRequest request;
    std::vector<std::string> includes;
  };
  // The includes are in archive order, Interface before the settings, because the loop takes the
  // first one as the archive's first entry: "interface" must give "interface/".
  const Case cases[] = {
      {scoped(BackupScope::full), {"interface", "wtf"}},
      {scoped(BackupScope::account, true, "ACC"), {"interface", "wtf/account/ACC"}},
      {scoped(BackupScope::account, false, "ACC"), {"wtf/account/ACC"}},
  };
  for (const auto& c : cases) {
    auto entry = create_wow_backup(inst.at(), c.request);
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(entry->includedPaths, c.includes);
    EXPECT_EQ(entry_names(entry->backupPath).front(), c.includes.front() + "/");
  }
  // A name the user chose is not a fixed name: its letter case counts.
  auto other = create_wow_backup(inst.at(), scoped(BackupScope::account, false, "acc"));
  ASSERT_FALSE(other);
  // The message spells the fixed folders as WTF/Account although the disk has wtf/account, and it
  // keeps the selected name exactly as given.
  EXPECT_EQ(other.error().message, "Missing required directory for backup in installation: " +
                                       (inst.game() / "WTF/Account/acc").string());
}

// Siblings are compared by name bytes, so B, F and Z sort before a lower-case a. A folder's
// contents follow it at once: Foo comes before Foo.lua because it is a prefix of it. Sorting by
// full path would give another order, since '.' (0x2E) is below '/' (0x2F) and WTF/Foo.lua would
// then precede WTF/Foo/f.lua.
TEST(ScopedBackup, FolderOrderIsByNameBytes) {
  Installation inst;
  for (const char* f : {"B.lua", "a.lua", "Foo.lua", "Zed/z.lua", "Foo/f.lua"})
    inst.write(std::string("WTF/") + f, f);
  auto entry = create_wow_backup(inst.at(), scoped(BackupScope::wtf, true));
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(entry_names(entry->backupPath),
            (std::vector<std::string>{"WTF/", "WTF/B.lua", "WTF/Foo/", "WTF/Foo/f.lua",
                                      "WTF/Foo.lua", "WTF/Zed/", "WTF/Zed/z.lua", "WTF/a.lua",
                                      "ondri-backup-metadata.json"}));
  EXPECT_EQ(entry->includedPaths,
            (std::vector<std::string>{"WTF"}));  // the interface is ignored for wtf
}

// Many sibling folders are walked side by side; the archive keeps the
// order of one walk, and a link back into an ancestor deep in one of them
// still ends the backup.
TEST(ScopedBackup, ManyFoldersKeepTheOrderOfOneWalk) {
  Installation inst;
  // The expected list is filled in the same loop that writes the files, in the order of a single
  // depth-first walk. Single-digit names keep creation order and byte order the same.
  std::vector<std::string> expected{"WTF/"};
  for (int f = 0; f < 9; ++f) {
    const std::string folder = fmt::format("WTF/F{}", f);
    expected.push_back(folder + "/");
    for (int d = 0; d < 5; ++d) {
      const std::string sub = fmt::format("{}/D{}", folder, d);
      expected.push_back(sub + "/");
      inst.write(sub + "/x.lua", sub);
      expected.push_back(sub + "/x.lua");
    }
    // This file sits between two folders in the result: F0 sorts before F0.lua, and F0.lua before
    // F1. It shows when results of folders walked side by side are joined in the wrong place.
    inst.write(folder + ".lua", folder);
    expected.push_back(folder + ".lua");
  }
  expected.push_back("ondri-backup-metadata.json");
  auto progress = std::make_shared<BackupProgress>();
  auto entry = create_wow_backup(inst.at(), scoped(BackupScope::wtf), nullptr, progress);
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(entry_names(entry->backupPath), expected);
  // Each file holds its own path without the extension. "WTF/F0/D0" is 9 bytes, five times per
  // folder, and "WTF/F0" is 6, so a folder holds 51 bytes and nine folders hold 459.
  EXPECT_EQ(progress->total.load(), 9u * (5u * 9u + 6u));

  // The link is made only after the successful backup, since it would make that one fail too. It
  // sits two folders down and points at the root of the walk.
  std::filesystem::create_directory_symlink(inst.game() / "WTF", inst.game() / "WTF/F7/D3/Loop");
  auto loop = create_wow_backup(inst.at(), scoped(BackupScope::wtf));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().code, BackupEngineErrorCode::backupFailed);
  EXPECT_NE(loop.error().message.find("lead back into their own folder"), std::string::npos)
      << loop.error().message;
}

TEST(ScopedBackup, RequestFaultsLeaveNothing) {
  Installation inst;
  inst.write("WTF/Config.wtf", "x");
  struct Case {
    BackupRequest request;
    BackupEngineErrorCode code;
    std::string message;
  };
  const auto game = inst.at();
  // The first four requests fail on their own contents, a name of three spaces counting as no
  // name. The last two are well formed but ask for folders that were not created; their messages
  // name the full path.
  const Case cases[] = {
      {scoped(BackupScope::account, false), BackupEngineErrorCode::backupFailed,
       "Creating backup failed: Account backup requires a selected account name."},
      {scoped(BackupScope::realm, false, "A"), BackupEngineErrorCode::backupFailed,
       "Creating backup failed: Realm backup requires a selected realm name."},
      {scoped(BackupScope::character, false, "A", "R", "   "), BackupEngineErrorCode::backupFailed,
       "Creating backup failed: Character backup requires a selected character name."},
      {scoped(BackupScope::files, false), BackupEngineErrorCode::backupFailed,
       "Creating backup failed: A file-level backup has no folder sources."},
      {scoped(BackupScope::full, true), BackupEngineErrorCode::missingSourceDirectory,
       "Missing required directory for backup in installation: " +
           (inst.game() / "Interface").string()},
      {scoped(BackupScope::account, false, "NOPE"), BackupEngineErrorCode::missingSourceDirectory,
       "Missing required directory for backup in installation: " +
           (inst.game() / "WTF/Account/NOPE").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = create_wow_backup(game, c.request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
  // The installation path itself names no folder here, and the answer is the path error rather
  // than a missing source directory.
  auto bad = on_installation((inst.game() / "missing").string(), [](const auto& at) {
    return create_wow_backup(at, scoped(BackupScope::wtf));
  });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, BackupEngineErrorCode::invalidInstallationPath);
  // Backups are stored below "program", so its absence shows that none of the refused requests
  // created even an empty destination folder.
  EXPECT_FALSE(std::filesystem::exists(inst.dir.path() / "program"));
}

TEST(ScopedBackup, ProgressAndExclusions) {
  Installation inst;
  inst.write("WTF/a.lua", std::string(100000, 'a'));
  // The upper-case extension checks that backup copies are recognised whatever their letter case.
  // Its 5000 bytes must not show up in the progress total: 100000 + 5 = 100005.
  inst.write("WTF/Cache.BAK", std::string(5000, 'b'));
  inst.write("Interface/AddOns/X/X.lua", "12345");
  auto progress = std::make_shared<BackupProgress>();
  auto entry = create_wow_backup(inst.at(), scoped(BackupScope::full), nullptr, progress);
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(progress->total.load(), 100005u);
  EXPECT_EQ(progress->processed.load(), 100005u);
  // Total and processed count source bytes, while output counts archive bytes and must end at the
  // size of the finished file.
  EXPECT_EQ(progress->output.load(), entry->sizeBytes);
  EXPECT_EQ(entry->sizeBytes, std::filesystem::file_size(entry->backupPath));
  EXPECT_EQ(fs::Path(entry->backupPath).parent_path(), inst.backups() / "Full");
}

TEST(ScopedBackup, CancelledOrFailedBackupLeavesNoArchive) {
  Installation inst;
  inst.write("WTF/a.lua", "a");
  inst.write("Interface/AddOns/X/X.lua", "x");
  // The flag is set before the call, so the outcome does not depend on timing.
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  auto r = create_wow_backup(inst.at(), scoped(BackupScope::full), cancel, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, BackupEngineErrorCode::backupCancelled);
  EXPECT_EQ(r.error().message, "Backup was stopped by user.");
  EXPECT_FALSE(std::filesystem::exists(inst.dir.path() / "program"));

  {
    // Files are read while the walk goes on, but a walk that fails leaves
    // no folder and no file, as one that measures first would.
    fs::ScopedFaults unlisted;
    unlisted.fail_read(inst.game() / "WTF");
    auto r2 = create_wow_backup(inst.at(), scoped(BackupScope::full));
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().code, BackupEngineErrorCode::backupFailed);
    EXPECT_FALSE(std::filesystem::exists(inst.dir.path() / "program"));
  }

  fs::ScopedFaults faults;
  // Now the folder can be listed and only reading a file fails. The check below is therefore
  // looser: the Full folder may exist, but nothing may remain in it.
  faults.fail_read(inst.game() / "WTF/a.lua");
  auto failed = create_wow_backup(inst.at(), scoped(BackupScope::full));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, BackupEngineErrorCode::backupFailed);
  EXPECT_TRUE(failed.error().message.starts_with("Creating backup failed: "))
      << failed.error().message;
  EXPECT_TRUE(test::snapshot_tree(inst.backups() / "Full").empty());
}

// A writer killed half-way leaves only a partial file, which no listing
// shows and the installation's next backup removes.
TEST(ScopedBackup, ArchivesAppearOnlyWholeUnderTheirFinalName) {
  Installation inst;
  inst.write("WTF/a.lua", "a");
  // The child exits at once and is waited for, which yields a process id that has just ended. It
  // leaves with _exit so that it runs no exit handlers and does not flush output buffers copied
  // from the test process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // A partial file's name carries its writer's process id: with id 4321 the suffix is
  // ".4321-0.partial". The second suffix uses this test's own id, so its writer counts as still
  // running.
  const std::string dead = "." + std::to_string(child) + "-0.partial";
  const std::string live = "." + std::to_string(::getpid()) + "-999.partial";
  inst.dir.write("program/Backups/" + inst.backups().filename().string() +
                     "/Full/ondri-backup-1-full.zip" + dead,
                 "PK\3\4 half");
  inst.dir.write("program/Backups/" + inst.backups().filename().string() +
                     "/Account/A/ondri-backup-2-account.zip" + live,
                 "PK\3\4 being written");
  auto listed = list_wow_backups(inst.at());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());

  // This backup goes to Files while the dead partial lies in Full and the live one under Account,
  // so the cleanup must search the installation's other backup folders too and still spare the
  // running writer.
  auto entry = create_files_backup(inst.at(), FilesBackupRequest{{"WTF/a.lua"}, {}, {}});
  ASSERT_TRUE(entry) << entry.error().message;
  auto names = test::snapshot_tree(inst.backups());
  EXPECT_FALSE(names.contains("Full/ondri-backup-1-full.zip" + dead));
  EXPECT_TRUE(names.contains("Account/A/ondri-backup-2-account.zip" + live));
  EXPECT_TRUE(names.contains("Files/" + entry->fileName));

  // Failing to publish leaves neither the archive nor its partial file.
  fs::ScopedFaults faults;
  // The archive gets its final name by a rename, so a fault there strikes at the last step, when
  // the content has already been written.
  faults.fail_rename(inst.backups() / "WTF", true);
  auto failed = create_wow_backup(inst.at(), scoped(BackupScope::wtf));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, BackupEngineErrorCode::backupFailed);
  EXPECT_TRUE(test::snapshot_tree(inst.backups() / "WTF").empty());
}

TEST(ScopedBackup, LinksAreFollowedAndLoopsEnd) {
  Installation inst;
  inst.write("WTF/a.lua", "a");
  inst.write("elsewhere/shared.lua", "s");
  // The files behind the link are stored under the link's own path, WTF/Linked, as if they lay
  // there.
  std::filesystem::create_directory_symlink(inst.game() / "elsewhere", inst.game() / "WTF/Linked");
  auto entry = create_wow_backup(inst.at(), scoped(BackupScope::wtf));
  ASSERT_TRUE(entry) << entry.error().message;
  auto names = entry_names(entry->backupPath);
  EXPECT_NE(std::find(names.begin(), names.end(), "WTF/Linked/shared.lua"), names.end());

  // This link leads back to the folder being walked, which must end in an error instead of an
  // endless walk.
  std::filesystem::create_directory_symlink(inst.game() / "WTF", inst.game() / "WTF/Loop");
  auto loop = create_wow_backup(inst.at(), scoped(BackupScope::wtf));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().code, BackupEngineErrorCode::backupFailed);
}

TEST(FilesBackup, SavesListedFilesAndRecordsCreatedPaths) {
  Installation inst;
  inst.write("WTF/Config.wtf", "cfg");
  inst.write("WTF/Account/ACC/SavedVariables/Foo.lua", "foo");
  FilesBackupRequest req;
  // The first and third spellings name the same file and must give one entry. A listed file that
  // is missing and a path that is a folder are passed over without an error.
  req.files = {"WTF\\Account\\ACC\\SavedVariables\\Foo.lua", "WTF/Config.wtf",
               "./WTF/Account/ACC/SavedVariables/Foo.lua", "WTF/Missing.lua", "WTF/Account"};
  req.createdPaths = {"WTF/Account/ACC/Realm/New/bindings-cache.wtf", "WTF/Config.wtf"};
  req.reason = "Before importing x.ondri";
  auto progress = std::make_shared<BackupProgress>();
  auto entry = create_files_backup(inst.at(), req, nullptr, progress);
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(entry_names(entry->backupPath),
            (std::vector<std::string>{"WTF/Account/ACC/SavedVariables/Foo.lua", "WTF/Config.wtf",
                                      "ondri-backup-metadata.json"}));
  const auto m = manifest_of(entry->backupPath);
  EXPECT_TRUE(m.filesOnly);
  EXPECT_EQ(m.reason, "Before importing x.ondri");
  EXPECT_EQ(m.createdPaths, (std::vector<std::string>{
                                "WTF/Account/ACC/Realm/New/bindings-cache.wtf", "WTF/Config.wtf"}));
  // The includes are settings folders, not direct parents: Foo.lua adds no SavedVariables folder.
  // A path that is only due to be created counts as well, which brings in Realm/New.
  EXPECT_EQ(m.includes,
            (std::vector<std::string>{"WTF", "WTF/Account/ACC", "WTF/Account/ACC/Realm/New"}));
  EXPECT_EQ(fs::Path(entry->backupPath).parent_path(), inst.backups() / "Files");
  // Two files of three bytes each, so the file listed twice is counted once.
  EXPECT_EQ(progress->total.load(), 6u);
  EXPECT_EQ(progress->output.load(), entry->sizeBytes);

  // An empty request is valid and gives an archive that holds only the metadata.
  auto second = create_files_backup(inst.at(), {});
  ASSERT_TRUE(second);
  EXPECT_EQ(entry_names(second->backupPath),
            (std::vector<std::string>{"ondri-backup-metadata.json"}));

  // One path climbs out of the game folder, one is absolute and one stays inside but under Fonts.
  // Each refuses the whole request, unlike a missing file.
  for (const char* bad : {"../WTF/Config.wtf", "/WTF/Config.wtf", "Fonts/x.ttf"}) {
    FilesBackupRequest r;
    r.files = {bad};
    auto refused = create_files_backup(inst.at(), r);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().code, BackupEngineErrorCode::invalidBackupArchive);
  }

  auto cancel = std::make_shared<std::atomic<bool>>(true);
  // Earlier steps left archives in this folder, so the test compares it before and after instead
  // of expecting it to be empty.
  const auto before = test::snapshot_tree(inst.backups() / "Files");
  auto stopped = create_files_backup(inst.at(), req, cancel, nullptr);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, BackupEngineErrorCode::backupCancelled);
  EXPECT_EQ(test::snapshot_tree(inst.backups() / "Files"), before);
}

TEST(AutomaticBackup, RunsEitherForm) {
  Installation inst;
  inst.write("WTF/Config.wtf", "cfg");
  // Which member is filled decides the kind of backup, and the file name's ending shows which one
  // ran. The second run also passes no progress object, which must be accepted.
  AutomaticBackup files;
  files.files = FilesBackupRequest{{"WTF/Config.wtf"}, {}, "Before importing a UI"};
  auto a = run_automatic_backup(files, inst.at(), nullptr, std::make_shared<BackupProgress>());
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->fileName.ends_with("-files.zip"));
  AutomaticBackup whole;
  whole.scoped = scoped(BackupScope::wtf);
  auto b = run_automatic_backup(whole, inst.at(), nullptr, nullptr);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->fileName.ends_with("-wtf.zip"));
}

}  // namespace
}  // namespace ondri::backup_engine
