// A restore on a disk that is full for real (the installation on a small
// file system of its own, the backups elsewhere): one that frees more than
// it writes runs, however little room is left, and brings the installation
// back to its backup, the game's ".bak" copies kept; one that needs more
// than the free room and what it replaces is refused before anything
// changes; one whose archive is damaged changes nothing however little room
// there is to stage it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "backup_engine/backup_engine.hpp"
#include "backup_engine/test_support.hpp"
#include "testing/small_disk.hpp"

namespace ondri::backup_engine {
namespace {

using test::snapshot_tree;
constexpr std::uint64_t kMiB = 1 << 20;

void write(const fs::Path& p, std::string_view content) {
  std::filesystem::create_directories(p.parent_path());
  ondri::testing::write_all(p, content);
}

// Files of `bytes` below `dir` until the disk takes no more.
void fill(const fs::Path& dir, std::uint64_t bytes) {
  std::filesystem::create_directories(dir);
  for (int i = 0;; ++i) {
    auto out = fs::WriteFile::create(dir / fmt::format("fill{}.lua", i));
    if (!out || !out->write(std::string(bytes, 'f')) || !out->close()) return;
  }
}

TEST(DiskFull, ARestoreThatShrinksTheTreeRunsOnAFullDisk) {
  struct Case {
    std::string what;
    std::uint64_t fill_bytes;  // the files that fill the disk after the backup
    bool grows;                // the restore writes back more than it removes
  };
  const Case cases[] = {
      {"many small files fill it", 64 << 10, false},
      {"a few large files fill it", 2 * kMiB, false},
      {"the files the restore writes back were deleted", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ondri::testing::TempDir dir;
    ondri::testing::SmallDisk disk(dir / "disk", 12 * kMiB);
    if (!disk.mounted()) GTEST_SKIP() << "no file system of its own: " << disk.why_not();
    path_rules::set_program_dir_override(dir / "program");
    const fs::Path game = disk.path() / "game";
    write(game / "Interface/AddOns/Mine/Mine.toc", "## Title: Mine\n");
    write(game / "WTF/Config.wtf", "SET a 1\n");
    write(game / "WTF/Config.wtf.bak", "SET a 0\n");
    for (int i = 0; i < 3; ++i)
      write(game / fmt::format("WTF/Account/A/SavedVariables/S{}.lua", i),
            std::string(2 * kMiB, static_cast<char>('a' + i)));
    auto entry = create_wow_backup(check_installation(game.string()).value(), BackupRequest{});
    ASSERT_TRUE(entry) << entry.error().message;
    const auto original = snapshot_tree(game);

    write(game / "WTF/Config.wtf", "SET a 2\n");
    write(game / "WTF/Account/A/SavedVariables/S0.lua.bak", "made since");
    if (c.grows) {
      for (int i = 0; i < 3; ++i)
        std::filesystem::remove(game / fmt::format("WTF/Account/A/SavedVariables/S{}.lua", i));
      // Filled outside what the backup covers: nothing of it goes.
      fill(game / "Data", kMiB);
    } else {
      fill(game / "WTF/Account/A/R/Later", c.fill_bytes);
    }
    EXPECT_LT(disk.free_bytes(), 2 * kMiB);
    const auto before = snapshot_tree(game);

    auto r = restore_wow_backup(check_installation(game.string()).value(), entry->backupPath);
    if (c.grows) {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().message.find("not enough free space"), std::string::npos)
          << r.error().message;
      EXPECT_EQ(snapshot_tree(game), before);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      auto want = original;
      want["WTF/Account/A/SavedVariables/S0.lua.bak"] = "made since";
      EXPECT_EQ(snapshot_tree(game), want);
    }
    path_rules::set_program_dir_override(std::nullopt);
  }
}

// Content that does not compress, so an entry's data is as long as the file.
std::string noise(std::uint64_t bytes, std::uint32_t seed) {
  std::string out(bytes, '\0');
  for (auto& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// Flips a byte in the middle of one entry's stored data.
void damage_entry_data(const fs::Path& zip, std::string_view entry) {
  std::string data = ondri::testing::read_all(zip);
  for (std::size_t pos = data.find("PK\3\4"); pos != std::string::npos;
       pos = data.find("PK\3\4", pos + 4)) {
    if (data.compare(pos + 30, entry.size(), entry) != 0) continue;
    auto u16 = [&](std::size_t at) {
      return static_cast<std::size_t>(static_cast<unsigned char>(data[at])) |
             static_cast<std::size_t>(static_cast<unsigned char>(data[at + 1])) << 8;
    };
    const std::size_t start = pos + 30 + u16(pos + 26) + u16(pos + 28);
    data[start + 4096] = static_cast<char>(data[start + 4096] ^ 0x5a);
    ondri::testing::write_all(zip, data);
    return;
  }
  FAIL() << "no entry " << entry;
}

// An installation of three 2 MiB SavedVariables on a 12 MiB disk, and the
// restore point of those files; the files are then replaced by
// `replaced_bytes` each and the disk filled up to `left` free bytes.
struct NearlyFull {
  ondri::testing::TempDir dir;
  ondri::testing::SmallDisk disk{dir / "disk", 12 * kMiB};
  fs::Path game = disk.path() / "game";
  BackupEntry point;

  bool make(std::uint64_t replaced_bytes, std::uint64_t left) {
    path_rules::set_program_dir_override(dir / "program");
    FilesBackupRequest request;
    for (int i = 0; i < 3; ++i) {
      const std::string rel = fmt::format("WTF/Account/A/SavedVariables/S{}.lua", i);
      write(game / rel, noise(2 * kMiB, static_cast<std::uint32_t>(i + 1)));
      request.files.push_back(rel);
    }
    auto made = create_files_backup(check_installation(game.string()).value(), request);
    EXPECT_TRUE(made) << made.error().message;
    if (!made) return false;
    point = *made;
    for (int i = 0; i < 3; ++i)
      write(game / fmt::format("WTF/Account/A/SavedVariables/S{}.lua", i),
            noise(replaced_bytes, static_cast<std::uint32_t>(i + 7)));
    fill(game / "Data", 64 << 10);
    for (int i = 0; disk.free_bytes() < left; ++i)
      std::filesystem::remove(game / "Data" / fmt::format("fill{}.lua", i));
    return true;
  }
  ~NearlyFull() { path_rules::set_program_dir_override(std::nullopt); }
};

TEST(DiskFull, ARestoreCountsTheRoomWhatItReplacesFrees) {
  NearlyFull inst;
  if (!inst.disk.mounted()) GTEST_SKIP() << "no file system of its own: " << inst.disk.why_not();
  // It writes 6 MiB and frees 4.5 MiB with 2 MiB free: no room to stage,
  // room enough once the replaced files are gone.
  ASSERT_TRUE(inst.make(kMiB + kMiB / 2, 2 * kMiB));
  auto r =
      restore_wow_backup(check_installation(inst.game.string()).value(), inst.point.backupPath);
  ASSERT_TRUE(r) << r.error().message;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ondri::testing::read_all(inst.game /
                                       fmt::format("WTF/Account/A/SavedVariables/S{}.lua", i)),
              noise(2 * kMiB, static_cast<std::uint32_t>(i + 1)));
}

TEST(DiskFull, ADamagedEntryChangesNothingWithoutRoomToStage) {
  NearlyFull inst;
  if (!inst.disk.mounted()) GTEST_SKIP() << "no file system of its own: " << inst.disk.why_not();
  ASSERT_TRUE(inst.make(kMiB + kMiB / 2, 2 * kMiB));
  // The last entry in the archive is damaged; the others come first.
  damage_entry_data(inst.point.backupPath, "WTF/Account/A/SavedVariables/S2.lua");
  const auto before = snapshot_tree(inst.game);
  auto r =
      restore_wow_backup(check_installation(inst.game.string()).value(), inst.point.backupPath);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("nothing was changed"), std::string::npos) << r.error().message;
  EXPECT_EQ(snapshot_tree(inst.game), before);
}

}  // namespace
}  // namespace ondri::backup_engine
