// Downloads of packages and restore points from signed links, and their jobs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "path_rules/installation.hpp"

namespace ondri::package_download {

ONDRI_WIRE_ENUM(PackageDownloadErrorCode, invalidRequest, packageTooLarge, downloadFailed,
                downloadCancelled, jobMissing);
using PackageDownloadError = ErrorRecord<PackageDownloadErrorCode>;

struct PackageDownloadRequest {
  PackageTarget target = PackageTarget::package;
  std::string url;
  std::string profileName;
  std::string version;
  std::optional<std::string> fileName;
  // The SHA-256 the backend announced for the file (64 hex digits): a
  // download whose bytes do not match fails. Required for a shared UI; a
  // restore point's is checked when the caller has it.
  std::optional<std::string> sha256;
  bool operator==(const PackageDownloadRequest&) const = default;
};

struct PackageDownloadResult {
  std::string packagePath;
  std::string fileName;
  std::string sizeBytes;  // decimal
  std::string sha256;
  bool operator==(const PackageDownloadResult&) const = default;
};

struct PackageDownloadJob {
  std::string jobId;
  std::string gamePath;
  std::string fileName;
  JobState state = JobState::running;
  std::uint8_t progressPercent = 0;
  std::string processedBytes = "0";  // decimal
  std::string totalBytes = "0";      // decimal; "0" while unknown
  std::string startedAtUnix;
  std::optional<std::string> finishedAtUnix;
  std::optional<PackageDownloadResult> result;
  std::optional<std::string> errorMessage;
  bool operator==(const PackageDownloadJob&) const = default;
};

template <typename T>
using DownloadResult = Result<T, PackageDownloadError>;

// Where a start begins with the page's text: the link must be a secure
// address, then the game path must name a folder, which becomes the
// installation a start takes; the first fault is the answer (invalidRequest).
DownloadResult<path_rules::InstallationPath> check_download_start(
    const std::string& game_path, const PackageDownloadRequest& request);
// The download of a package into the installation's exports folder, or of a
// restore point into its backups folder (`request.target`), as a job.
DownloadResult<PackageDownloadJob> start_package_download(
    const path_rules::InstallationPath& installation, const PackageDownloadRequest& request);
DownloadResult<std::vector<PackageDownloadJob>> list_package_download_jobs(
    const path_rules::InstallationPath& installation);
DownloadResult<PackageDownloadJob> cancel_package_download_job(const std::string& job_id);

// The largest file a download keeps: 256 MiB for a package, 512 MiB for a
// restore point (a file of exactly that size is accepted).
inline constexpr std::uint64_t kMaxPackageDownloadBytes = 268'435'456;
inline constexpr std::uint64_t kMaxBackupDownloadBytes = 536'870'912;

// The local name of a download: for a package the profile name and version,
// for a restore point its own file name (or the fallback name), made safe
// for every file system, at most 80 characters before the extension.
std::string download_file_name(bool is_restore_point, std::string_view first,
                               std::string_view second);
std::string sanitize_file_name_part(std::string_view text);

// Tests only: forget every download job.
void clear_download_jobs_for_tests();

// Tests only: a smaller ceiling for both kinds of file (nullopt: the real
// ones), so that a test streams a few MiB rather than hundreds to reach it.
void set_size_ceiling_for_tests(std::optional<std::uint64_t> bytes);

}  // namespace ondri::package_download
