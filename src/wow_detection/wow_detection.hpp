// Finding the game's installations on this machine, the running game clients
// and the game launch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace ondri::wow_detection {

enum class WowDetectionErrorCode : std::uint8_t { detectionTaskFailed, invalidInstallationPath };
inline constexpr std::array<std::string_view, 2> kWowDetectionErrorCodeNames{"detectionTaskFailed", "invalidInstallationPath"};
constexpr std::string_view wire_name(WowDetectionErrorCode v) { return kWowDetectionErrorCodeNames[static_cast<int>(v)]; }
using WowDetectionError = ErrorRecord<WowDetectionErrorCode>;

// Every product folder found, ordered retail, anniversary, classic,
// classicEra, ptr, then by gamePath. Never fails in practice.
Result<std::vector<WowInstallation>, WowDetectionError> detect_wow_installations();
// The same detection limited to one folder (the game's root or a product
// folder); a non-empty list or invalidInstallationPath.
Result<std::vector<WowInstallation>, WowDetectionError> detect_wow_installations_in_path(
    const std::string& path);
// Executable names of running game clients, as the process list spells them.
std::vector<std::string> list_running_wow_clients();
// Starts the first of Wow.exe, WowClassic.exe, WowT.exe found in the folder;
// the error is the plain message the command answers.
Result<std::string, std::string> launch_world_of_warcraft(const std::string& game_path);

}  // namespace ondri::wow_detection
