#include "path_rules/storage.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/hash/hash.hpp"
#include "support/settings/settings.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::path_rules {
namespace {

TEST(InstallationStorageName, HashIgnoresSeparatorAndAsciiCaseLabelKeepsCase) {
  struct Case {
    std::string_view game_path, want;
  };
  const Case cases[] = {
      {"C:\\Program Files (x86)\\World of Warcraft\\_retail_", "_retail_-c5a8faaca912e790"},
      {"C:/Program Files (x86)/World of Warcraft/_retail_", "_retail_-c5a8faaca912e790"},
      {"C:\\PROGRAM FILES (X86)\\WORLD OF WARCRAFT\\_RETAIL_", "_RETAIL_-c5a8faaca912e790"},
      {"", "unknown-cbf29ce484222325"},
      {"a", "a-af63dc4c8601ec8c"},
      {"C:\\", "unknown-"},
      {"/games/..", "unknown-"},
      {"/games/what?:now", "what__now-"},
      {"/games/dots...", "dots-"},
      {"/games/...", "unknown-"},
  };
  for (const auto& c : cases) {
    const auto got = installation_storage_name(c.game_path);
    EXPECT_TRUE(got.starts_with(c.want)) << c.game_path << " -> " << got;
    EXPECT_EQ(got.size() - got.rfind('-') - 1, 16u) << got;
  }
  // A trailing separator changes the hash but not the label.
  const auto plain = installation_storage_name("/g/_retail_");
  const auto slash = installation_storage_name("/g/_retail_/");
  EXPECT_NE(plain, slash);
  EXPECT_EQ(plain.substr(0, 9), slash.substr(0, 9));
  // Non-ASCII capitals are not folded.
  EXPECT_NE(installation_storage_name("/g/É"), installation_storage_name("/g/é"));
  // Leading zeros are kept: find a path whose hash is below 2^60.
  for (int i = 0;; ++i) {
    const std::string path = "/g/p" + std::to_string(i);
    if (hash::fnv1a64(installation_storage_key(path)) >> 60 != 0) continue;
    const auto name = installation_storage_name(path);
    EXPECT_EQ(name.substr(name.size() - 16, 1), "0") << name;
    break;
  }
}

TEST(InstallationStorageDir, KindsAreSiblingsBelowTheProgramDir) {
  set_program_dir_override(fs::Path("/opt/ondri-data"));
  const auto backups = installation_storage_dir("/g/_retail_", StorageKind::backups).value();
  const auto staging = installation_storage_dir("/g/_retail_", StorageKind::importStaging).value();
  EXPECT_EQ(backups.parent_path(), fs::Path("/opt/ondri-data/Backups"));
  EXPECT_EQ(staging.parent_path(), fs::Path("/opt/ondri-data/ImportStaging"));
  EXPECT_EQ(backups.filename(), staging.filename());
  set_program_dir_override(std::nullopt);
}

// Restore points must outlive a build folder and an installed program
// cannot write beside itself: without a setting the data lives in the
// user's data folder, never beside the executable.
TEST(ProgramDir, IsTheUsersDataFolderUnlessASettingSaysOtherwise) {
  const char* was_xdg = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved_xdg =
      was_xdg ? std::optional<std::string>(was_xdg) : std::nullopt;
  settings::Settings none;
  settings::ScopedSettings scoped(none);
  setenv("XDG_DATA_HOME", "/srv/me/data", 1);
  EXPECT_EQ(program_dir().value(), fs::Path("/srv/me/data/app.ondri.desktop"));
  EXPECT_NE(program_dir().value(), executable_dir().value());
  setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(program_dir().value(), fs::Path(home) / ".local/share/app.ondri.desktop");
  }
  {
    settings::Settings chosen;
    chosen.program_dir = "/opt/elsewhere";
    settings::ScopedSettings with(chosen);
    EXPECT_EQ(program_dir().value(), fs::Path("/opt/elsewhere"));
  }
  if (saved_xdg)
    setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

// A player's restore points, packages and pictures from an earlier build's
// folder, moved into the data folder at the next start: every file ends up
// there or stays where it was, none is lost, and a second start moves
// nothing more.
TEST(ProgramDir, WhatAnEarlierBuildKeptBesideItselfIsMovedOnceAndNeverLost) {
  testing::TempDir dir;
  const fs::Path build = dir / "build";
  const fs::Path data = dir / "data";
  dir.write("build/Backups/_retail_-00/Files/ondri-backup-1-files.zip", "point one");
  dir.write("build/Backups/_retail_-00/ondri-backup-2-full.zip", "full two");
  dir.write("build/Exports/_retail_-00/mine.ondri", "package");
  dir.write("build/Pictures/_retail_-00/me.png", "png");
  dir.write("build/addon-icons/1.png", "icon");
  dir.write("build/ondri", "the program itself");
  dir.write("build/CMakeCache.txt", "not ours");
  // Already there: the same file, and another file under a taken name.
  dir.write("data/Exports/_retail_-00/mine.ondri", "package");
  dir.write("data/Pictures/_retail_-00/me.png", "another picture");

  EXPECT_EQ(move_program_data(build, data), 4u);
  EXPECT_EQ(testing::read_all(data / "Backups/_retail_-00/Files/ondri-backup-1-files.zip"),
            "point one");
  EXPECT_EQ(testing::read_all(data / "Backups/_retail_-00/ondri-backup-2-full.zip"), "full two");
  EXPECT_EQ(testing::read_all(data / "addon-icons/1.png"), "icon");
  EXPECT_EQ(testing::read_all(data / "Exports/_retail_-00/mine.ondri"), "package");
  EXPECT_FALSE(std::filesystem::exists(build / "Backups"));
  EXPECT_FALSE(std::filesystem::exists(build / "Exports"));
  // The picture whose name was taken stays beside the build, whole.
  EXPECT_EQ(testing::read_all(build / "Pictures/_retail_-00/me.png"), "png");
  EXPECT_EQ(testing::read_all(data / "Pictures/_retail_-00/me.png"), "another picture");
  EXPECT_TRUE(std::filesystem::exists(build / "ondri"));
  EXPECT_TRUE(std::filesystem::exists(build / "CMakeCache.txt"));
  EXPECT_FALSE(std::filesystem::exists(data / "ondri"));

  EXPECT_EQ(move_program_data(build, data), 0u);
}

}  // namespace
}  // namespace ondri::path_rules
