// What another program does to the game folder while a restore runs, made
// certain by the file-system facade's step hook (no sleeps): a folder swapped
// for a link between the restore's check and its change is refused, never
// written or deleted through, and what the restore had already changed is
// taken back. Also the links, names and full disks a restore meets before
// its first change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>

#include "backup_engine/backup_engine.hpp"
#include "backup_engine/test_support.hpp"
#include "path_rules/storage.hpp"

namespace ondri::backup_engine {
namespace restore_race {

using test::Installation;
using test::snapshot_tree;

using Entries = std::vector<std::pair<std::string, std::string>>;

fs::Path write_zip(const Installation& inst, const std::string& name, const Entries& entries) {
  const fs::Path path = inst.dir.path() / name;
  auto w = zip::Writer::create(path, {.exclusive = false});
  EXPECT_TRUE(w);
  for (const auto& [n, data] : entries) EXPECT_TRUE(w->add_bytes(n, data));
  EXPECT_TRUE(w->finish());
  return path;
}

void build(const Installation& inst) {
  inst.write("Interface/AddOns/Foo/Foo.toc", "## Title: Foo\n");
  inst.write("WTF/Config.wtf", "SET a 1\n");
  inst.write("WTF/Account/ACC/SavedVariables/Foo.lua", "Foo = {}\n");
  inst.write("WTF/Account/ACC/SavedVariables/Bar.lua", "Bar = {}\n");
  inst.write("WTF/Account/ACC/Realm/Char/bindings-cache.wtf", "bind\n");
}

bool is_at_or_below(const fs::Path& p, const fs::Path& dir) {
  auto pi = p.begin();
  for (auto di = dir.begin(); di != dir.end(); ++di, ++pi)
    if (pi == p.end() || *pi != *di) return false;
  return true;
}

std::vector<fs::Path> restore_points(const Installation& inst) {
  std::vector<fs::Path> out;
  for (const auto& [rel, _] : snapshot_tree(inst.backups() / "Files"))
    out.push_back(inst.backups() / "Files" / rel);
  return out;
}

// The folder `victim` (below the game folder) is moved out and replaced by a
// link to `outside`, at the `at`-th time the facade steps into it or below.
// The restore stages on a thread of its own while it checks, so the hook is
// called from both.
struct Swap {
  fs::Path victim;
  fs::Path outside;
  int at = 1;
  std::mutex mutex;
  int seen = 0;
  bool done = false;
  void operator()(const fs::Path& p) {
    std::lock_guard hold(mutex);
    if (done || !is_at_or_below(p.lexically_normal(), victim)) return;
    if (++seen < at) return;
    done = true;
    std::filesystem::rename(victim, outside.parent_path() / "moved-away");
    ASSERT_EQ(::symlink(outside.c_str(), victim.c_str()), 0);
  }
};

TEST(RestoreRace, AFolderSwappedForALinkIsNeverWrittenThrough) {
  struct Case {
    const char* label;
    bool file_level;  // a restore point (as a rollback restores) or a full backup
    const char* victim;
    int at;                    // the step into the victim at which it is swapped
    bool before_first_change;  // the swap comes while the restore still checks
  };
  const Case cases[] = {
      {"a full restore, swapped as it checks", false, "WTF/Account/ACC/SavedVariables", 1, true},
      {"a full restore, swapped as it moves in", false, "WTF/Account/ACC/SavedVariables", 2, false},
      {"a restore point, swapped as it moves in", true, "WTF/Account/ACC/SavedVariables", 2, false},
      {"a restore point, a parent swapped", true, "WTF/Account/ACC", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Installation inst;
    build(inst);
    fs::Path archive;
    if (c.file_level) {
      FilesBackupRequest req;
      req.files = {"WTF/Config.wtf", "WTF/Account/ACC/SavedVariables/Foo.lua",
                   "WTF/Account/ACC/SavedVariables/Bar.lua"};
      auto point = create_files_backup(inst.at(), req);
      ASSERT_TRUE(point) << point.error().message;
      archive = point->backupPath;
    } else {
      auto entry = create_wow_backup(inst.at(), BackupRequest{});
      ASSERT_TRUE(entry) << entry.error().message;
      archive = entry->backupPath;
    }
    inst.write("WTF/Config.wtf", "changed");
    inst.write("WTF/Account/ACC/SavedVariables/Foo.lua", "Foo = {changed}");
    inst.write("WTF/Account/ACC/SavedVariables/Bar.lua", "Bar = {changed}");

    ondri::testing::TempDir elsewhere;
    const fs::Path outside = elsewhere.path() / "outside";
    std::filesystem::create_directories(outside);
    ondri::testing::write_all(outside / "Foo.lua", "precious");
    const auto outside_before = snapshot_tree(outside);
    Swap swap{inst.game() / c.victim, outside, c.at};

    fs::Faults faults;
    faults.before_step([&](const fs::Path& p) { swap(p); });
    auto r = restore_wow_backup(inst.at(), archive.string());
    faults.clear();
    ASSERT_TRUE(swap.done);
    ASSERT_FALSE(r) << "the restore went through the link";
    EXPECT_EQ(r.error().code, BackupEngineErrorCode::restoreFailed);
    const std::string& m = r.error().message;
    EXPECT_NE(m.find((inst.game() / c.victim).string()), std::string::npos) << m;
    EXPECT_NE(m.find("a restore never writes or deletes through one"), std::string::npos) << m;
    EXPECT_TRUE(m.ends_with("nothing was changed") || m.find("restore \"") != std::string::npos)
        << m;
    EXPECT_EQ(snapshot_tree(outside), outside_before);
    // What lies beside the swapped folder is as it was before the restore.
    EXPECT_EQ(inst.read("WTF/Config.wtf"), "changed");
    for (const auto& e : std::filesystem::directory_iterator(inst.game()))
      EXPECT_FALSE(e.path().filename().string().starts_with(".ondri-restore") &&
                   m.ends_with("nothing was changed"))
          << e.path();
  }
}

// A link to a folder inside the installation itself (as a clone writes
// through one) stands for that folder: the restore writes into the folder,
// found once, and leaves the link as it is.
// Something made under the name of a folder the restore brings in anew,
// after the restore looked: no restore point holds it, so it is never
// replaced, and what the restore had changed goes back.
TEST(RestoreRace, WhatAppearsWhereANewFolderGoesIsNeverReplaced) {
  Installation inst;
  build(inst);
  const std::string point =
      R"({"formatVersion":1,"createdAtUnix":5,"includes":["WTF"],"filesOnly":true,"createdPaths":[]})";
  const auto zip = write_zip(inst, "point.zip",
                             {{"WTF/Config.wtf", "SET a 2\n"},
                              {"WTF/Account/ACC/Fresh/x.lua", "x"},
                              {"ondri-backup-metadata.json", point}});
  const auto before = snapshot_tree(inst.game());
  const fs::Path parent = inst.game() / "WTF/Account/ACC";
  int seen = 0;
  fs::Faults faults;
  faults.before_step([&](const fs::Path& p) {
    // The first step into the folder is the restore's check, the second its move.
    if (p.lexically_normal() == parent && ++seen == 2) {
      std::filesystem::create_directories(parent / "Fresh");
      ondri::testing::write_all(parent / "Fresh/mine.lua", "the player's");
    }
  });
  auto r = restore_wow_backup(inst.at(), zip.string());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("changed while the restore ran"), std::string::npos)
      << r.error().message;
  auto expected = before;
  expected["WTF/Account/ACC/Fresh/"] = "";
  expected["WTF/Account/ACC/Fresh/mine.lua"] = "the player's";
  EXPECT_EQ(snapshot_tree(inst.game()), expected);
}

TEST(RestoreLinks, ALinkToAFolderInsideTheInstallationLeadsToThatFolder) {
  Installation inst;
  build(inst);
  std::filesystem::create_directories(inst.game() / "WTF/Account/ACC/Other");
  std::filesystem::rename(inst.game() / "WTF/Account/ACC/SavedVariables",
                          inst.game() / "WTF/Account/ACC/Other/SavedVariables");
  ASSERT_EQ(
      ::symlink("Other/SavedVariables", (inst.game() / "WTF/Account/ACC/SavedVariables").c_str()),
      0);
  const std::string point =
      R"({"formatVersion":1,"createdAtUnix":5,"includes":["WTF"],"filesOnly":true,"createdPaths":[]})";
  const auto zip = write_zip(inst, "point.zip",
                             {{"WTF/Account/ACC/SavedVariables/Foo.lua", "restored"},
                              {"ondri-backup-metadata.json", point}});
  auto r = restore_wow_backup(inst.at(), zip.string());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(inst.read("WTF/Account/ACC/Other/SavedVariables/Foo.lua"), "restored");
  EXPECT_EQ(fs::status(inst.game() / "WTF/Account/ACC/SavedVariables", fs::Follow::no)->type,
            fs::EntryType::symlink);
}

// A link in a folder the restore replaces stays (no restore point could
// bring it back); the answer names it and counts only what was written.
TEST(RestoreLinks, TheAnswerNamesTheLinksLeftAndCountsOnlyWhatWasWritten) {
  Installation inst;
  build(inst);
  ondri::testing::TempDir elsewhere;
  elsewhere.write("SavedVariables/Linked.lua", "theirs");
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (inst.game() / "WTF/Account/LINKED").c_str()), 0);
  auto entry = create_wow_backup(inst.at(), BackupRequest{});
  ASSERT_TRUE(entry) << entry.error().message;
  ondri::testing::write_all(elsewhere.path() / "SavedVariables/Linked.lua", "changed since");
  inst.write("WTF/Config.wtf", "changed");
  auto r = restore_wow_backup(inst.at(), entry->backupPath);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->keptLinks, (std::vector<std::string>{"WTF/Account/LINKED"}));
  EXPECT_EQ(r->restoredFileCount, 1u);  // Config.wtf; the file below the link is not written
  EXPECT_EQ(ondri::testing::read_all(elsewhere.path() / "SavedVariables/Linked.lua"),
            "changed since");
}

