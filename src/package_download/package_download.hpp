// Downloads of packages and restore points from signed links, and their jobs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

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

DownloadResult<PackageDownloadJob> start_package_download(const std::string& game_path,
                                                          const PackageDownloadRequest& request);
DownloadResult<std::vector<PackageDownloadJob>> list_package_download_jobs(
    const std::string& game_path);
DownloadResult<PackageDownloadJob> cancel_package_download_job(const std::string& job_id);

}  // namespace ondri::package_download
