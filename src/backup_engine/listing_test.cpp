/*
 * Runs the listing, deletion and folder opening against archives written into a temporary
 * installation. Most tests build zips with put_zip and compare what comes back with the entries
 * they wrote; the last takes real restore points through create_files_backup. Deletion is checked
 * on the disk as well as in the answer. The file manager is replaced by a fake, and the bind mount
 * case runs only where the system allows one.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backup_engine/backup_engine.hpp"
#include "backup_engine/test_support.hpp"
#include "platform/fake_platform.hpp"

namespace ondri::backup_engine {
namespace {

using test::Installation;

// Writes a finished zip, making its parent folders first. A name ending in '/' becomes a folder
// entry and its content is ignored; names must not be empty, since back() is called on them.
fs::Path put_zip(const fs::Path& path,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
  std::filesystem::create_directories(path.parent_path());
  auto w = zip::Writer::create(path);
  EXPECT_TRUE(w);
  for (const auto& [n, d] : entries)
    EXPECT_TRUE(n.back() == '/' ? w->add_directory(n) : w->add_bytes(n, d));
  EXPECT_TRUE(w->finish());
  return path;
}

TEST(Listing, MissingFolderListsNothingAndCreatesNothing) {
  Installation inst;
  auto list = list_wow_backups(inst.at());
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  // Looking up the backups folder must not leave a trace: even its topmost parent is still absent.
  EXPECT_FALSE(std::filesystem::exists(inst.dir.path() / "program"));
}

TEST(Listing, SummarisesEveryArchive) {
  Installation inst;
  const fs::Path b = inst.backups();
  // One archive for every tally: two spellings of ".lua", a character under two accounts, two
  // settings files, a folder entry and a manifest.
  put_zip(
      b / "Files/ondri-backup-1700000000-files.zip",
      {{"WTF/Account/ACC/SavedVariables/Foo.lua", "x"},
       {"WTF/Account/ACC/Realm/Char/SavedVariables/Bar.lua", "x"},
       {"WTF/Account/ACC/Realm/Char/bindings-cache.wtf", "x"},
       {"WTF/Config.wtf", "x"},
       {"WTF/Account/ACC2/Realm/Char/SavedVariables/Foo.LUA", "x"},
       {"WTF/Account/ACC2/", ""},
       {"ondri-backup-metadata.json",
        R"({"formatVersion":1,"createdAtUnix":5,"includes":["WTF"],"reason":"Before importing x","filesOnly":true})"}});
  put_zip(b / "Full/ondri-backup-1700000000-full.zip", {{"WTF/a.lua", "x"}});
  put_zip(b / "Full/ondri-backup-1700000100-full.zip", {{"WTF/a.lua", "x"}});
  // The extension is matched whatever its case, so this one must be listed.
  put_zip(b / "Account/MYACCOUNT/backup.ZIP", {{"WTF/a.lua", "x"}});
  // Ends in ".part", so it must not appear in the list; the corrupt one below does end in ".zip"
  // and must.
  inst.dir.write("program/Backups/" + b.filename().string() + "/Full/partial.zip.part", "x");
  inst.dir.write("program/Backups/" + b.filename().string() + "/Full/corrupt.zip", "not a zip");

  auto list = list_wow_backups(inst.at());
  ASSERT_TRUE(list) << list.error().message;
  std::vector<std::string> names;
  for (const auto& s : *list) names.push_back(s.fileName);
  // Descending by name, which also orders the folders: "Full", "Files", "Account". In "Full",
  // "ondri" sorts before "corrupt".
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Full/ondri-backup-1700000100-full.zip",
                       "Full/ondri-backup-1700000000-full.zip", "Full/corrupt.zip",
                       "Files/ondri-backup-1700000000-files.zip", "Account/MYACCOUNT/backup.ZIP"}));
  const auto& files = (*list)[3];
  // Foo.lua and Foo.LUA give the same name once the ending is cut, so Foo appears once.
  EXPECT_EQ(files.addons, (std::vector<std::string>{"Bar", "Foo"}));
  // bindings-cache.wtf and Config.wtf.
  EXPECT_EQ(files.gameSettingsFileCount, 2u);
  EXPECT_EQ(files.characterCount, 1u);  // Realm/Char under two accounts counts once
  // Seven entries less the folder entry and the manifest.
  EXPECT_EQ(files.fileCount, 5u);
  EXPECT_EQ(files.reason, "Before importing x");
  EXPECT_TRUE(files.restoresFiles);
  EXPECT_EQ(files.includes, (std::vector<std::string>{"WTF"}));
  EXPECT_TRUE(files.createdAtUnix.has_value());
  EXPECT_EQ(files.backupPath, (b / "Files/ondri-backup-1700000000-files.zip").string());

  const auto& corrupt = (*list)[2];
  EXPECT_EQ(corrupt.fileCount, 0u);
  EXPECT_TRUE(corrupt.includes.empty());
  EXPECT_FALSE(corrupt.reason.has_value());
  // The size comes from the file, not from the zip, so it is known even here: "not a zip" is 9
  // bytes.
  EXPECT_EQ(corrupt.sizeBytes, 9u);
}

TEST(Listing, AManifestNestedTooDeepIsAnInvalidManifestNotACrash) {
  Installation inst;
  // 600,000 bytes is well below the manifest's read limit, so it is the JSON parser's depth limit
  // that has to refuse it.
  const std::string deep = std::string(300'000, '[') + std::string(300'000, ']');
  const auto archive = put_zip(inst.backups() / "Full/ondri-backup-1700000000-full.zip",
                               {{"WTF/a.lua", "x"}, {"ondri-backup-metadata.json", deep}});
  // Repeated brackets compress to almost nothing, so a small archive can carry such a manifest.
  EXPECT_LT(std::filesystem::file_size(archive), 2000u);
  auto list = list_wow_backups(inst.at());
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  // The listing passes over the bad manifest and still counts the other entry, while the restore
  // below refuses the archive.
  EXPECT_EQ((*list)[0].fileCount, 1u);
  EXPECT_TRUE((*list)[0].includes.empty());
  auto restored = restore_wow_backup(inst.at(), archive.string());
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message,
            "Backup archive is invalid: JSON nesting deeper than 512 levels");
}

TEST(Deletion, OnlyInsideTheBackupsFolder) {
  Installation inst;
  const fs::Path b = inst.backups();
  const auto a = put_zip(b / "Full/one.zip", {{"WTF/a", "x"}});
  const auto c = put_zip(b / "Full/two.zip", {{"WTF/a", "x"}});
  const auto outside = put_zip(inst.dir.path() / "outside.zip", {{"WTF/a", "x"}});

  // A real, readable archive, so the place it lies in is the only ground for refusal.
  auto refused = delete_wow_backup(inst.at(), outside.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Backup archive is invalid: Backup archive path is outside the installation backup "
            "directory.");
  EXPECT_TRUE(std::filesystem::exists(outside));

  auto missing = delete_wow_backup(inst.at(), (b / "Full/none.zip").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, BackupEngineErrorCode::backupArchiveMissing);

  // The text goes through "..", but the path resolves to one inside the folder; the answer gives
  // the resolved form.
  auto dotted = delete_wow_backup(inst.at(), (b / "Full/../Full/one.zip").string());
  ASSERT_TRUE(dotted) << dotted.error().message;
  EXPECT_EQ(dotted->backupPath, std::filesystem::canonical(b / "Full").string() + "/one.zip");
  EXPECT_FALSE(std::filesystem::exists(a));

  // The link itself lies outside the backups folder. What counts is where it leads, so the
  // deletion goes through.
  std::filesystem::create_directory_symlink(b, inst.dir.path() / "link");
  auto linked = delete_wow_backup(inst.at(), (inst.dir.path() / "link/Full/two.zip").string());
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_FALSE(std::filesystem::exists(c));
}

TEST(BackupsFolder, CreatedAndShown) {
  Installation inst;
  platform::FakePlatform fake;
  // Stands in for the platform while in scope, so no real file manager opens and the call can be
  // counted.
  platform::ScopedPlatform use(fake);
  auto r = open_wow_backups_folder(inst.at());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(std::filesystem::is_directory(inst.backups()));
  EXPECT_EQ(r->folderPath, std::filesystem::canonical(inst.backups()).string());
  EXPECT_EQ(fake.opened_folders().size(), 1u);
}

// A bind mount of a folder, undone when it goes; none where the system
// refuses one (no privilege).
struct BindMount {
  fs::Path to;
  bool made = false;
  int error = 0;
  BindMount(const fs::Path& from, fs::Path at) : to(std::move(at)) {
    // A mount needs an existing folder to go on.
    std::filesystem::create_directories(to);
    made = ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
    // Kept at once, since later calls may overwrite errno; the test gives it as the reason for its
    // skip.
    if (!made) error = errno;
  }
  ~BindMount() {
    // MNT_DETACH takes the mount out of the tree even while something below it is still in use.
    if (made) ::umount2(to.c_str(), MNT_DETACH);
  }
};

// Restore points belong to the installation: a point taken through one path
// to the game folder is listed through every other (a trailing separator,
// "." and "..", a linked parent, a bind mount), and a folder whose path
// differs only in case, another installation, lists none of them.
TEST(Listing, EveryPathToOneInstallationListsItsPointsAndACaseTwinNone) {
  Installation inst;
  inst.write("WTF/Config.wtf", "c");
  // The path "WTF/Account/../.." below resolves only if both folders exist.
  std::filesystem::create_directories(inst.game() / "WTF/Account");
  std::filesystem::create_directory_symlink(inst.dir.path(), inst.dir.path() / "linked");
  std::filesystem::create_directories(inst.dir.path() / "GAME/WTF");
  // Declared after inst and so destroyed before it: the mount is gone before the installation it
  // shows.
  BindMount bound(inst.game(), inst.dir.path() / "bound");
  std::vector<std::string> paths = {
      inst.game_path(),
      inst.game_path() + "/",
      (inst.dir.path() / "./game").string(),
      (inst.game() / "WTF/Account/../..").string(),
      (inst.dir.path() / "linked/game").string(),
  };
  if (bound.made) paths.push_back(bound.to.string());
  // Every path takes a point and every path then looks for it: five paths make 25 listings, six
  // with the bind mount 36.
  for (const auto& taken_through : paths) {
    auto point = on_installation(taken_through, [](const auto& at) {
      return create_files_backup(at, FilesBackupRequest{{"WTF/Config.wtf"}, {}, {}});
    });
    ASSERT_TRUE(point) << taken_through << ": " << point.error().message;
    for (const auto& listed_through : paths) {
      auto list =
          on_installation(listed_through, [](const auto& at) { return list_wow_backups(at); });
      ASSERT_TRUE(list) << listed_through;
      std::vector<std::string> paths_listed;
      for (const auto& s : *list) paths_listed.push_back(s.backupPath);
      EXPECT_NE(std::ranges::find(paths_listed, point->backupPath), paths_listed.end())
          << "taken through " << taken_through << ", listed through " << listed_through;
    }
    // "GAME" is a folder of its own beside "game", so its list must stay empty after each point
    // taken.
    auto twin = list_wow_backups(check_installation((inst.dir.path() / "GAME").string()).value());
    ASSERT_TRUE(twin);
    EXPECT_TRUE(twin->empty()) << taken_through;
  }
  // Skipped only at the end, so the other paths have been checked by then; the report still shows
  // that the mount was not.
  if (!bound.made) GTEST_SKIP() << "no bind mount here: " << std::strerror(bound.error);
}

}  // namespace
}  // namespace ondri::backup_engine