TEST(RestoreNames, AFileNamedWithABackSlashIsRefusedNotSplit) {
  Installation inst;
  build(inst);
  auto entry = create_wow_backup(inst.at(), BackupRequest{});
  ASSERT_TRUE(entry) << entry.error().message;
  // Linux allows the name; the game and a restore point's paths do not.
  inst.write("WTF/Account/ACC/SavedVariables/odd\\name.lua", "odd");
  const auto before = snapshot_tree(inst.game());
  auto r = restore_wow_backup(inst.at(), entry->backupPath);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Restoring backup failed: WTF/Account/ACC/SavedVariables/odd\\name.lua has a "
            "back-slash in its name, which the game cannot hold and no restore point can keep; "
            "rename or move it, then restore again; nothing was changed");
  EXPECT_EQ(snapshot_tree(inst.game()), before);

  auto again = create_wow_backup(inst.at(), BackupRequest{});
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message.find("odd\\name.lua has a back-slash in its name"),
            std::string::npos)
      << again.error().message;
}

TEST(RestoreSpace, ARestorePointThatDoesNotFitChangesNothingAndSaysSo) {
  Installation inst;
  build(inst);
  auto entry = create_wow_backup(inst.at(), BackupRequest{});
  ASSERT_TRUE(entry) << entry.error().message;
  inst.write("WTF/Config.wtf", "changed");
  const auto before = snapshot_tree(inst.game());
  fs::Faults faults;
  faults.fill_disk(inst.backups() / "Files", true);
  auto r = restore_wow_backup(inst.at(), entry->backupPath);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Creating backup failed: ")) << r.error().message;
  EXPECT_TRUE(r.error().message.ends_with(
      "; the restore point taken first could not be written, so nothing was changed"))
      << r.error().message;
  EXPECT_EQ(snapshot_tree(inst.game()), before);
}

