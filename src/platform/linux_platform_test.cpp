/*
 * Exercises LinuxPlatform with real child processes and throwaway folders. The options reach the
 * platform through a callback, which lets a test point the runner, the opener or the proc folder
 * into its own TempDir. Tests that launch something use a shell script in place of Wine or the
 * file manager; it records what it was given, and the test polls for that record because the
 * platform does not wait for what it starts. The process-list test forks a renamed `sleep` instead
 * and polls the list until it appears.
 */
#include "platform/linux_platform.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fixtures/wine_prefix.hpp"
#include "support/settings/settings.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::platform {
namespace {

namespace stdfs = std::filesystem;

// A copy of `sleep` under another name, running until the test ends.
class NamedProcess {
 public:
  NamedProcess(const stdfs::path& folder, const std::string& name) {
    const stdfs::path exe = folder / name;
    stdfs::copy_file("/bin/sleep", exe);
    stdfs::permissions(exe, stdfs::perms::owner_all);
    pid_ = fork();
    if (pid_ == 0) {
      // The path is passed as argv[0] too, so the last component of the program as started is
      // `name`. The 30 seconds end the child even if nobody kills it.
      execl(exe.c_str(), exe.c_str(), "30", static_cast<char*>(nullptr));
      // `_exit` and not `exit`: a child whose exec failed must not run the parent's exit handlers
      // or flush its copied output buffers.
      _exit(127);
    }
  }
  ~NamedProcess() {
    kill(pid_, SIGKILL);
    // Reaps the child, which would otherwise stay in the process list as a zombie.
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Waits for a file a started program writes; the program runs detached.
std::string wait_for_file(const stdfs::path& p) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (stdfs::exists(p)) {
      std::string s = testing::read_all(p);
      // "end" is the last thing the script writes, so text without it is not accepted as a
      // complete record.
      if (s.find("end\n") != std::string::npos) return s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A timeout gives an empty text, which makes the caller's comparison fail instead of hanging the
  // run.
  return {};
}

// Writes an executable script that records its arguments, working folder and WINEPREFIX beside
// itself: "runner" leaves "runner.out". It fills a ".tmp" file and then renames it, so a poller
// finds either no record or a whole one.
stdfs::path recording_script(const testing::TempDir& dir, const std::string& name) {
  const stdfs::path script = dir / name;
  testing::write_all(script,
                     "#!/bin/sh\n"
                     "out=\"$(dirname \"$0\")/" +
                         name +
                         ".out\"\n"
                         "{ echo \"args=$*\"; echo \"cwd=$(pwd)\"; echo \"prefix=$WINEPREFIX\"; "
                         "echo end; } > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
  stdfs::permissions(script, stdfs::perms::owner_all);
  return script;
}

TEST(LinuxProcesses, ListsProcessesByTheNamesTheyRunUnder) {
  testing::TempDir dir;
  NamedProcess game(dir.path(), "WowClassic.exe");
  LinuxPlatform platform([] { return LinuxOptions{}; });
  // The child may not have reached exec yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    auto list = platform.processes();
    ASSERT_TRUE(list);
    for (const auto& p : *list) {
      // The id alone is not enough: between fork and exec the child already has it but still runs
      // under the test program's name.
      if (p.id == static_cast<std::uint32_t>(game.pid()) && !p.names.empty() &&
          p.names.front() == "WowClassic.exe") {
        // The kernel's short name is cut to 15 bytes.
        EXPECT_NE(std::find(p.names.begin(), p.names.end(), "WowClassic.exe"), p.names.end());
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "the process did not show up";
}

TEST(LinuxProcesses, MissingProcFolderFails) {
  testing::TempDir dir;
  LinuxPlatform platform([&] {
    LinuxOptions o;
    // This folder is not created, so the call has to report an error and not an empty list.
    o.proc_root = dir / "no-proc";
    return o;
  });
  EXPECT_FALSE(platform.processes());
}

TEST(LinuxStart, WindowsProgramsRunThroughTheRunnerInTheirPrefix) {
  testing::TempDir dir;
  const auto fixture = fixtures::build_wine_prefix(dir / "prefix", {});
  const stdfs::path runner = recording_script(dir, "runner");
  LinuxPlatform platform([&] {
    LinuxOptions o;
    o.wine_runner = runner.string();
    return o;
  });
  const stdfs::path game = fixture.game_paths.at(0);
  ASSERT_TRUE(platform.start_process(game / "Wow.exe", game));
  const std::string out = wait_for_file(dir / "runner.out");
  // The options name no prefix, yet the record must show the one the game folder lies in.
  EXPECT_EQ(out, "args=" + (game / "Wow.exe").string() + "\ncwd=" + game.string() +
                     "\nprefix=" + fixture.prefix.string() + "\nend\n");
}

TEST(LinuxStart, AGameOnAMappedDriveRunsInThePrefixThatMapsIt) {
  testing::TempDir dir;
  fixtures::WinePrefixSpec spec;
  // The disk folder lies outside both prefixes, so the game's path alone does not tell which one
  // it belongs to.
  spec.drives = {{'d', (dir / "games-disk").string(), "hd"}};
  spec.games[0].windows_path = "D:\\World of Warcraft";
  fixtures::build_wine_prefix(dir / "other", {});
  const auto fixture = fixtures::build_wine_prefix(dir / "prefix", spec);
  const stdfs::path runner = recording_script(dir, "runner");
  LinuxPlatform platform([&] {
    LinuxOptions o;
    o.wine_runner = runner.string();
    // The prefix without a D: drive is listed first, so simply taking the first one would fail the
    // test.
    o.prefixes.extra = {dir / "other", dir / "prefix"};
    return o;
  });
  const stdfs::path game = fixture.game_paths.at(0);
  ASSERT_TRUE(platform.start_process(game / "Wow.exe", game));
  EXPECT_NE(wait_for_file(dir / "runner.out").find("\nprefix=" + fixture.prefix.string() + "\n"),
            std::string::npos);
  EXPECT_EQ(prefix_mapping({dir / "other"}, game / "Wow.exe"), dir / "other");  // only Z: maps it
}

TEST(LinuxStart, AMissingRunnerIsTheError) {
  testing::TempDir dir;
  LinuxPlatform platform([&] {
    LinuxOptions o;
    o.wine_runner = (dir / "no-such-wine").string();
    return o;
  });
  auto started = platform.start_process(dir / "Wow.exe", dir.path());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Wine was not found (" + (dir / "no-such-wine").string() +
                                 "). Install Wine, or name its program in ONDRI_WINE_RUNNER.");
}

TEST(LinuxFileManager, OpensTheFolderWithTheOpener) {
  testing::TempDir dir;
  const stdfs::path opener = recording_script(dir, "opener");
  stdfs::create_directories(dir / "Exports");
  LinuxPlatform platform([&] {
    LinuxOptions o;
    o.file_opener = opener.string();
    return o;
  });
  ASSERT_TRUE(platform.open_in_file_manager(dir / "Exports"));
  const std::string out = wait_for_file(dir / "opener.out");
  // Just the first recorded line is compared; the opener's working folder and prefix are left
  // open.
  EXPECT_EQ(out.substr(0, out.find('\n')), "args=" + (dir / "Exports").string());
}

TEST(LinuxOptions, ReadsTheSystemsVariablesAndTheProgramsSettings) {
  setenv("WINEPREFIX", "/p/one", 1);
  // The double colon leaves an empty entry between the two paths, which must not turn into a path
  // of its own.
  settings::ScopedSettings program(settings::Settings{.wine_prefixes = "/p/two::/p/three",
                                                      .wine_runner = "/opt/wine/bin/wine64"});
  const auto o = LinuxOptions::from_environment();
  // Removed once the options have been read, so later tests in this process do not inherit it.
  unsetenv("WINEPREFIX");
  EXPECT_EQ(o.prefixes.wineprefix, stdfs::path("/p/one"));
  EXPECT_EQ(o.prefixes.extra, (std::vector<stdfs::path>{"/p/two", "/p/three"}));
  EXPECT_EQ(o.wine_runner, "/opt/wine/bin/wine64");
  EXPECT_EQ(o.file_opener, "xdg-open");
}

}  // namespace
}  // namespace ondri::platform
