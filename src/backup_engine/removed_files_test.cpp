#include <gtest/gtest.h>

#include <filesystem>

#include "backup_engine/backup_engine.hpp"
#include "backup_engine/test_support.hpp"

namespace ondri::backup_engine {
namespace {

using test::Installation;

// The undo of an import that brought whole AddOn folders says how many files
// it took away, not how many folders.
TEST(RestoreRemovedCount, ACreatedFolderCountsTheFilesItHeld) {
  Installation inst;
  std::filesystem::create_directories(inst.game() / "Interface/AddOns");
  std::filesystem::create_directories(inst.game() / "WTF");
  FilesBackupRequest req;
  req.createdPaths = {"Interface/AddOns/Fresh", "Interface/AddOns/Empty", "WTF/Added.lua",
                      "WTF/Never.lua"};
  auto point = create_files_backup(inst.at(), req);
  ASSERT_TRUE(point) << point.error().message;
  inst.write("Interface/AddOns/Fresh/Fresh.toc", "## Title: Fresh");
  inst.write("Interface/AddOns/Fresh/Fresh.lua", "x");
  inst.write("Interface/AddOns/Fresh/Libs/Lib/Lib.lua", "y");
  std::filesystem::create_directories(inst.game() / "Interface/AddOns/Empty/Media");
  std::filesystem::create_symlink("/nowhere", inst.game() / "Interface/AddOns/Fresh/link");
  inst.write("WTF/Added.lua", "z");
  auto result = restore_wow_backup(inst.at(), point->backupPath);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(inst.exists("Interface/AddOns/Fresh"));
  EXPECT_FALSE(inst.exists("Interface/AddOns/Empty"));
  EXPECT_FALSE(inst.exists("WTF/Added.lua"));
  // Three files and a link in Fresh, nothing in Empty, one file; Never.lua was not there.
  EXPECT_EQ(result->removedFileCount, 5u);
}

}  // namespace
}  // namespace ondri::backup_engine
