#include "path_rules/identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "testing/temp_dir.hpp"

namespace ondri::path_rules {
namespace {

TEST(ParseMountinfo, ReadsRootAndMountPointWithTheirEscapes) {
  const auto mounts = parse_mountinfo(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 8:1 /srv/my\\040games /mnt/back\\134slash rw - ext4 /dev/sda1 rw\n"
      "not a line\n"
      "41 22 0:5 relative /mnt/x rw - tmpfs none rw");
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].id, 22u);
  EXPECT_EQ(mounts[0].device, "8:1");
  EXPECT_EQ(mounts[1].root, "/srv/my games");
  EXPECT_EQ(mounts[1].mountPoint, "/mnt/back\\slash");
}

// Where one file system is reachable at several places, one of them names
// the folder: the earliest mount's, so a mount made later (a bind mount, a
// backup tool's mount of a whole disk) never renames what was there first.
TEST(PathThroughFirstMount, TheEarliestMountThatShowsTheFolderNamesIt) {
  const auto mounts = parse_mountinfo(
      "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "30 20 8:2 / /home rw - ext4 /dev/sda2 rw\n"
      "40 20 8:2 /me/games /mnt/games rw - ext4 /dev/sda2 rw\n"
      "50 20 0:40 /@home /data rw - btrfs /dev/sdb rw\n"
      "60 20 0:40 / /run/timeshift rw - btrfs /dev/sdb rw\n"
      "70 20 8:3 / /media/disk rw - ext4 /dev/sdc rw\n"
      "80 20 8:3 / /media/disk2 rw - ext4 /dev/sdc rw\n"
      "90 70 0:9 / /media/disk/hidden rw - tmpfs none rw\n");
  // A path over-mounted by another file system does not lead to the folder.
  const std::set<std::string> covered{"/media/disk/hidden/wow"};
  const auto same = [&](const fs::Path& p) { return !covered.contains(p.native()); };
  struct Case {
    std::string real, want;
  };
  const Case cases[] = {
      {"/mnt/games/wow", "/home/me/games/wow"},
      {"/mnt/games", "/home/me/games"},
      {"/home/me/games/wow", "/home/me/games/wow"},
      {"/home/other", "/home/other"},
      {"/data/me/wow", "/data/me/wow"},
      {"/run/timeshift/@home/me/wow", "/data/me/wow"},
      {"/run/timeshift/@root/wow", "/run/timeshift/@root/wow"},
      {"/media/disk2/wow", "/media/disk/wow"},
      {"/media/disk2/hidden/wow", "/media/disk2/hidden/wow"},
      {"/opt/wow", "/opt/wow"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_through_first_mount(fs::Path(c.real), mounts, same), fs::Path(c.want)) << c.real;
  EXPECT_EQ(path_through_first_mount(fs::Path("/x"), {}, same), fs::Path("/x"));
}

TEST(HasCaseTwin, AnotherFolderOnlyWhenAFolderAboveDiffersInCase) {
  testing::TempDir dir;
  for (const auto* d : {"Games/_retail_", "games/_retail_", "x/WoW", "x/wow", "Solo/_retail_",
                        "Same/_retail_", "Files/_retail_"})
    std::filesystem::create_directories(dir / d);
  std::filesystem::create_directory_symlink(dir / "Same", dir / "same");
  dir.write("files", "a file, not a folder");
  struct Case {
    std::string path;
    bool twin;
  };
  // x/WoW: the last name is kept in the earlier name's label. Same: its
  // other spelling leads to this very folder.
  const Case cases[] = {
      {"Games/_retail_", true},  {"games/_retail_", true}, {"Games/_retail_/", true},
      {"x/WoW", false},          {"Solo/_retail_", false}, {"Same/_retail_", false},
      {"Files/_retail_", false},
  };
  for (const auto& c : cases) {
    const auto st = fs::status(dir / c.path, fs::Follow::yes).value();
    EXPECT_EQ(has_case_twin((dir / c.path).string(), st), c.twin) << c.path;
  }
}

}  // namespace
}  // namespace ondri::path_rules
