// A restore on a disk that is full for real (the installation on a small
// file system of its own, the backups elsewhere): one that frees more than
// it writes runs, however little room is left, and brings the installation
// back to its backup, the game's ".bak" copies kept; one that grows the tree
// beyond the room there is is refused before anything changes.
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
    auto entry = create_wow_backup(game.string(), BackupRequest{});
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

    auto r = restore_wow_backup(game.string(), entry->backupPath);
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

}  // namespace
}  // namespace ondri::backup_engine
