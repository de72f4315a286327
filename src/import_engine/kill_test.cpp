// kill -9 at random moments of an import. The import runs as a job in
// ondri-invoke (the real command layer, worker thread and all), which is
// killed at a random moment: half the trials anywhere in the import, half
// while it applies files. Afterwards the installation is either untouched
// or brought back byte for byte by restoring the import's restore point,
// and the next import of the installation leaves nothing temporary behind:
// no temporary sibling, no staging folder, no half-written restore point.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "backup_engine/backup_engine.hpp"
#include "export_engine/export_engine.hpp"
#include "fixtures/fixtures.hpp"
#include "import_engine/import_engine.hpp"
#include "import_engine/run.hpp"
#include "import_engine/test_support.hpp"
#include "path_rules/storage.hpp"
#include "testing/invoke_session.hpp"
#include "testing/locations.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::import_engine {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;
using Json = testing::InvokeSession::Json;
using Clock = std::chrono::steady_clock;

// Every file and folder below `root` with its bytes, temporary siblings of
// an import left out.
std::map<std::string, std::string> kept_contents(const stdfs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    if (is_import_temp_name(e.path().filename().string())) continue;
    const auto rel = e.path().lexically_relative(root).generic_string();
    out[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : testing::read_all(e.path());
  }
  return out;
}

std::vector<std::string> temporary_files(const stdfs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (is_import_temp_name(e.path().filename().string())) out.push_back(e.path().string());
  return out;
}

using Session = testing::InvokeSession;

