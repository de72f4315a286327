/*
 * Drives client listing, launching and the folder dialog without real processes. FakePlatform
 * supplies the process list and the start result and records what was started, while TempDir gives
 * the launcher real files to look up. Error texts are compared whole, so rewording a message in
 * the launcher breaks these tests.
 */
#include <gtest/gtest.h>

#include "platform/fake_platform.hpp"
#include "testing/temp_dir.hpp"
#include "wow_detection/wow_detection.hpp"

namespace ondri::wow_detection {
namespace {

namespace stdfs = std::filesystem;
using platform::FakePlatform;
using platform::ProcessEntry;

// WowLauncher.exe and Wow.exe.bak fail because whole names are compared. Process 14 repeats
// process 10's spelling and is dropped, while 15 differs in case and is kept.
TEST(RunningClients, WholeNamesOncePerSpellingInSnapshotOrder) {
  FakePlatform p;
  p.process_list = std::vector<ProcessEntry>{
      {1, {"systemd"}},
      {10, {"Wow.exe"}},
      {11, {"WowLauncher.exe"}},
      {12, {"Wow.exe.bak"}},
      {13, {"WowClassic.exe"}},
      {14, {"Wow.exe"}},
      {15, {"WOW.EXE"}},
      // Wine's loader as the kernel names it, with the game's path as argv[0].
      {16, {"worldofwarcraft.exe", "wine64-preloader", "WorldOfWarcraf"}},
      {17, {"wine-preloader", "wowt.exe"}},
  };
  EXPECT_EQ(list_running_wow_clients(p),
            (std::vector<std::string>{"Wow.exe", "WowClassic.exe", "WOW.EXE", "worldofwarcraft.exe",
                                      "wowt.exe"}));
  // An unreadable process list gives an empty result.
  p.process_list = std::unexpected(platform::PlatformError{});
  EXPECT_TRUE(list_running_wow_clients(p).empty());
}

TEST(Launch, StartsTheFirstExecutableInTheGameFolder) {
  testing::TempDir dir;
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::string started;  // empty: none
  };
  // The files' order in a case does not matter: Wow.exe wins over WowClassic.exe even when written
  // second. The other-case row expects the name as it is on disk.
  const std::vector<Case> cases{
      {"retail", {"Wow.exe", "WowT.exe"}, "Wow.exe"},
      {"classic", {"WowClassic.exe"}, "WowClassic.exe"},
      {"classic with Wow.exe", {"WowClassic.exe", "Wow.exe"}, "Wow.exe"},
      {"ptr", {"WowT.exe"}, "WowT.exe"},
      {"other case", {"wow.EXE"}, "wow.EXE"},
      {"none", {"WowB.exe", "Launcher.exe"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : c.files) dir.write(c.name + "/" + f, "MZ");
    FakePlatform p;
    const std::string folder = (dir / c.name).string();
    auto got = launch_world_of_warcraft(p, folder);
    if (c.started.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(),
                "No supported World of Warcraft executable was found in " + folder + ".");
      EXPECT_TRUE(p.started().empty());
    } else {
      const stdfs::path exe = dir / c.name / c.started;
      EXPECT_EQ(got, exe.string());
      // The game folder is expected as the second value, the one the launcher passes beside the
      // executable.
      EXPECT_EQ(p.started(), (std::vector<platform::StartedProcess>{{exe, folder}}));
    }
  }
}

TEST(Launch, AFailedStartIsReportedAndNoOtherExecutableTried) {
  testing::TempDir dir;
  dir.write("_classic_/Wow.exe", "MZ");
  dir.write("_classic_/WowClassic.exe", "MZ");
  // A folder named like the executable is no executable.
  stdfs::create_directories(dir / "_ptr_/Wow.exe");
  FakePlatform p;
  // Fails the first start, so one recorded attempt shows that WowClassic.exe was left alone.
  p.start_result = std::unexpected(std::string("Permission denied"));
  const std::string folder = (dir / "_classic_").string();
  auto got = launch_world_of_warcraft(p, folder);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Could not launch " + folder + "/Wow.exe: Permission denied");
  EXPECT_EQ(p.started().size(), 1u);
  EXPECT_FALSE(launch_world_of_warcraft(p, (dir / "_ptr_").string()));
}

TEST(FolderPicker, TitledDialogAndCancel) {
  std::string title;
  auto picked = pick_wow_installation_directory([&](std::string t) -> std::optional<stdfs::path> {
    title = t;
    // The byte 0xFF is not valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD.
    return stdfs::path("/games/World of Warcraft\xff");
  });
  EXPECT_EQ(title, "Select World of Warcraft folder");
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, std::optional<std::string>("/games/World of Warcraft\xEF\xBF\xBD"));
  auto cancelled = pick_wow_installation_directory(
      [](std::string) -> std::optional<stdfs::path> { return std::nullopt; });
  // Cancelling still counts as success.
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, std::nullopt);
}

}  // namespace
}  // namespace ondri::wow_detection
