// What every storage request of the core has in common: the buckets, the
// object-path rule, the object and public addresses, the headers and time
// limits, and the check that keeps the user's token and key on https.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "support/http/http.hpp"

namespace ondri::package_upload {

inline constexpr std::string_view kPackageBucket = "ondri-profile-packages";
inline constexpr std::string_view kBackupBucket = "ondri-backups";

// The largest file an upload sends (200 MiB, both targets).
inline constexpr std::uint64_t kMaxUploadBytes = 209'715'200;
// Reads of the hashing pass and of the request body.
inline constexpr std::size_t kReadBufferBytes = 131'072;

// Packages and restore points: 30 s to connect, 30 s without a byte moving
// while sending, and 30 s from the last byte of the file to the end of the
// answer (of which at most `kMaxAnswerBodyBytes` are read). The sending as a
// whole keeps at least the pace of a slow line, so any file within the size
// limit can be sent on one, and a peer that takes a byte now and then
// cannot hold the job.
inline constexpr http::Limits kUploadLimits{.connect = std::chrono::seconds(30),
                                            .total = http::kLargeTransferFloor,
                                            .stall = std::chrono::seconds(30),
                                            .answer = std::chrono::seconds(30),
                                            .slowest_rate = http::kSlowestReasonableRate};
// What is read of an answer's body: enough for the service's error text.
inline constexpr std::size_t kMaxAnswerBodyBytes = 64 * 1024;
// The body cap of a request that reads that much of its answer: room for
// the piece that crosses it, which the reading cuts itself.
inline constexpr std::uint64_t kAnswerBodyCap = 2 * kMaxAnswerBodyBytes;
// What is read of a storage request's answer: its head and, of a refusal,
// the start of the service's text (at most `kMaxAnswerBodyBytes`); a
// success's body is not read. The reading stops there, so no answer can hold
// a request. `sink()` refers to this object, which must outlive the request.
struct StorageAnswer {
  std::optional<http::Head> seen;
  std::string body;
  // The reading was stopped on purpose, not by a failure of the transfer.
  bool read_enough = false;
  http::Sink sink();
};

// The longest part of an answer's body that a message quotes.
inline constexpr std::size_t kQuotedBodyChars = 300;
// Deletions and avatar requests: 60 s for the whole request.
inline constexpr http::Limits kStorageLimits{
    .connect = std::nullopt, .total = std::chrono::seconds(60), .stall = std::nullopt};

std::string_view bucket_of(PackageTarget target);
// "package" or "restore point", as the messages name the file.
std::string_view kind_word(PackageTarget target);

// Trimmed, at least two '/'-separated segments, none empty, "." or "..",
// no '\', '?', '#', no percent-escape (no '%' at all), no control character
// and at most `kMaxObjectPathChars` characters: the path stays one object of
// its bucket, whatever the address parser and the service's decoding make
// of it. The backend's rule for object names is the same. Every storage
// request of the core (packages, restore points, avatars, their removals)
// checks its path here before anything is built.
bool is_valid_storage_object_path(std::string_view path);
inline constexpr std::size_t kMaxObjectPathChars = 300;
inline constexpr std::string_view kInvalidObjectPathMessage =
    "The upload target is not a valid storage path.";

// `supabaseUrl` trimmed of white space and of every trailing '/'.
std::string storage_base(std::string_view supabase_url);
// "{base}/storage/v1/object/{bucket}/{path}" with every leading '/' of the
// path removed (the path is not trimmed).
std::string storage_object_url(std::string_view supabase_url, std::string_view bucket,
                               std::string_view object_path);
// "{base}/storage/v1/object/public/{bucket}/{path}".
std::string storage_public_url(std::string_view supabase_url, std::string_view bucket,
                               std::string_view object_path);

// The access token and key only ever travel over https (plain http only to a
// loopback host, for tests).
bool is_allowed_storage_base(std::string_view supabase_url);
inline constexpr std::string_view kInsecureBackendMessage =
    "The backend address must be an https address.";

// `apikey`, then `Authorization: Bearer {token}`, both as given.
std::vector<http::Header> storage_headers(std::string_view anon_key, std::string_view access_token);

// A text from the service (an answer's body) with the request's token and
// key taken out, should the service echo them.
std::string without_credentials(std::string text, std::string_view anon_key,
                                std::string_view access_token);

// The message of an upload the storage service refused.
std::string storage_upload_error_message(PackageTarget target, int status, std::string_view body);

inline constexpr std::string_view kUnreadableBody = "<unreadable response body>";

// An answer's body as a message quotes it: its white space runs and control
// characters as single blanks, trimmed, and cut to `kQuotedBodyChars`
// characters with "…" after a cut.
std::string quoted_body(std::string_view body_text);

}  // namespace ondri::package_upload
