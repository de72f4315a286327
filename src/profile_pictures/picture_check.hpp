// Whether bytes are a picture of a type the program keeps (PNG, JPEG, WebP,
// AVIF), read as far as needed to be sure without decoding its pixels: the
// signature, the container's structure from end to end, and for PNG the
// image data inflated (into nothing) to exactly the size its header
// promises, so that neither a deflate bomb nor any other file passes as a
// picture.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ondri::profile_pictures {

// Nothing when `bytes` read as a picture; otherwise why not.
std::optional<std::string> picture_fault(std::string_view bytes);

// The most raw pixel data a PNG may promise (a 16-bit RGBA picture of
// about 4,000 by 4,000).
inline constexpr std::uint64_t kMaxPictureRawBytes = 128ull << 20;

}  // namespace ondri::profile_pictures
