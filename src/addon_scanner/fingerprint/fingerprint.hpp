// Fingerprints of AddOn folders, for matching them against the catalog, and
// the process-wide map of cancel flags of running fingerprint runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addon_scanner/addon_scanner.hpp"

namespace ondri::addon_scanner {

struct AddonFingerprint {
  std::string directoryName;  // as found on disk
  std::uint32_t fingerprint = 0;
  bool operator==(const AddonFingerprint&) const = default;
};

struct FingerprintProgress {
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  std::string currentDirectory;
  bool operator==(const FingerprintProgress&) const = default;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
using FingerprintProgressCallback = std::function<void(const FingerprintProgress&)>;

// Calls `progress` before each folder; stops (successfully) at the next
// folder once `cancel` is set. Sorted by directoryName. A command makes the
// page's game path the installation with check_installation first.
Result<std::vector<AddonFingerprint>, AddonScanError> fingerprint_wow_addons(
    const path_rules::InstallationPath& installation,
    const std::vector<std::string>& directory_names, CancelFlag cancel,
    FingerprintProgressCallback progress);

// MurmurHash2 (seed 1) of the file's bytes without the white-space bytes
// tab, line feed, carriage return and blank; nothing else is dropped.
std::uint32_t addon_file_fingerprint(std::string_view bytes);
// MurmurHash2 (seed 1) of the sorted file fingerprints written in decimal
// without separators; nothing for an empty list.
std::optional<std::uint32_t> addon_folder_fingerprint(std::vector<std::uint32_t> hashes);
// Appends the file fingerprint of every .lua, .xml and .toc file below
// `folder` (links are skipped, not followed). Any unreadable entry fails the
// whole folder with scanFailed; the files of one folder are read in parallel.
Result<void, AddonScanError> fingerprint_folder_files(const fs::Path& folder,
                                                      std::vector<std::uint32_t>& hashes);

// A new flag under `job_key`, replacing (and dropping) any earlier one.
CancelFlag register_fingerprint_cancel_flag(const std::string& job_key);
void remove_fingerprint_cancel_flag(const std::string& job_key);
// Sets the flag stored under exactly `job_key`; an unknown key does nothing.
void cancel_addon_fingerprint(std::string_view job_key);

}  // namespace ondri::addon_scanner
