/*
 * Answers the calls that start, list and cancel downloads with a downloadFailed error built from
 * the command's name, without reading their arguments or keeping any job.
 */
#include "package_download/package_download.hpp"

namespace ondri::package_download {
namespace {
// The bare error converts to a DownloadResult of whichever value type the caller returns.
std::unexpected<PackageDownloadError> unavailable(std::string_view command) {
  return std::unexpected(unavailable_error(PackageDownloadErrorCode::downloadFailed, command));
}
}  // namespace

DownloadResult<PackageDownloadJob> start_package_download(const std::string&,
                                                          const PackageDownloadRequest&) {
  return unavailable("start_package_download");
}
DownloadResult<std::vector<PackageDownloadJob>> list_package_download_jobs(const std::string&) {
  return unavailable("list_package_download_jobs");
}
DownloadResult<PackageDownloadJob> cancel_package_download_job(const std::string&) {
  return unavailable("cancel_package_download_job");
}

}  // namespace ondri::package_download
