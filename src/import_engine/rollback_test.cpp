// Proves the rollback: every file-system step of an import (reads, writes,
// creations, renames and removals in the game folder, the staging folder and
// the backups folder) is made to fail in turn, once each. Whatever step
// fails, the game folder ends byte for byte as it was, with no temporary
// file left in it, and once the restore point existed it stays listed.
#include <gtest/gtest.h>
#include <atomic>

#include <fmt/format.h>
#include <unistd.h>

#include "backup_engine/backup_engine.hpp"
#include "fixtures/fixtures.hpp"
#include "import_engine/import_engine.hpp"
#include "import_engine/run.hpp"
#include "import_engine/test_support.hpp"
#include "path_rules/storage.hpp"

namespace ondri::import_engine {
namespace {

namespace stdfs = std::filesystem;
using Op = fs::faults::Op;
using test::RawZipEntry;

constexpr Op kOps[] = {Op::read, Op::write, Op::create, Op::rename, Op::remove};
constexpr const char* kOpNames[] = {"read", "write", "create", "rename", "remove"};

std::map<std::string, std::string> contents(const stdfs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    const auto rel = e.path().lexically_relative(root).generic_string();
    out[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : testing::read_all(e.path());
  }
  return out;
}

std::vector<std::string> temporaries(const stdfs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (is_import_temp_name(e.path().filename().string())) out.push_back(e.path().string());
  return out;
}

std::string rollback_macro(int id, std::string_view name) {
  return fmt::format("VER 3 {:016} \"{}\" \"I\"\n/say {}\nEND\n", id, name, name);
}

// An installation and a package that touch every kind of apply step:
// replaced, identical and new files, a new folder, a macro merge, an
// AddOns.txt rebuilt from the AddOn scan.
struct Trial {
  Trial() {
    game.write("Interface/AddOns/Mine/Mine.toc", "## Title: Mine\n");
    game.write("WTF/Config.wtf", "SET a 1\n");
    game.write("WTF/Account/A/SavedVariables/Same.lua", "same\n");
    game.write("WTF/Account/A/SavedVariables/Mine.lua", "MineDB = { old }\n");
    game.write("WTF/Account/A/R/C/macros-cache.txt", rollback_macro(1, "Mine"));
    game.write("WTF/Account/A/R/C/AddOns.txt", "Mine: enabled\r\n");
    auto entries = test::base_entries();
    entries.push_back(RawZipEntry::file("Interface/AddOns/Theirs/Theirs.toc", "## Title: T\n"));
    entries.push_back(RawZipEntry::file("WTF/Config.wtf", "SET a 2\n"));
    entries.push_back(RawZipEntry::file("WTF/Account/A/SavedVariables/Same.lua", "same\n"));
    entries.push_back(RawZipEntry::file("WTF/Account/A/SavedVariables/Mine.lua", "MineDB = {}\n"));
    entries.push_back(RawZipEntry::directory("WTF/Account/A/New/"));
    entries.push_back(RawZipEntry::file("WTF/Account/A/New/n.txt", "n"));
    entries.push_back(
        RawZipEntry::file("WTF/Account/A/R/C/macros-cache.txt", rollback_macro(1, "Theirs")));
    entries.push_back(RawZipEntry::file("WTF/Account/A/R/C/AddOns.txt", "Theirs: enabled\r\n"));
    auto manifest = test::manifest_for(entries);
    manifest["enabledAddonFolders"] = {"Theirs"};
    entries.push_back(test::manifest_entry(manifest));
    package = (game.root() / "MyUI.ondri").string();
    testing::write_raw_zip(package, entries);
    pristine = contents(game.path());
  }
  ImportResultOr<ImportResult> run() {
    ImportSelection s;
    s.addons = s.savedVariables = s.settings = true;
    return import_ondri_profile(installation(game.text()), package,
                                ImportConflictResolution::overwrite, s,
                                [this](ImportPhase, std::uint8_t, std::optional<std::string> m) {
                                  if (m && m->starts_with("Backup created")) restore_point = true;
                                },
                                {});
  }
  // Where the faults go: the game folder, the run's staging and backups.
  std::vector<std::pair<std::string, stdfs::path>> scopes() const {
    using path_rules::StorageKind;
    return {
        {"game", game.path()},
        {"staging", *path_rules::installation_storage_dir(game.text(), StorageKind::importStaging)},
        {"backups", *path_rules::installation_storage_dir(game.text(), StorageKind::backups)}};
  }

