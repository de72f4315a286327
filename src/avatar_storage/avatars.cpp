// A creator's pictures in the bucket "ondri-avatars": one authenticated
// request to store or remove a picture, retried a few times when the
// service or the network has a passing failure.
#include <fmt/format.h>

#include <thread>

#include "avatar_storage/avatar_storage.hpp"
#include "package_upload/storage.hpp"
#include "support/http/http.hpp"

namespace ondri::avatar_storage {

namespace up = package_upload;

namespace {

constexpr std::string_view kAvatarBucket = "ondri-avatars";
constexpr int kAttempts = 4;
constexpr std::chrono::milliseconds kPauseStep{400};

// The answer of one attempt: success, or a message and whether another
// attempt may help.
struct Attempt {
  bool ok = false;
  bool retry = false;
  std::string message;
};

// Statuses taken as passing. Any other refusal, such as 403 or 413, is final and ends the attempts
// at once.
bool is_retryable_status(int s) {
  return s == 408 || s == 425 || s == 429 || s == 500 || s == 502 || s == 503 || s == 504;
}

// Sends the request once and sorts the outcome into three: an accepted status, a refusing status
// with its quoted body, or no status at all. With missing_is_success a 404 counts as done, so a
// removal that is repeated, or retried after its answer was lost, does not fail.
Attempt attempt(const http::Request& req, bool missing_is_success, std::string_view key,
                std::string_view token) {
  up::StorageAnswer answer;
  auto head = http::stream(req, answer.sink());
  const auto& [seen, body, read_enough] = answer;
  if (seen && (seen->success() || (missing_is_success && seen->status == 404))) return {true};
  if (seen) {
    // A transfer that ended in an error still has its body quoted when read_enough is set;
    // otherwise a fixed text takes the body's place.
    std::string text = head || read_enough
                           ? up::quoted_body(http::body_text(body, seen->header("content-type")))
                           : std::string(up::kUnreadableBody);
    // The service may echo what it was sent, so the key and the token are taken out of the
    // finished message, which goes on to the caller.
    return {false, is_retryable_status(seen->status),
            up::without_credentials(fmt::format("{}: {}", http::status_text(seen->status), text),
                                    key, token)};
  }
  // No status arrived. A request rejected as invalid would be rejected again, so it is not
  // retried; other transfer errors and a missing answer are.
  const bool refused = !head && head.error().kind == http::Error::Kind::invalid_request;
  return {false, !refused,
          head ? std::string("The storage service sent no answer.") : head.error().message};
}

// Up to four attempts with pauses of 400, 800 and 1,200 ms between them.
Attempt with_retries(const std::function<Attempt()>& once) {
  Attempt last;
  for (int n = 1; n <= kAttempts; ++n) {
    last = once();
    if (last.ok || !last.retry) return last;
    // The last attempt has no pause after it, so a lasting failure blocks the calling thread for
    // 2,400 ms plus the time of the four requests.
    if (n < kAttempts) std::this_thread::sleep_for(kPauseStep * n);
  }
  // Reached when the fourth attempt also met a passing failure; its message is the one reported,
  // and the earlier ones are dropped.
  return last;
}

// Puts the token into the headers, so the base address and the object path must have been checked
// before this is called.
http::Request storage_request(http::Method method, const std::string& supabase_url,
                              const std::string& key, const std::string& token,
                              const std::string& object_path) {
  http::Request req(http::BodyCap{up::kAnswerBodyCap});
  req.method = method;
  req.url = up::storage_object_url(supabase_url, kAvatarBucket, object_path);
  req.headers = up::storage_headers(key, token);
  req.user_agent = true;
  req.limits = up::kStorageLimits;
  return req;
}

// The page derives a removal's path from a stored public address, which
// the backend hands out: the storage path rule keeps it an object of the
// avatars bucket (a ".." segment, '?' or '#' would send the user's token to
// another bucket or endpoint). The page's paths may begin with '/'.
bool is_valid_avatar_object_path(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // The leading slashes are dropped for this check only; the callers build the address from the
  // path as it was given.
  return up::is_valid_storage_object_path(path);
}

// Gives 0 to 63, or -1 for a character outside the alphabet. '=' gives -1 as well, so the caller
// must deal with padding first.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Takes four characters at a time and turns each group into one to three bytes. An empty text
// succeeds with an empty string, so a caller that needs content must check for it.
std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // '=' is padding only in the third or fourth place of the last group. Anywhere else it falls
      // through to sextet and is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // a character after padding
      v[k] = sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    // The first character supplies the highest of the 24 bits. "QQ==" gives 0x410000 and decodes
    // to "A"; "QR==" gives 0x411000, whose low 16 bits are not zero, and is refused.
    const std::uint32_t bits =
        (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
        (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    // Bits that padding leaves unused must be zero.
    if ((pad == 1 && (bits & 0xff) != 0) || (pad == 2 && (bits & 0xffff) != 0)) return std::nullopt;
    out.push_back(static_cast<char>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<char>((bits >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(bits & 0xff));
  }
  return out;
}

Result<std::string, AvatarUploadError> upload_user_avatar(const AvatarUploadRequest& request) {
  auto bytes = decode_base64_strict(request.fileBase64);
  if (!bytes || bytes->empty())
    return std::unexpected(AvatarUploadError{AvatarUploadError::Kind::payloadUndecodable, {}});
  // Both checks come before the request is built, so a refused address or path never gets a
  // request that carries the token.
  if (!up::is_allowed_storage_base(request.supabaseUrl))
    return std::unexpected(AvatarUploadError{AvatarUploadError::Kind::failed,
                                             std::string(up::kInsecureBackendMessage)});
  if (!is_valid_avatar_object_path(request.objectPath))
    return std::unexpected(AvatarUploadError{AvatarUploadError::Kind::failed,
                                             std::string(up::kInvalidObjectPathMessage)});
  http::Request req =
      storage_request(http::Method::post, request.supabaseUrl, request.supabaseAnonKey,
                      request.accessToken, request.objectPath);
  req.headers.push_back({"cache-control", "max-age=3600"});
  req.headers.push_back({"Content-Type", request.contentType});
  // The bytes are moved once and stay in the request. Each attempt takes it by const reference, so
  // a retry sends the same body.
  req.body = std::move(*bytes);
  const Attempt outcome = with_retries(
      [&] { return attempt(req, false, request.supabaseAnonKey, request.accessToken); });
  if (!outcome.ok)
    return std::unexpected(AvatarUploadError{AvatarUploadError::Kind::failed, outcome.message});
  // The address is worked out from the request's own values, not read from the service's answer.
  return up::storage_public_url(request.supabaseUrl, kAvatarBucket, request.objectPath);
}

Result<void, std::string> delete_user_avatar(const AvatarDeleteRequest& request) {
  if (!up::is_allowed_storage_base(request.supabaseUrl))
    return std::unexpected(std::string(up::kInsecureBackendMessage));
  if (!is_valid_avatar_object_path(request.objectPath))
    return std::unexpected(std::string(up::kInvalidObjectPathMessage));
  const http::Request req =
      storage_request(http::Method::del, request.supabaseUrl, request.supabaseAnonKey,
                      request.accessToken, request.objectPath);
  const Attempt outcome = with_retries(
      [&] { return attempt(req, true, request.supabaseAnonKey, request.accessToken); });
  if (!outcome.ok) return std::unexpected(outcome.message);
  return {};
}

}  // namespace ondri::avatar_storage
