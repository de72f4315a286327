// Uploads of packages and restore points to the hosted backend's storage,
// upload jobs and the removal of an uploaded object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "path_rules/installation.hpp"

namespace ondri::package_upload {

ONDRI_WIRE_ENUM(PackageUploadErrorCode, invalidRequest, packageTooLarge, uploadFailed,
                uploadCancelled, jobMissing);
using PackageUploadError = ErrorRecord<PackageUploadErrorCode>;

ONDRI_WIRE_ENUM(UploadPhase, checking, sending, done);

struct PackageUploadRequest {
  PackageTarget target = PackageTarget::package;
  std::string supabaseUrl;
  std::string supabaseAnonKey;
  std::string accessToken;  // a credential: never logged
  std::string objectPath;
  bool operator==(const PackageUploadRequest&) const = default;
};

struct PackageUploadResult {
  std::string objectPath;
  std::string sizeBytes;  // decimal
  std::string sha256;     // 64 lower-case hex digits
  bool operator==(const PackageUploadResult&) const = default;
};

struct PackageUploadJob {
  std::string jobId;
  std::string gamePath;
  std::string packagePath;
  std::string fileName;
  JobState state = JobState::running;
  UploadPhase phase = UploadPhase::checking;
  std::uint8_t progressPercent = 0;
  std::string processedBytes = "0";  // decimal
  std::string totalBytes = "0";      // decimal
  std::string startedAtUnix;
  std::optional<std::string> finishedAtUnix;
  std::optional<PackageUploadResult> result;
  std::optional<std::string> errorMessage;
  bool operator==(const PackageUploadJob&) const = default;
};

template <typename T>
using UploadResult = Result<T, PackageUploadError>;

// Where a start begins with the page's text: the request's own faults (its
// object path, the sign-in, the backend's address), then the game path,
// which must name a folder and becomes the installation a start takes; the
// first fault is the answer (invalidRequest).
UploadResult<path_rules::InstallationPath> check_upload_start(const std::string& game_path,
                                                              const PackageUploadRequest& request);
// The upload of a package of the installation's exports folder, or of a
// restore point of its backups folder (`request.target`), as a job.
UploadResult<PackageUploadJob> start_package_upload(
    const path_rules::InstallationPath& installation, const std::string& package_path,
    const PackageUploadRequest& request);
UploadResult<std::vector<PackageUploadJob>> list_package_upload_jobs(
    const path_rules::InstallationPath& installation);
UploadResult<PackageUploadJob> cancel_package_upload_job(const std::string& job_id);
UploadResult<void> delete_package_object(const PackageUploadRequest& request);

// Tests only: forget every upload job.
void clear_upload_jobs_for_tests();

}  // namespace ondri::package_upload
