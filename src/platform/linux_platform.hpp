// The platform on Linux: Windows systems are the Wine prefixes of the user,
// processes come from /proc, Windows programs start through a Wine runner and
// folders open with the desktop's opener.
//
// Settings (environment variables, read on every call):
//   WINEPREFIX            a prefix to look at first
//   ONDRI_WINE_PREFIXES   more prefixes, separated by ':'
//   ONDRI_WINE_RUNNER     the program that runs a Windows program (default "wine")
//   ONDRI_FILE_OPENER     the program that shows a folder (default "xdg-open")
#pragma once

#include <functional>
#include <string>

#include "platform/platform.hpp"
#include "platform/wine_prefix.hpp"

namespace ondri::platform {

struct LinuxOptions {
  PrefixSearch prefixes;
  std::optional<std::string> user;  // preferred user folder inside prefixes
  // A program name (looked up on PATH) or path; it gets the Windows program's
  // native path as its one argument. Never run through a shell.
  std::string wine_runner = "wine";
  std::string file_opener = "xdg-open";
  Path proc_root = "/proc";

  static LinuxOptions from_environment();
};

class LinuxPlatform : public Platform {
 public:
  using OptionsSource = std::function<LinuxOptions()>;
  explicit LinuxPlatform(OptionsSource options = &LinuxOptions::from_environment);

  std::vector<std::shared_ptr<const WindowsSystem>> windows_systems() override;
  Result<std::vector<ProcessEntry>> processes() override;
  // Programs whose name ends in ".exe" start through the Wine runner, with
  // WINEPREFIX set to the prefix they lie in; others start directly.
  std::expected<void, std::string> start_process(const Path& program,
                                                 const Path& working_dir) override;
  std::expected<void, std::string> open_in_file_manager(const Path& folder) override;

 private:
  OptionsSource options_;
};

// The prefix whose drives map a program lying outside every prefix's own
// folders (a game on a D: drive that points elsewhere): the one with the
// deepest drive folder above it, the first of `prefixes` on ties.
std::optional<Path> prefix_mapping(const std::vector<Path>& prefixes, const Path& program);

// Starts `argv` in `working_dir` in a session of its own with the extra
// environment entries ("NAME=value") replacing the inherited ones of that
// name; a thread reaps it when it ends. The error is strerror's text.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const Path& working_dir,
                                                const std::vector<std::string>& env_overrides);

}  // namespace ondri::platform
