/*
 * Checks the folder stamp against real trees in temporary folders. Most cases take a stamp, change
 * something on disk and compare a second stamp with the first, so they rely on an untouched tree
 * giving the same stamp twice. The stamp's digits are not fixed anywhere, only whether two of them
 * are equal.
 */
#include "framework/folder_stamp.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "testing/temp_dir.hpp"

namespace ondri::framework {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

std::string stamp_of(const stdfs::path& root, unsigned depth = 0) {
  auto s = folder_stamp(root, depth);
  EXPECT_TRUE(s.has_value()) << s.error();
  EXPECT_TRUE(s->has_value());
  return s->value_or("");
}

// A small WTF-like tree, the same in every case.
void make_tree(const TempDir& dir) {
  dir.write("WTF/Config.wtf", "SET a 1\n");
  dir.write("WTF/Account/ANA/SavedVariables/Details.lua", "Details = {}\n");
  dir.write("WTF/Account/ANA/Realm/Hero/SavedVariables/ElvUI.lua", "ElvUI = {}\n");
}

TEST(FolderStamp, AMissingFolderOrAFileHasNone) {
  TempDir dir;
  dir.write("file.txt", "x");
  for (const auto& p : {dir / "absent", dir / "file.txt"}) {
    auto s = folder_stamp(p, 0);
    // The outer value says that nothing went wrong, the empty inner one that there is no folder to
    // stamp.
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_FALSE(s->has_value()) << p;
  }
}

TEST(FolderStamp, ChangesWithWhatAScanWouldRead) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;
    bool changes;
  } cases[] = {
      {"nothing", [](const TempDir&) {}, false},
      {"a file grows",
       [](const TempDir& d) { d.write("WTF/Account/ANA/SavedVariables/Details.lua", "D = {1}\n"); },
       true},
      {"a file is written anew under the same size (the game saves through a new file)",
       [](const TempDir& d) {
         // Both texts are 8 bytes, so the size cannot give the change away. The rename puts a
         // different file under the old name, and its identity is part of the stamp.
         d.write("WTF/Config.wtf.new", "SET a 2\n");
         stdfs::rename(d / "WTF/Config.wtf.new", d / "WTF/Config.wtf");
       },
       true},
      {"a character is added",
       [](const TempDir& d) { d.write("WTF/Account/ANA/Realm/Alt/config-cache.wtf", "x"); }, true},
      {"a file is removed",
       [](const TempDir& d) { stdfs::remove(d / "WTF/Account/ANA/SavedVariables/Details.lua"); },
       true},
  };
  for (const auto& c : cases) {
    // A new tree for each case keeps one change from leaking into the next.
    TempDir dir;
    make_tree(dir);
    const auto before = stamp_of(dir / "WTF");
    c.change(dir);
    EXPECT_EQ(stamp_of(dir / "WTF") != before, c.changes) << c.what;
  }
}

TEST(FolderStamp, LooksNoDeeperThanAsked) {
  TempDir dir;
  dir.write("AddOns/ElvUI/ElvUI.toc", "## Title: ElvUI\n");
  dir.write("AddOns/ElvUI/Core/deep.lua", "x");
  // With depth 2 the entries of ElvUI are stamped, Core among them, but Core is not entered.
  // Growing deep.lua from 1 to 13 bytes therefore shows only in the unlimited stamp.
  const auto shallow = stamp_of(dir / "AddOns", 2);
  const auto whole = stamp_of(dir / "AddOns");
  dir.write("AddOns/ElvUI/Core/deep.lua", "a longer text");
  EXPECT_EQ(stamp_of(dir / "AddOns", 2), shallow);
  EXPECT_NE(stamp_of(dir / "AddOns"), whole);
  dir.write("AddOns/ElvUI/ElvUI.toc", "## Title: ElvUI 2\n");
  EXPECT_NE(stamp_of(dir / "AddOns", 2), shallow);
}

TEST(FolderStamp, FollowsLinksAndStopsAtALoop) {
  TempDir dir;
  make_tree(dir);
  // Followed, this link has the device and inode of the root, which is still open at that point,
  // so the walk marks a loop and turns back.
  stdfs::create_directory_symlink(dir / "WTF", dir / "WTF/Account/ANA/back");
  const auto first = stamp_of(dir / "WTF");
  EXPECT_EQ(stamp_of(dir / "WTF"), first);
  // The loop is walked once, and a change below it still shows.
  dir.write("WTF/Account/ANA/Realm/Hero/SavedVariables/ElvUI.lua", "ElvUI = {1}\n");
  // ElvUI.lua went from 11 to 12 bytes, and it is still reached by its direct path.
  EXPECT_NE(stamp_of(dir / "WTF"), first);
}

}  // namespace
}  // namespace ondri::framework
