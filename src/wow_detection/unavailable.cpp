/*
 * Answers the detection, listing and launch calls without touching a platform: detection and
 * launching fail with an error naming the call.
 */
#include "wow_detection/wow_detection.hpp"

namespace ondri::wow_detection {

Result<std::vector<WowInstallation>, WowDetectionError> detect_wow_installations() {
  return std::unexpected(
      unavailable_error(WowDetectionErrorCode::detectionTaskFailed, "detect_wow_installations"));
}

Result<std::vector<WowInstallation>, WowDetectionError> detect_wow_installations_in_path(
    const std::string&) {
  return std::unexpected(unavailable_error(WowDetectionErrorCode::detectionTaskFailed,
                                           "detect_wow_installations_in_path"));
}

// The return type has no place for an error, so the caller sees the same as when no client runs.
std::vector<std::string> list_running_wow_clients() { return {}; }

Result<std::string, std::string> launch_world_of_warcraft(const std::string&) {
  return std::unexpected(unavailable_message("launch_world_of_warcraft"));
}

}  // namespace ondri::wow_detection
