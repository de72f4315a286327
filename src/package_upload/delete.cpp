// Removal of one uploaded object (a failed publish takes its package back).
#include <fmt/format.h>

#include "package_upload/package_upload.hpp"
#include "package_upload/storage.hpp"
#include "support/http/http.hpp"

namespace ondri::package_upload {

// Succeeds when the object is gone afterwards, so a 404 counts as removed and a repeated call does
// no harm.
UploadResult<void> delete_package_object(const PackageUploadRequest& request) {
  auto refuse = [](PackageUploadErrorCode code, std::string message) {
    return std::unexpected(PackageUploadError{code, std::move(message)});
  };
  // Both checks come before the request is built, so a refused path or base address sends nothing,
  // the access token included.
  if (!is_valid_storage_object_path(request.objectPath))
    return refuse(PackageUploadErrorCode::invalidRequest, std::string(kInvalidObjectPathMessage));
  if (!is_allowed_storage_base(request.supabaseUrl))
    return refuse(PackageUploadErrorCode::invalidRequest, std::string(kInsecureBackendMessage));
  http::Request req(http::BodyCap{kAnswerBodyCap});
  req.method = http::Method::del;
  req.url = storage_object_url(request.supabaseUrl, bucket_of(request.target), request.objectPath);
  req.headers = storage_headers(request.supabaseAnonKey, request.accessToken);
  req.user_agent = true;
  req.limits = kStorageLimits;
  // The answer's body is not read.
  http::Sink sink;
  // Set as soon as the head arrives, so the status is still known when the stream then ends in an
  // error.
  std::optional<int> status;
  sink.on_head = [&](const http::Head& h) -> std::expected<void, std::string> {
    status = h.status;
    if (h.success() || h.status == 404) return {};
    return std::unexpected("refused");
  };
  auto head = http::stream(req, sink);
  // The status decides before the stream's own result: a 204 followed by a broken connection is
  // still a removal, while a 403 is reported by its status text.
  if (status && (*status == 404 || (*status >= 200 && *status <= 299))) return {};
  if (status)
    return refuse(
        PackageUploadErrorCode::uploadFailed,
        fmt::format("{}: the uploaded file could not be removed.", http::status_text(*status)));
  // Without a status, the transport's error is the only explanation there is.
  return refuse(PackageUploadErrorCode::uploadFailed,
                head ? std::string("The storage service sent no answer.") : head.error().message);
}

}  // namespace ondri::package_upload