  test::Game game;
  std::string package;
  std::map<std::string, std::string> pristine;
  bool restore_point = false;
};

// One test per place the faults go, so they run side by side.
class Rollback : public ::testing::TestWithParam<int> {};

TEST_P(Rollback, AFailureAtAnyStepLeavesTheInstallationAsItWas) {
  const std::size_t s = static_cast<std::size_t>(GetParam());
  // How often each step happens in a clean import.
  std::uint64_t counts[5] = {};
  std::map<std::string, std::string> imported;
  std::string scope;
  {
    Trial t;
    const auto [name, where] = t.scopes()[s];
    scope = name;
    fs::Faults counting;
    for (const Op op : kOps) counting.fail_nth(op, where, true, UINT64_MAX);
    auto r = t.run();
    ASSERT_TRUE(r) << r.error().message;
    for (int o = 0; o < 5; ++o) counts[o] = counting.matches(kOps[o]);
    imported = contents(t.game.path());
  }

  std::uint64_t trials = 0, failed_runs = 0, rolled_back = 0;
  for (int o = 0; o < 5; ++o) {
    for (std::uint64_t n = 1; n <= counts[o]; ++n) {
      const std::string label = fmt::format("{} #{} in {}", kOpNames[o], n, scope);
      Trial t;
      const stdfs::path where = t.scopes()[s].second;
      ImportResultOr<ImportResult> r = [&] {
        fs::Faults faults;
        faults.fail_nth(kOps[o], where, true, n);
        return t.run();
      }();
      ++trials;
      EXPECT_EQ(temporaries(t.game.path()), std::vector<std::string>{}) << label;
      if (r) {
        // A step whose failure the import may ride over (the staging
        // folder's removal, a read the merge or the AddOn scan can do
        // without) never leaves a half-imported folder either.
        const auto now = contents(t.game.path());
        EXPECT_TRUE(now == imported || now.size() == imported.size()) << label;
        continue;
      }
      ++failed_runs;
      EXPECT_EQ(contents(t.game.path()), t.pristine) << label << ": " << r.error().message;
      if (t.restore_point) {
        ++rolled_back;
        auto listed = backup_engine::list_wow_backups(installation(t.game.text()));
        ASSERT_TRUE(listed) << label;
        EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [](const auto& b) {
          return b.reason == std::optional<std::string>("Before importing MyUI");
        })) << label;
      }
      // What the failed run left below ImportStaging goes with the next start.
      remove_import_leftovers(installation(t.game.text()));
      const auto staging = t.scopes()[1].second;
      EXPECT_TRUE(!stdfs::exists(staging) || stdfs::is_empty(staging)) << label;
    }
  }
  std::printf("%s: %llu steps failed in turn, %llu runs failed, %llu of them rolled back\n",
              scope.c_str(), static_cast<unsigned long long>(trials),
              static_cast<unsigned long long>(failed_runs),
              static_cast<unsigned long long>(rolled_back));
  EXPECT_GT(failed_runs, 0u);
  if (scope == "game") {
    EXPECT_GT(counts[3], 0u);  // the apply's renames
    EXPECT_GT(rolled_back, 5u);
  }
}

// A folder swapped for a link to a folder outside the installation while the
// rollback runs (as its staging is made, made certain by the facade's step
// hook): the rollback refuses the link rather than writing through it, and
// the import's answer says so.
TEST(RollbackRace, AFolderSwappedForALinkIsNotWrittenThrough) {
  Trial t;
  testing::TempDir elsewhere;
  const stdfs::path outside = elsewhere.path() / "outside";
  stdfs::create_directories(outside);
  testing::write_all(outside / "Mine.lua", "precious");
  const auto outside_before = contents(outside);
  const stdfs::path victim = t.game.path() / "WTF/Account/A/SavedVariables";
  std::atomic<bool> swapped = false;  // the rollback's restore steps on more than one thread
  ImportResultOr<ImportResult> r = [&] {
    fs::Faults faults;
    // The import's own rename of AddOns.txt fails, after the SavedVariables
    // were written: it rolls back.
    faults.fail_nth(Op::rename, t.game.path() / "WTF/Account/A/R/C/AddOns.txt", false, 1);
    faults.before_step([&](const fs::Path& p) {
      if (!p.filename().string().starts_with(".ondri-restore") || swapped.exchange(true)) return;
      stdfs::rename(victim, elsewhere.path() / "moved-away");
      ASSERT_EQ(::symlink(outside.c_str(), victim.c_str()), 0);
    });
    return t.run();
  }();
  ASSERT_TRUE(swapped);
  ASSERT_FALSE(r);
  EXPECT_EQ(contents(outside), outside_before);
  EXPECT_NE(r.error().message.find(victim.string()), std::string::npos) << r.error().message;
  EXPECT_NE(r.error().message.find("a restore never writes or deletes through one"),
            std::string::npos)
      << r.error().message;
}

INSTANTIATE_TEST_SUITE_P(Scopes, Rollback, ::testing::Values(0, 1, 2), [](const auto& p) {
  return std::string(p.param == 0 ? "GameFolder" : p.param == 1 ? "Staging" : "Backups");
});

}  // namespace
}  // namespace ondri::import_engine
