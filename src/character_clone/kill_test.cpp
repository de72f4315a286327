// kill -9 during a clone's profile switch. The clone runs as a job in
// ondri-invoke (the real command layer and worker), which is killed at a
// random moment while it rewrites the target account's SavedVariables. Every
// file is then whole, either as it was or as the switch writes it, and the
// next clone of the installation leaves no temporary file anywhere in WTF.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <random>
#include <thread>

#include "character_clone/character_clone.hpp"
#include "character_clone/run.hpp"
#include "character_clone/test_support.hpp"
#include "fixtures/fixtures.hpp"
#include "path_rules/storage.hpp"
#include "profile_keys/profile_keys.hpp"
#include "support/fs/fs.hpp"
#include "testing/invoke_session.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::character_clone {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;
using Json = testing::InvokeSession::Json;
using Clock = std::chrono::steady_clock;

std::vector<std::string> temporaries(const stdfs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    const auto name = e.path().filename().string();
    if (fs::is_partial_name(name) || name.ends_with(".tmp")) out.push_back(e.path().string());
  }
  return out;
}

TEST(KillTrials, AKilledProfileSwitchLeavesWholeFilesAndNoTemporaryOne) {
  const auto invoke = testing::InvokeSession::program();
  if (!invoke) GTEST_SKIP() << "ondri-invoke is not built";
  testing::TempDir dir;
  // Large account files, so that the switch takes long enough to be hit.
  fixtures::FixtureSpec spec{.accounts = 1, .realms = 1, .characters = 2, .addons = 10};
  spec.savedvariables_bytes = 3 << 20;
  spec.leftovers = true;
  const auto made = fixtures::build_installation(dir / "pristine", spec);
  const auto& source = made.characters[0];
  const auto& target = made.characters[1];
  const Json request = {{"source",
                         {{"accountName", source.account},
                          {"realmName", source.realm},
                          {"characterName", source.name}}},
                        {"target",
                         {{"accountName", target.account},
                          {"realmName", target.realm},
                          {"characterName", target.name}}},
                        {"includeAccountSettings", false}};
  const stdfs::path sv_rel = stdfs::path("WTF/Account") / source.account / "SavedVariables";
  // Each account file as it is and as the switch writes it.
  std::map<std::string, std::pair<std::string, std::string>> versions;
  for (const auto& e : stdfs::directory_iterator(made.game_path / sv_rel)) {
    if (e.path().extension() != ".lua") continue;
    const auto text = testing::read_all(e.path());
    const auto switched =
        profile_keys::copy_profile_key_binding(text, source.profile_key(), target.profile_key());
    versions[e.path().filename().string()] = {text, switched ? switched->text : text};
  }

  const std::uint32_t seed =
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
  std::mt19937 rng(seed);
  RecordProperty("seed", static_cast<int>(seed));
  std::chrono::microseconds switch_time{0};
  int killed_in_switch = 0, left_behind = 0, trials = 0;
  // A trial whose switch ends before its moment comes (a busy machine makes
  // switches vary) is run again, up to a bound.
#if defined(__SANITIZE_ADDRESS__)
  // Each trial costs the sanitized build several times as much; its few still
  // walk every path of a killed switch, the tested build makes the twelve.
  constexpr int kKills = 4;
#else
  constexpr int kKills = 12;
#endif
  constexpr int kMostTrials = 4 * kKills;
  for (int trial = -1; killed_in_switch < kKills && trial < kMostTrials; ++trial) {
    // Trial -1 runs to its end, to time the switch.
    const std::string label = fmt::format("trial {} (seed {})", trial, seed);
    const stdfs::path root = dir / fmt::format("t{}", trial + 1);
    const stdfs::path game = root / "World of Warcraft" / made.product;
    stdfs::create_directories(game.parent_path());
    stdfs::copy(made.game_path, game, stdfs::copy_options::recursive);
    // Within the first half of a typical switch: most trials hit it.
    const auto delay = std::chrono::microseconds(
        trial < 0 ? 0 : std::uniform_int_distribution<long>(0, switch_time.count() / 2)(rng));
    bool in_switch = false;
    {
      testing::InvokeSession s(*invoke, root / "program", root / "xdg");
      const Json job =
          s.call("start_character_clone", {{"gamePath", game.string()}, {"request", request}});
      ASSERT_TRUE(job.is_object() && job.contains("jobId")) << label << ": " << job.dump();
      std::optional<Clock::time_point> switching_since;
      for (;;) {
        const Json list = s.call("list_character_clone_jobs", {{"gamePath", game.string()}});
        ASSERT_TRUE(list.is_array() && !list.empty()) << label << ": " << list.dump();
        const Json& j = list[0];
        const auto now = Clock::now();
        if (!switching_since && j["phase"] == "switchingProfiles") switching_since = now;
        if (trial < 0) {
          if (j["state"] != "running") {
            ASSERT_EQ(j["state"], "completed") << j.dump();
            switch_time = std::chrono::duration_cast<std::chrono::microseconds>(
                now - switching_since.value_or(now));
            break;
          }
          continue;
        }
        if (j["state"] != "running") break;  // ended before its moment came
        if (switching_since && now - *switching_since >= delay) {
          s.kill();
          in_switch = true;
          break;
        }
      }
    }
    if (trial < 0) {
      std::printf("an uninterrupted profile switch takes %.1f ms\n",
                  static_cast<double>(switch_time.count()) / 1000.0);
      switch_time = std::max(switch_time, std::chrono::microseconds(2000));
      continue;
    }
    ++trials;
    killed_in_switch += in_switch;
    left_behind += !temporaries(game / "WTF").empty();
    // Whole files only: either version, never a mix or a cut one.
    for (const auto& [name, v] : versions) {
      const auto now = testing::read_all(game / sv_rel / name);
      EXPECT_TRUE(now == v.first || now == v.second) << label << ": " << name;
    }
    // The next clone of the installation clears what the killed one left.
    path_rules::set_program_dir_override(root / "program");
    auto again =
        clone_character_ui(test::checked(game.string()),
                           CharacterCloneRequest{{source.account, source.realm, source.name},
                                                 {target.account, target.realm, target.name},
                                                 false,
                                                 {}});
    path_rules::set_program_dir_override(std::nullopt);
    ASSERT_TRUE(again) << label << ": " << again.error().message;
    EXPECT_EQ(temporaries(game / "WTF"), std::vector<std::string>{}) << label;
    stdfs::remove_all(root);
  }
  std::printf("%d trials, %d killed during the profile switch, %d left a temporary file\n", trials,
              killed_in_switch, left_behind);
  EXPECT_EQ(killed_in_switch, kKills);
}

}  // namespace
}  // namespace ondri::character_clone