// While a restore changes the game folder, a journal below the
// installation's ImportStaging folder names it, so that the program's next
// start clears the staging copy of a restore that was killed; the journal
// goes when the restore ends.
TEST(RestoreJournal, NamesTheGameFolderWhileTheRestoreChangesIt) {
  Installation inst;
  build(inst);
  auto entry = create_wow_backup(inst.at(), BackupRequest{});
  ASSERT_TRUE(entry) << entry.error().message;
  inst.write("WTF/Config.wtf", "changed");
  const fs::Path staging = *path_rules::installation_storage_dir(
      inst.game_path(), path_rules::StorageKind::importStaging);
  auto journals = [&] {
    std::vector<std::string> out;
    for (const auto& [rel, text] : snapshot_tree(staging))
      if (rel.starts_with("restore-") && rel.ends_with(".journal")) out.push_back(text);
    return out;
  };
  std::vector<std::string> seen;
  {
    fs::Faults faults;
    faults.before_step([&](const fs::Path& p) {
      if (seen.empty() && p.filename().string().starts_with(".ondri-restore-aside"))
        seen = journals();
    });
    auto r = restore_wow_backup(inst.at(), entry->backupPath);
    ASSERT_TRUE(r) << r.error().message;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{inst.game().string() + std::string(1, '\0')}));
  EXPECT_TRUE(journals().empty());
}

}  // namespace restore_race
}  // namespace ondri::backup_engine
