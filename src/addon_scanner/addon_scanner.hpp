// Reading the AddOns under Interface/AddOns from their .toc files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "path_rules/installation.hpp"
#include "support/fs/fs.hpp"

namespace ondri::addon_scanner {

ONDRI_WIRE_ENUM(AddonScanErrorCode, invalidInstallationPath, addonsDirectoryMissing, scanFailed);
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
// The installation the page's game path names, or invalidInstallationPath
// with the check's message: where a scan command makes the text the value
// the scan takes.
Result<path_rules::InstallationPath, AddonScanError> check_installation(
    const std::string& game_path);
// The scan of a checked installation.
Result<std::vector<InstalledAddon>, AddonScanError> scan_wow_addons(
    const path_rules::InstallationPath& installation);

// One AddOn folder: nothing when it has no usable .toc file or cannot be read.
std::optional<InstalledAddon> scan_addon_folder(const fs::Path& folder);

// The record of one named folder under Interface/AddOns; nothing for a name
// that is empty, ".", "..", holds a separator, or names no folder. A folder
// without a usable .toc file gives a record named after the folder with an
// empty tocPath.
std::optional<InstalledAddon> installed_addon_info(const fs::Path& game, std::string_view folder);

// The other .toc entries of an AddOn folder's listing, in listing order,
// without `chosen`; only entries that read as files.
std::vector<fs::Path> list_addon_toc_files(const std::vector<fs::DirEntry>& listing,
                                           const fs::Path& chosen);

// {scanFailed, "AddOn scan failed: <message>"}.
AddonScanError addon_scan_failed_error(std::string_view message);

// <gamePath>/Interface/AddOns, each fixed name found without case.
fs::Path addons_dir(const fs::Path& game);

// By name (ASCII lower-cased bytes), then directoryName bytes; stable.
void sort_installed_addons(std::vector<InstalledAddon>& addons);

}  // namespace ondri::addon_scanner
