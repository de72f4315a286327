// Imports that run a real disk full: the installation lies on a small file
// system of its own (the program's folder, with the restore points and the
// staging, elsewhere, as the game and the program usually are), and the
// package holds more than fits. Whatever the apply had written when the
// disk ran full, the rollback brings the installation back byte for byte,
// the game's ".bak" copies included; a package that fits is imported.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "backup_engine/backup_engine.hpp"
#include "import_engine/import_engine.hpp"
#include "import_engine/run.hpp"
#include "import_engine/test_support.hpp"
#include "path_rules/storage.hpp"
#include "testing/small_disk.hpp"

namespace ondri::import_engine {
namespace {

namespace stdfs = std::filesystem;
using test::RawZipEntry;

constexpr std::uint64_t kMiB = 1 << 20;

// Letters from every byte of each draw: the packages hold tens of MiB of it,
// which under the sanitizers took longer to make than the imports to run.
std::string noise(std::uint64_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  std::uint64_t draw = 0;
  for (std::size_t i = 0; i < out.size(); ++i, draw >>= 8) {
    if (i % 8 == 0) draw = rng();
    out[i] = static_cast<char>('a' + (draw & 0xff) % 26);
  }
  return out;
}

// Every file and folder below `root` with its bytes.
std::map<std::string, std::string> tree(const stdfs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    const auto rel = e.path().lexically_relative(root).generic_string();
    out[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : testing::read_all(e.path());
  }
  return out;
}

void write(const stdfs::path& p, std::string_view content) {
  stdfs::create_directories(p.parent_path());
  testing::write_all(p, content);
}

struct Contents {
  std::string what;
  // Account SavedVariables the installation holds (of `existing_bytes`) and
  // the package replaces (with `replacement_bytes`).
  int replaced = 0;
  std::uint64_t existing_bytes = 0;
  std::uint64_t replacement_bytes = 0;
  // New files of an AddOn the installation lacks.
  int created = 0;
  std::uint64_t created_bytes = 0;
  // A package folder where the installation has a file, which with the
  // resolution "skip" makes the restore point a whole-account backup.
  bool whole_account_restore_point = false;
};

TEST(DiskFull, AnImportThatFillsTheDiskLeavesTheInstallationAsItWas) {
  const Contents contents[] = {
      {"34 new files of 1 MiB", 0, 0, 0, 34, kMiB, false},
      {"6 files of 1 MiB replaced by 3 MiB", 6, kMiB, 3 * kMiB, 0, 0, false},
      {"4 replaced and 12 new", 4, kMiB / 2, 3 * kMiB / 2, 12, kMiB, false},
      {"a whole-folder restore point and 10 new", 0, 0, 0, 10, 3 * kMiB / 2, true},
  };
  const std::uint64_t disks[] = {12 * kMiB, 20 * kMiB, 30 * kMiB};
  int trials = 0, full = 0;
  // Each package, and the files it replaces, made once and imported onto every disk size.
  for (const auto& c : contents) {
    testing::TempDir made;
    std::vector<std::pair<std::string, std::string>> existing;
    auto entries = test::base_entries();
    for (int i = 0; i < c.replaced; ++i) {
      const auto rel = fmt::format("WTF/Account/A/SavedVariables/Addon{}.lua", i);
      existing.emplace_back(rel, noise(c.existing_bytes, 10 + i));
      auto e = RawZipEntry::file(rel, noise(c.replacement_bytes, 100 + i));
      e.method = 0;
      entries.push_back(std::move(e));
    }
    for (int i = 0; i < c.created; ++i) {
      const auto rel = c.whole_account_restore_point
                           ? fmt::format("WTF/Account/A/R/New{}/SavedVariables/N.lua", i)
                           : fmt::format("Interface/AddOns/Theirs/Part{}.lua", i);
      auto e = RawZipEntry::file(rel, noise(c.created_bytes, 1000 + i));
      e.method = 0;
      entries.push_back(std::move(e));
    }
    if (c.whole_account_restore_point)
      entries.push_back(RawZipEntry::directory("WTF/Account/A/R/C/macros-cache.txt/"));
    const auto package = test::write_package(made / "Big.ondri", entries);
    std::uint64_t wanted = 0;
    for (const auto& e : entries) wanted += e.content.size();

    for (const auto disk_bytes : disks) {
      const std::string label = fmt::format("{} on {} MiB", c.what, disk_bytes / kMiB);
      SCOPED_TRACE(label);
      testing::TempDir dir;
      testing::SmallDisk disk(dir / "disk", disk_bytes);
      if (!disk.mounted()) GTEST_SKIP() << "no file system of its own: " << disk.why_not();
      path_rules::set_program_dir_override(dir / "program");
      const stdfs::path game = disk.path() / "World of Warcraft" / "_retail_";
      write(game / "Interface/AddOns/Mine/Mine.toc", "## Title: Mine\n");
      write(game / "WTF/Config.wtf", "SET a 1\n");
      write(game / "WTF/Config.wtf.bak", "SET a 0\n");
      write(game / "WTF/Account/A/R/C/SavedVariables/Mine.lua.bak", "old copy\n");
      write(game / "WTF/Account/A/R/C/macros-cache.txt", "");
      for (const auto& [rel, bytes] : existing) {
        write(game / rel, bytes);
        write(game / (rel + ".bak"), "backup copy");
      }
      const auto before = tree(game);

      ImportSelection s;
      s.addons = s.savedVariables = s.settings = true;
      auto r =
          import_ondri_profile(installation(game.string()), package.string(),
                               c.whole_account_restore_point ? ImportConflictResolution::skip
                                                             : ImportConflictResolution::overwrite,
                               s);
      ++trials;
      if (r) {
        EXPECT_LT(wanted, disk_bytes) << "an import larger than the disk completed";
        continue;
      }
      ++full;
      EXPECT_EQ(r.error().code, ImportEngineErrorCode::importFailed) << r.error().message;
      EXPECT_NE(r.error().message.find("No space left on device"), std::string::npos)
          << r.error().message;
      EXPECT_EQ(tree(game), before) << r.error().message;
      path_rules::set_program_dir_override(std::nullopt);
    }
  }
  std::printf("%d imports on small disks, %d of them ran the disk full\n", trials, full);
  EXPECT_GE(full, 6);
}

}  // namespace
}  // namespace ondri::import_engine
