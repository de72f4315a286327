// The user's avatar picture in the hosted backend's storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.hpp"

namespace ondri::avatar_storage {

struct AvatarUploadRequest {
  std::string supabaseUrl;
  std::string supabaseAnonKey;
  std::string accessToken;  // a credential: never logged
  std::string objectPath;
  std::string contentType;
  std::string fileBase64;
  bool operator==(const AvatarUploadRequest&) const = default;
};

struct AvatarDeleteRequest {
  std::string supabaseUrl;
  std::string supabaseAnonKey;
  std::string accessToken;
  std::string objectPath;
  bool operator==(const AvatarDeleteRequest&) const = default;
};

// The command words the two kinds itself.
struct AvatarUploadError {
  enum class Kind : std::uint8_t { payloadUndecodable, failed };
  Kind kind = Kind::failed;
  std::string message;
  bool operator==(const AvatarUploadError&) const = default;
};

// The public address of the stored picture.
Result<std::string, AvatarUploadError> upload_user_avatar(const AvatarUploadRequest& request);
// The error is the body's message.
Result<void, std::string> delete_user_avatar(const AvatarDeleteRequest& request);

// Standard base64 with '=' padding, nothing else allowed (no white space,
// no other alphabet, no bits set that padding leaves unused).
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace ondri::avatar_storage
