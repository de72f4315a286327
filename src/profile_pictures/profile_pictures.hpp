// The picture files of a shared interface: fetched from their addresses or
// taken from a package, into the installation's Pictures folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace ondri::profile_pictures {

ONDRI_WIRE_ENUM(ProfilePictureErrorKind, invalidInput, network, storage);

// Answered as {"kind", "message"}.
struct ProfilePictureError {
  ProfilePictureErrorKind kind = ProfilePictureErrorKind::storage;
  std::string message;
  bool operator==(const ProfilePictureError&) const = default;
};

template <typename T>
using PictureResult = Result<T, ProfilePictureError>;

// The paths of the files written, in the order of `urls`.
PictureResult<std::vector<std::string>> download_profile_pictures(
    const std::string& game_path, const std::string& profile_id,
    const std::vector<std::string>& urls);
// The paths of the files written, in the order of the package's screenshots.
PictureResult<std::vector<std::string>> extract_package_pictures(const std::string& game_path,
                                                                 const std::string& profile_id,
                                                                 const std::string& export_path);

}  // namespace ondri::profile_pictures
