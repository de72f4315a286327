// A clone that runs out of room half-way on a disk that is full for real
// (the installation on a small file system of its own, the restore points
// elsewhere): it puts the previous settings back from its restore point and
// says so, instead of leaving the target half-cloned.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "character_clone/character_clone.hpp"
#include "character_clone/test_support.hpp"
#include "path_rules/storage.hpp"
#include "testing/small_disk.hpp"

namespace ondri::character_clone {
namespace {

using test::kSource;
using test::kTwin;
using test::req;
using test::snapshot_tree;
constexpr std::uint64_t kMiB = 1 << 20;

std::string noise(std::uint64_t bytes, std::uint32_t seed) {
  std::string out(bytes, '\0');
  for (auto& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

void write(const fs::Path& p, std::string_view content) {
  std::filesystem::create_directories(p.parent_path());
  ondri::testing::write_all(p, content);
}

TEST(DiskFull, ACloneThatRunsOutOfRoomPutsThePreviousSettingsBack) {
  ondri::testing::TempDir dir;
  ondri::testing::SmallDisk disk(dir / "disk", 10 * kMiB);
  if (!disk.mounted()) GTEST_SKIP() << "no file system of its own: " << disk.why_not();
  path_rules::set_program_dir_override(dir / "program");
  const fs::Path game = disk.path() / "game";
  const fs::Path realm = game / "WTF/Account/ACC/Realm";
  const char* names[] = {"bindings-cache.wtf", "config-cache.wtf", "macros-cache.txt"};
  std::uint32_t seed = 1;
  for (const char* n : names) {
    write(realm / "Source" / n, noise(kMiB + kMiB / 2, seed++));
    write(realm / "Twin" / n, "twin\n");
  }
  std::filesystem::create_directories(game / "Data");
  for (int i = 0;; ++i) {
    auto out = fs::WriteFile::create(game / "Data" / fmt::format("fill{}", i));
    if (!out || !out->write(std::string(64 << 10, 'f')) || !out->close()) break;
  }
  for (int i = 0; disk.free_bytes() < 2 * kMiB; ++i)
    std::filesystem::remove(game / "Data" / fmt::format("fill{}", i));
  const auto before = snapshot_tree(game / "WTF");

  auto got = clone_character_ui(test::checked(game.string()), req(kSource, kTwin));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, CharacterCloneErrorKind::cloneFailed);
  EXPECT_NE(got.error().message.find("The previous settings were put back from the backup "),
            std::string::npos)
      << got.error().message;
  EXPECT_EQ(snapshot_tree(game / "WTF"), before);
  path_rules::set_program_dir_override(std::nullopt);
}

}  // namespace
}  // namespace ondri::character_clone