TEST(KillTrials, AKilledImportIsUndoneByItsRestorePointAndLeavesNothingTemporary) {
  const stdfs::path invoke = ondri::testing::build_dir() / "ondri-invoke";
  if (!stdfs::exists(invoke)) GTEST_SKIP() << "ondri-invoke is not built";

  testing::TempDir dir;
  path_rules::set_program_dir_override(dir.path() / "exporter");
  fixtures::FixtureSpec spec;
  spec.accounts = 1;
  spec.realms = 2;
  spec.characters = 3;
  spec.addons = 10;
  spec.savedvariables_bytes = 60'000;
  spec.seed = 21;
  const auto source = fixtures::build_installation(dir.path() / "source", spec);
  spec.seed = 22;
  const auto target = fixtures::build_installation(dir.path() / "pristine", spec);
  const Installation from = installation(source.game_path.string());
  auto selection = export_engine::default_export_selection(from);
  ASSERT_TRUE(selection);
  selection->includeSettings = true;
  auto exported = export_engine::export_wow_profile(from, *selection);
  ASSERT_TRUE(exported) << exported.error().message;
  const auto pristine = kept_contents(target.game_path);

  const Json mapping = {{"source", {{"accountName", source.accounts[0]}}},
                        {"target", {{"accountName", target.accounts[0]}}}};
  const Json selection_json = {
      {"addons", true}, {"savedVariables", true}, {"settings", true}, {"profileMapping", mapping}};

  const std::uint32_t seed =
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
  std::mt19937 rng(seed);
  RecordProperty("seed", static_cast<int>(seed));

  int untouched = 0, restored = 0, completed = 0;
  std::chrono::microseconds typical{0}, apply_typical{0};
  constexpr int kTrials = 24;
  for (int trial = -1; trial < kTrials; ++trial) {
    // Trial -1 runs to its end to time the import.
    const std::string label = fmt::format("trial {} (seed {})", trial, seed);
    const stdfs::path root = dir.path() / fmt::format("t{}", trial + 1);
    const stdfs::path game = root / "World of Warcraft" / target.product;
    const stdfs::path program = root / "program";
    stdfs::create_directories(game.parent_path());
    stdfs::copy(target.game_path, game, stdfs::copy_options::recursive);
    // Half the trials at a random moment of the whole import, half at a
    // random point of the apply (the share of its files already copied).
    const bool in_apply = trial >= 0 && trial % 2 == 1;
    const auto delay = std::chrono::microseconds(
        trial < 0 ? 0 : std::uniform_int_distribution<long>(0, typical.count())(rng));
    const int apply_percent = std::uniform_int_distribution<int>(58, 92)(rng);

    std::string last_phase;
    {
      Session s(invoke, program, root / "xdg");
      const Json args = {{"gamePath", game.string()},
                         {"packagePath", exported->exportPath},
                         {"conflictResolution", "overwrite"},
                         {"selection", selection_json}};
      const auto started = Clock::now();
      const Json job = s.call("start_ondri_import", args);
      ASSERT_TRUE(job.is_object() && job.contains("jobId")) << label << ": " << job.dump();
      std::optional<Clock::time_point> applying_since;
      for (;;) {
        const Json list = s.call("list_ondri_import_jobs", {{"gamePath", game.string()}});
        ASSERT_TRUE(list.is_array() && !list.empty()) << label << ": " << list.dump();
        const Json& j = list[0];
        last_phase =
            j["state"] == "running" ? j["phase"].get<std::string>() : j["state"].get<std::string>();
        const auto now = Clock::now();
        if (!applying_since && j["phase"] == "applying") applying_since = now;
        if (trial < 0) {
          if (j["state"] != "running") {
            ASSERT_EQ(j["state"], "completed") << j.dump();
            typical = std::chrono::duration_cast<std::chrono::microseconds>(now - started);
            apply_typical = std::chrono::duration_cast<std::chrono::microseconds>(
                now - applying_since.value_or(now));
            break;
          }
          continue;
        }
        if (in_apply ? (j["phase"] == "applying" && j["progressPercent"] >= apply_percent)
                     : (now - started >= delay)) {
          s.kill();
          break;
        }
        if (j["state"] != "running") break;  // ended before its moment came
      }
    }
    if (trial < 0) {
      // An apply shorter than one round of the list command can pass between
      // two looks; the trials in the apply then end before their moment and
      // count as untouched or restorable like any other.
      ASSERT_GT(typical.count(), 0);
      std::printf("an uninterrupted import takes %.1f ms, its apply %.1f ms%s\n",
                  static_cast<double>(typical.count()) / 1000.0,
                  static_cast<double>(apply_typical.count()) / 1000.0,
                  apply_typical.count() > 0 ? "" : " (passed between two looks)");
      continue;
    }

    path_rules::set_program_dir_override(program);
    if (kept_contents(game) == pristine) {
      ++untouched;
    } else {
      // The apply had begun: the import's restore point undoes it.
      auto listed = backup_engine::list_wow_backups(installation(game.string()));
      ASSERT_TRUE(listed) << label;
      std::optional<std::string> point;
      for (const auto& b : *listed)
        if (b.reason && b.reason->starts_with("Before importing")) point = b.backupPath;
      ASSERT_TRUE(point) << label << ": the game folder changed without a restore point";
      auto r = backup_engine::restore_wow_backup(installation(game.string()), *point);
      ASSERT_TRUE(r) << label << ": " << r.error().message;
      EXPECT_EQ(kept_contents(game), pristine) << label << " (killed while " << last_phase << ")";
      last_phase == "completed" ? ++completed : ++restored;
    }

    // The next import of the installation clears what the killed one left.
    ImportSelection next;
    next.addons = next.savedVariables = next.settings = true;
    next.profileMapping = ImportProfileMapping{{source.accounts[0]}, {target.accounts[0]}};
    auto again = import_ondri_profile(installation(game.string()), exported->exportPath,
                                      ImportConflictResolution::overwrite, next);
    ASSERT_TRUE(again) << label << ": " << again.error().message;
    EXPECT_EQ(temporary_files(game), std::vector<std::string>{}) << label;
    const auto staging = *path_rules::installation_storage_dir(
        game.string(), path_rules::StorageKind::importStaging);
    EXPECT_TRUE(stdfs::is_empty(staging)) << label;
    // Nor is a half-written restore point of the killed run left.
    for (const auto& e : stdfs::recursive_directory_iterator(program))
      EXPECT_FALSE(fs::is_partial_name(e.path().filename().string())) << label << ": " << e.path();
    path_rules::set_program_dir_override(dir.path() / "exporter");
    stdfs::remove_all(root);
  }
  std::printf("%d trials: %d killed before the apply, %d during it and restored, %d after it\n",
              kTrials, untouched, restored, completed);
  EXPECT_GE(restored, 3);
  path_rules::set_program_dir_override(std::nullopt);
}

}  // namespace
}  // namespace ondri::import_engine
