/*
 * Defines the two avatar calls so that each fails at once with a message made from its own name,
 * without reading the request.
 */
#include "avatar_storage/avatar_storage.hpp"

namespace ondri::avatar_storage {

Result<std::string, AvatarUploadError> upload_user_avatar(const AvatarUploadRequest&) {
  return std::unexpected(AvatarUploadError{AvatarUploadError::Kind::failed,
                                           unavailable_message("upload_user_avatar")});
}

Result<void, std::string> delete_user_avatar(const AvatarDeleteRequest&) {
  return std::unexpected(unavailable_message("delete_user_avatar"));
}

}  // namespace ondri::avatar_storage
