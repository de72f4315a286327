// What killed imports and clones leave goes at the program's next start,
// for every installation, before any writer of it runs again: the staging
// folders below ImportStaging, and the temporary and partial files in the
// folders their journals name. Nothing else in those folders is touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include "import_engine/run.hpp"
#include "path_rules/storage.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::import_engine {
namespace {

// A process id no process has (the largest the kernel never hands out).
constexpr std::string_view kGonePid = "4194305";

TEST(Leftovers, AKilledRunsLeftoversGoAtTheNextStart) {
  ondri::testing::TempDir dir;
  path_rules::set_program_dir_override(dir / "program");
  const fs::Path game = dir / "game";
  const fs::Path wtf_char = game / "WTF/Account/A/R/C";
  const fs::Path sv = game / "WTF/Account/A/SavedVariables";
  const auto staging =
      path_rules::installation_storage_dir(game.string(), path_rules::StorageKind::importStaging)
          .value();
  const std::string copy_partial = "config-cache.wtf." + std::string(kGonePid) + "-1.partial";
  const std::string switch_partial = "Alpha.lua." + std::string(kGonePid) + "-2.partial";
  dir.write("game/WTF/Account/A/R/C/config-cache.wtf", "kept");
  dir.write("game/WTF/Account/A/R/C/" + copy_partial, "half a copy");
  dir.write("game/WTF/Account/A/SavedVariables/Alpha.lua", "kept");
  dir.write("game/WTF/Account/A/SavedVariables/.Alpha.lua.ondri-import-3.tmp", "half an import");
  dir.write("game/WTF/Account/A/SavedVariables/" + switch_partial, "half a switch");
  // A killed import's staging folder and journal, and a killed clone's journal.
  std::filesystem::create_directories(staging / "1700000000-0/files");
  ondri::testing::write_all(staging / "1700000000-0/files/x.lua", "staged");
  ondri::testing::write_all(staging / "1700000000-0.journal", sv.string() + std::string(1, '\0'));
  ondri::testing::write_all(
      staging / ("clone-" + std::string(kGonePid) + "-0.journal"),
      wtf_char.string() + std::string(1, '\0') + sv.string() + std::string(1, '\0'));

  // A killed restore's staging copy in the game folder, and its journal.
  const std::string restore_staging = ".ondri-restore." + std::string(kGonePid) + "-0.partial";
  const std::string restore_aside = ".ondri-restore-aside." + std::string(kGonePid) + "-1.partial";
  dir.write("game/" + restore_staging + "/0/0", "a staged copy");
  dir.write("game/" + restore_aside + "/0", "a file set aside");
  ondri::testing::write_all(staging / ("restore-" + std::string(kGonePid) + "-0.journal"),
                            game.string() + std::string(1, '\0'));

  // What a killed restore had set aside and not yet removed when it was killed.
  const std::string later_aside = ".ondri-restore-aside." + std::string(kGonePid) + "-2.partial";
  std::filesystem::create_directories(staging / later_aside);
  ondri::testing::write_all(staging / later_aside / "f0-1", "a replaced file");

  remove_import_leftovers_at_start();

  EXPECT_FALSE(std::filesystem::exists(game / restore_staging));
  EXPECT_FALSE(std::filesystem::exists(game / restore_aside));
  EXPECT_TRUE(std::filesystem::is_empty(staging));
  EXPECT_FALSE(std::filesystem::exists(wtf_char / copy_partial));
  EXPECT_FALSE(std::filesystem::exists(sv / switch_partial));
  EXPECT_FALSE(std::filesystem::exists(sv / ".Alpha.lua.ondri-import-3.tmp"));
  EXPECT_EQ(ondri::testing::read_all(wtf_char / "config-cache.wtf"), "kept");
  EXPECT_EQ(ondri::testing::read_all(sv / "Alpha.lua"), "kept");
  path_rules::set_program_dir_override(std::nullopt);
}

TEST(Leftovers, WhatARunningProcessHoldsStaysAtTheStart) {
  // Another session of this user (or a command-line run) is importing,
  // cloning and restoring while the program starts: its staging folder and
  // journals stay, and so do the files their journals name.
  ondri::testing::TempDir dir;
  path_rules::set_program_dir_override(dir / "program");
  const fs::Path game = dir / "game";
  const fs::Path sv = game / "WTF/Account/A/SavedVariables";
  const auto staging =
      path_rules::installation_storage_dir(game.string(), path_rules::StorageKind::importStaging)
          .value();
  const std::string alive = std::to_string(::getppid());
  dir.write("game/WTF/Account/A/SavedVariables/.Alpha.lua.ondri-import-3.tmp", "importing");
  const std::vector<std::string> held = {
      "1700000000-" + alive + "-0",
      "1700000000-" + alive + "-0.journal",
      "clone-" + alive + "-0.journal",
      "restore-" + alive + "-0.journal",
  };
  std::filesystem::create_directories(staging / held[0] / "files");
  for (std::size_t i = 1; i < held.size(); ++i)
    ondri::testing::write_all(staging / held[i], sv.string() + std::string(1, '\0'));
  // What its restore set aside, which it removes after the restore answered.
  const std::string aside = ".ondri-restore-aside." + alive + "-0.partial";
  std::filesystem::create_directories(staging / aside);
  ondri::testing::write_all(staging / aside / "f0-1", "a replaced file");
  // An earlier release's name says nobody's: it goes as before.
  std::filesystem::create_directories(staging / "1700000000-7");

  remove_import_leftovers_at_start();

  for (const auto& name : held) EXPECT_TRUE(std::filesystem::exists(staging / name)) << name;
  EXPECT_TRUE(std::filesystem::exists(staging / aside / "f0-1"));
  EXPECT_FALSE(std::filesystem::exists(staging / "1700000000-7"));
  EXPECT_TRUE(std::filesystem::exists(sv / ".Alpha.lua.ondri-import-3.tmp"));
  path_rules::set_program_dir_override(std::nullopt);
}

}  // namespace
}  // namespace ondri::import_engine
