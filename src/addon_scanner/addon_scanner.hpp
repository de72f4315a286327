// Reading the AddOns under Interface/AddOns from their .toc files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace ondri::addon_scanner {

enum class AddonScanErrorCode : std::uint8_t { invalidInstallationPath, addonsDirectoryMissing, scanFailed };
inline constexpr std::array<std::string_view, 3> kAddonScanErrorCodeNames{"invalidInstallationPath", "addonsDirectoryMissing", "scanFailed"};
constexpr std::string_view wire_name(AddonScanErrorCode v) { return kAddonScanErrorCodeNames[static_cast<int>(v)]; }
using AddonScanError = ErrorRecord<AddonScanErrorCode>;

struct InstalledAddon {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> author;
  std::vector<std::string> dependencies;
  std::string directoryName;
  std::string tocPath;
  std::optional<std::string> wagoId;
  std::optional<std::uint64_t> curseProjectId;
  bool operator==(const InstalledAddon&) const = default;
};

// One entry per folder with a .toc file, sorted by name (ASCII lower-cased),
// then by directoryName.
Result<std::vector<InstalledAddon>, AddonScanError> scan_wow_addons(const std::string& game_path);

}  // namespace ondri::addon_scanner
