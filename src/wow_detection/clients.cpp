/*
 * Matches process names against the known client names, starts the game from its folder and turns
 * the folder dialog's answer into text. Listing and launching each have a form that takes the
 * platform, which holds the logic, and a form that hands it platform::current(). Paths and names
 * leave here through text::lossy_utf8, so the strings returned are for display and may differ from
 * the bytes on disk.
 */
#include <algorithm>

#include <fmt/format.h>

#include "path_rules/components.hpp"
#include "platform/platform.hpp"
#include "support/fs/fs.hpp"
#include "support/text/text.hpp"
#include "wow_detection/wow_detection.hpp"

namespace ondri::wow_detection {
namespace {

// Order matters: a folder with both WowClassic.exe and Wow.exe starts Wow.exe.
constexpr std::array<std::string_view, 3> kLaunchExecutables{"Wow.exe", "WowClassic.exe",
                                                             "WowT.exe"};

bool is_client_name(std::string_view name) {
  return std::any_of(WOW_CLIENT_PROCESS_NAMES.begin(), WOW_CLIENT_PROCESS_NAMES.end(),
                     [&](std::string_view want) { return text::iequals(name, want); });
}

}  // namespace

// Duplicates are dropped by exact spelling, so Wow.exe and WOW.EXE both stay. A failed snapshot
// looks the same as no client running.
std::vector<std::string> list_running_wow_clients(platform::Platform& platform) {
  std::vector<std::string> out;
  auto processes = platform.processes();
  if (!processes) return out;
  for (const auto& process : *processes) {
    for (const auto& raw : process.names) {
      if (!is_client_name(raw)) continue;
      std::string name = text::lossy_utf8(raw);
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
      break;  // one name per process
    }
  }
  return out;
}

std::vector<std::string> list_running_wow_clients() {
  return list_running_wow_clients(platform::current());
}

Result<std::string, std::string> launch_world_of_warcraft(platform::Platform& platform,
                                                          const std::string& game_path) {
  auto none_found = [&] {
    return std::unexpected(
        fmt::format("No supported World of Warcraft executable was found in {}.", game_path));
  };
  // Checked before the text becomes a path, since a NUL would end it early in system calls.
  if (path_rules::path_text_has_nul(game_path)) return none_found();
  const std::filesystem::path folder(game_path);
  for (auto name : kLaunchExecutables) {
    // Windows finds the file whatever its case; the exact name comes first.
    auto exe = fs::find_child(folder, name, false);
    if (!exe) continue;
    const std::string shown = text::lossy_utf8(exe->native());
    // A failed start ends the search; a missing file moves on to the next name.
    if (auto started = platform.start_process(*exe, folder); !started) {
      return std::unexpected(fmt::format("Could not launch {}: {}", shown, started.error()));
    }
    return shown;
  }
  return none_found();
}

Result<std::string, std::string> launch_world_of_warcraft(const std::string& game_path) {
  return launch_world_of_warcraft(platform::current(), game_path);
}

// Cancelling is a success holding nullopt, not an error.
Result<std::optional<std::string>, WowDetectionError> pick_wow_installation_directory(
    const FolderPicker& pick_folder) {
  auto chosen = pick_folder(std::string(kPickFolderTitle));
  if (!chosen) return std::optional<std::string>{};
  return std::optional<std::string>(text::lossy_utf8(chosen->native()));
}

}  // namespace ondri::wow_detection
