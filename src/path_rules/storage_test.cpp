#include "path_rules/storage.hpp"

#include <gtest/gtest.h>

#include "support/hash/hash.hpp"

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
  // Without an override it is the test executable's folder.
  const auto dir = program_dir().value();
  EXPECT_TRUE(std::filesystem::exists(dir / "path_rules_tests")) << dir;
}

}  // namespace
}  // namespace ondri::path_rules
