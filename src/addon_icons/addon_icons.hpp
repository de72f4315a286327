// AddOn icons from the CurseForge media host, through a cache folder.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace ondri::addon_icons {

ONDRI_WIRE_ENUM(AddonIconErrorCode, cacheUnavailable);
using AddonIconError = ErrorRecord<AddonIconErrorCode>;

struct AddonIcon {
  std::string iconUrl;  // exactly as requested
  std::string dataUri;
  bool operator==(const AddonIcon&) const = default;
};

// One icon per usable address, in order of first appearance; icons that
// cannot be had are left out (each with a warning in the log).
Result<std::vector<AddonIcon>, AddonIconError> load_addon_icons(
    const std::filesystem::path& cache_dir, const std::vector<std::string>& icon_urls);

// The largest icon accepted, declared or read.
inline constexpr std::uint64_t kMaxIconBytes = 2'097'152;

// Downloads one icon: its bytes, or the reason it could not be had.
using IconFetcher = std::function<std::expected<std::string, std::string>(const std::string& url)>;
// load_addon_icons with another downloader (tests).
Result<std::vector<AddonIcon>, AddonIconError> load_addon_icons(
    const std::filesystem::path& cache_dir, const std::vector<std::string>& icon_urls,
    const IconFetcher& fetch);
// The real downloader: a GET of the address with the icon limits.
std::expected<std::string, std::string> download_icon(const std::string& url);

// Setting ONDRI_CURSEFORGE_MEDIA_HOST (read on every call): the one host
// icons are fetched from; default "media.forgecdn.net".
std::string curseforge_media_host();

struct IconType {
  std::string_view stored_extension;
  std::string_view mime_type;
  bool operator==(const IconType&) const = default;
};
// The picture type an address names by the extension of its path part
// (before any '?' or '#'), compared without ASCII case; nothing for any
// extension but png, jpg, jpeg, gif and webp.
std::optional<IconType> accepted_icon_extension(std::string_view address);

// Whether the address is an https address on `media_host` (ASCII case aside)
// without user-info, as the HTTP client will read it. The scheme must be
// written "https://" exactly.
bool is_curseforge_media_url(std::string_view address, std::string_view media_host);
bool is_curseforge_media_url(std::string_view address);  // the setting's host

// SipHash-1-3 (zero keys) of the address's bytes and one 0xFF byte, as 16
// lower-case hex digits, then '.' and the stored extension.
std::string icon_cache_file_name(std::string_view address, std::string_view stored_extension);
// "data:<mime>;base64,<standard base64 of the bytes>".
std::string icon_data_uri(std::string_view bytes, std::string_view mime_type);

}  // namespace ondri::addon_icons
