#include "package_upload/package_upload.hpp"

namespace ondri::package_upload {
namespace {
std::unexpected<PackageUploadError> unavailable(std::string_view command) {
  return std::unexpected(unavailable_error(PackageUploadErrorCode::uploadFailed, command));
}
}  // namespace

UploadResult<PackageUploadJob> start_package_upload(const std::string&, const std::string&,
                                                    const PackageUploadRequest&) {
  return unavailable("start_package_upload");
}
UploadResult<std::vector<PackageUploadJob>> list_package_upload_jobs(const std::string&) {
  return unavailable("list_package_upload_jobs");
}
UploadResult<PackageUploadJob> cancel_package_upload_job(const std::string&) {
  return unavailable("cancel_package_upload_job");
}
UploadResult<void> delete_package_object(const PackageUploadRequest&) {
  return unavailable("delete_package_object");
}

}  // namespace ondri::package_upload
