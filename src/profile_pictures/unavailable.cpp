/*
 * Answers both public functions with an error that names the function called, without using an
 * argument, the network or the disk; it defines the same symbols as pictures.cpp, so one program
 * links one of the two.
 */
#include "profile_pictures/profile_pictures.hpp"

namespace ondri::profile_pictures {

PictureResult<std::vector<std::string>> download_profile_pictures(const std::string&,
                                                                  const std::string&,
                                                                  const std::vector<std::string>&) {
  return std::unexpected(ProfilePictureError{ProfilePictureErrorKind::network,
                                             unavailable_message("download_profile_pictures")});
}

PictureResult<std::vector<std::string>> extract_package_pictures(const std::string&,
                                                                 const std::string&,
                                                                 const std::string&) {
  // Storage, since extraction works on local files.
  return std::unexpected(ProfilePictureError{ProfilePictureErrorKind::storage,
                                             unavailable_message("extract_package_pictures")});
}

}  // namespace ondri::profile_pictures
