// AddOn icons from the CurseForge media host, through a cache folder.
#pragma once

#include <array>
#include <chrono>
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
  // Where the page shows it from: the cached file under the program's own
  // pages (`icon_page_address`), or a data address of its bytes when it
  // could not be cached.
  std::string src;
  bool operator==(const AddonIcon&) const = default;
};

// One icon per usable address, in order of first appearance; icons that
// cannot be had are left out (each with a warning in the log). A call
// handles at most `kMaxIconsPerCall` addresses and downloads at most
// `kMaxDownloadBytesPerCall` bytes within `kDownloadTimePerCall`; what is
// left over is left out, for a later call. Cached icons are not read: the
// page reads their files.
Result<std::vector<AddonIcon>, AddonIconError> load_addon_icons(
    const std::filesystem::path& cache_dir, const std::vector<std::string>& icon_urls);

// The largest icon accepted, declared or read.
inline constexpr std::uint64_t kMaxIconBytes = 2'097'152;
inline constexpr std::size_t kMaxIconsPerCall = 100;
inline constexpr std::uint64_t kMaxDownloadBytesPerCall = 16ull << 20;
// Of icons that could not be cached, answered as data addresses.
inline constexpr std::uint64_t kMaxInlineBytesPerCall = 4ull << 20;
inline constexpr std::chrono::seconds kDownloadTimePerCall{60};
// The cache keeps the icons used last within these bounds.
inline constexpr std::uint64_t kMaxCacheBytes = 64ull << 20;
inline constexpr std::size_t kMaxCacheFiles = 2000;

// Downloads one icon (at most `kMaxIconBytes`): into the file `into` when
// given (created, replacing one there; removed again on failure; the answer
// is then empty), else into memory. The reason when it could not be had.
using IconFetcher = std::function<std::expected<std::string, std::string>(
    const std::string& url, const std::filesystem::path* into)>;
// load_addon_icons with another downloader (tests).
Result<std::vector<AddonIcon>, AddonIconError> load_addon_icons(
    const std::filesystem::path& cache_dir, const std::vector<std::string>& icon_urls,
    const IconFetcher& fetch);
// The real downloader: a GET of the address with the icon limits.
std::expected<std::string, std::string> download_icon(const std::string& url,
                                                      const std::filesystem::path* into);

// Removes the cache's least recently used icons (never one of `keep`, the
// file names just answered) until it is within its bounds, and files that
// an ended process left half-written.
void prune_icon_cache(const std::filesystem::path& cache_dir, const std::vector<std::string>& keep);

// "/addon-icons/{file name}": where the program's pages find a cached icon.
inline constexpr std::string_view kIconPagePrefix = "/addon-icons/";
std::string icon_page_address(std::string_view cache_file_name);
// The cache file a page address names, or nullopt when it names none (only
// names `icon_cache_file_name` makes are answered).
std::optional<std::string> cache_file_of_page_address(std::string_view page_path);
// The MIME type of a cache file name's extension.
std::optional<std::string_view> icon_mime_type(std::string_view cache_file_name);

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
// and its https port, without user-info, as the HTTP client will read it.
// The scheme must be written "https://" exactly. A `media_host` of
// "host:port" names that port instead of 443.
bool is_curseforge_media_url(std::string_view address, std::string_view media_host);
bool is_curseforge_media_url(std::string_view address);  // the setting's host

// Whether the bytes begin as a picture of that type does (its signature):
// nothing else is kept or shown under the type's name.
inline constexpr std::size_t kIconSignatureBytes = 12;
bool is_icon_of_type(std::string_view bytes, const IconType& type);

// SipHash-1-3 (zero keys) of the address's bytes and one 0xFF byte, as 16
// lower-case hex digits, then '.' and the stored extension.
std::string icon_cache_file_name(std::string_view address, std::string_view stored_extension);
// "data:<mime>;base64,<standard base64 of the bytes>".
std::string icon_data_uri(std::string_view bytes, std::string_view mime_type);

}  // namespace ondri::addon_icons
