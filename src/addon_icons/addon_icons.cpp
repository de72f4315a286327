/*
 * Turns a list of icon addresses into sources a page can show, downloading those the cache folder
 * lacks. load_addon_icons filters addresses by extension and host, derives a file name from the
 * address's hash, and answers a file already there without a fetch. Other icons go through
 * download_into_cache, which has the fetcher write a partial file and then renames it into place.
 * One Budget is shared by a call's downloads, so some icons may be left for a later call. After a
 * call that tried a download, prune_icon_cache trims the folder by modification time, which a
 * cache hit refreshes.
 */
#include "addon_icons/addon_icons.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "support/cleanup/cleanup.hpp"
#include "support/fs/fs.hpp"
#include "support/hash/hash.hpp"
#include "support/http/http.hpp"
#include "support/log/log.hpp"
#include "support/settings/settings.hpp"
#include "support/text/text.hpp"

namespace ondri::addon_icons {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto l = log::module("addon_icons");
  return l;
}

constexpr std::string_view kDefaultMediaHost = "media.forgecdn.net";

struct Accepted {
  std::string_view extension;
  IconType type;
};
// "jpg" and "jpeg" share one stored extension, so a cached JPEG is named ".jpg" whichever way its
// address spells it. icon_mime_type searches the stored spellings, so it has no answer for "jpeg".
constexpr std::array<Accepted, 5> kAccepted{{
    {"png", {"png", "image/png"}},
    {"jpg", {"jpg", "image/jpeg"}},
    {"jpeg", {"jpg", "image/jpeg"}},
    {"gif", {"gif", "image/gif"}},
    {"webp", {"webp", "image/webp"}},
}};

}  // namespace

std::string curseforge_media_host() {
  std::string host = settings::current()->curseforge_media_host;
  return host.empty() ? std::string(kDefaultMediaHost) : host;
}

std::optional<IconType> accepted_icon_extension(std::string_view address) {
  const std::string_view path = address.substr(0, address.find_first_of("?#"));
  const std::size_t dot = path.rfind('.');
  const std::string ext =
      text::ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
  for (const auto& a : kAccepted)
    if (a.extension == ext) return a.type;
  return std::nullopt;
}

bool is_curseforge_media_url(std::string_view address, std::string_view media_host) {
  if (!address.starts_with("https://")) return false;
  // The client's own parse of the address is what it would connect to.
  const auto parts = http::parse_url(address);
  if (!parts || parts->scheme != "https" || parts->has_user_info) return false;
  // The media host's https port only: another port of that host is another
  // server. A setting "host:port" names another one (a stand-in's).
  std::string_view host = media_host;
  std::uint16_t port = 443;
  // The last colon starts a port only when no ']' follows it. "[::1]" therefore stays whole, while
  // "[::1]:8443" splits into "[::1]" and 8443.
  if (const auto colon = media_host.rfind(':');
      colon != std::string_view::npos && media_host.find(']', colon) == std::string_view::npos) {
    host = media_host.substr(0, colon);
    const std::string digits(media_host.substr(colon + 1));
    const long p = std::strtol(digits.c_str(), nullptr, 10);
    // strtol gives 0 when there are no digits, so a setting of "host:" refuses every address. The
    // range test has to precede the cast, which would turn 65536 into 0.
    if (p <= 0 || p > 65535) return false;
    port = static_cast<std::uint16_t>(p);
  }
  return text::iequals(parts->host, host) && parts->port.value_or(443) == port;
}

bool is_icon_of_type(std::string_view bytes, const IconType& type) {
  const std::string_view ext = type.stored_extension;
  if (ext == "png") return bytes.starts_with("\x89PNG\r\n\x1a\n");
  if (ext == "jpg") return bytes.starts_with("\xFF\xD8\xFF");
  if (ext == "gif") return bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a");
  // Bytes 4 to 7 hold the RIFF length and are not compared. The size test comes first because
  // substr(8, 4) throws on fewer than 8 bytes.
  if (ext == "webp")
    return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
  return false;
}

bool is_curseforge_media_url(std::string_view address) {
  return is_curseforge_media_url(address, curseforge_media_host());
}

std::string icon_cache_file_name(std::string_view address, std::string_view stored_extension) {
  std::string input(address);
  // This byte is part of the hashed input. Changing it, or hashing only part of the address, would
  // rename every icon and leave the files already cached unfound.
  input.push_back('\xff');
  return hash::hex64(hash::siphash13(input)) + "." + std::string(stored_extension);
}

std::string icon_data_uri(std::string_view bytes, std::string_view mime_type) {
  return fmt::format("data:{};base64,{}", mime_type, text::base64(bytes));
}

std::string icon_page_address(std::string_view cache_file_name) {
  return std::string(kIconPagePrefix) + std::string(cache_file_name);
}

std::optional<std::string_view> icon_mime_type(std::string_view cache_file_name) {
  const auto dot = cache_file_name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view ext = cache_file_name.substr(dot + 1);
  for (const auto& a : kAccepted)
    if (a.type.stored_extension == ext) return a.type.mime_type;
  return std::nullopt;
}

namespace {

// 16 lower-case hex digits, '.', a stored extension: nothing else is a cache file.
bool is_cache_file_name(std::string_view name) {
  // 18 is the 16 digits, the dot and at least one character of extension; testing it first keeps
  // name[16] within bounds.
  if (name.size() < 18 || name[16] != '.' || !icon_mime_type(name)) return false;
  return std::all_of(name.begin(), name.begin() + 16,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::optional<std::string> cache_file_of_page_address(std::string_view page_path) {
  if (!page_path.starts_with(kIconPagePrefix)) return std::nullopt;
  const std::string_view name = page_path.substr(kIconPagePrefix.size());
  if (!is_cache_file_name(name)) return std::nullopt;
  return std::string(name);
}

void prune_icon_cache(const std::filesystem::path& cache_dir,
                      const std::vector<std::string>& keep) {
  (void)fs::remove_stale_partials(cache_dir, false);
  auto listing = fs::list_dir(cache_dir, fs::Follow::no);
  if (!listing) return;
  std::vector<const fs::DirEntry*> icons;
  std::uint64_t bytes = 0;
  for (const auto& e : *listing) {
    if (!e.status.is_file() || !is_cache_file_name(e.name)) continue;
    // These pointers refer into the listing, which must stay unchanged until the removal loop has
    // ended.
    icons.push_back(&e);
    bytes += e.status.size;
  }
  if (bytes <= kMaxCacheBytes && icons.size() <= kMaxCacheFiles) return;
  // Oldest use first; within one second, by name, so every run prunes alike.
  std::stable_sort(icons.begin(), icons.end(), [](const fs::DirEntry* a, const fs::DirEntry* b) {
    // Files of the same second keep the listing's order only because the sort is stable. A file
    // without a known time counts as 0 and goes first.
    return a->status.modified_unix.value_or(0) < b->status.modified_unix.value_or(0);
  });
  std::size_t count = icons.size();
  for (const auto* e : icons) {
    if (bytes <= kMaxCacheBytes && count <= kMaxCacheFiles) break;
    // A kept file still counts in both totals, so the cache can end above its bounds when too
    // little else can be removed.
    if (std::find(keep.begin(), keep.end(), e->name) != keep.end()) continue;
    // A file that cannot be removed also stays in the totals, and the loop goes on to the next
    // newer one.
    if (!fs::remove_file(e->path)) continue;
    bytes -= e->status.size;
    --count;
  }
}

namespace {

// What one call may still spend.
struct Budget {
  std::uint64_t downloaded = 0;
  std::uint64_t inline_bytes = 0;
  // The clock starts when the Budget is made, so time spent on cache hits counts too.
  std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + kDownloadTimePerCall;
  // Asked only before a download, so the last one may overshoot: one byte below 16 MiB still
  // admits a whole icon. Eight icons of 2 MiB reach the limit exactly and the ninth is refused.
  bool exhausted() const {
    return downloaded >= kMaxDownloadBytesPerCall || std::chrono::steady_clock::now() >= deadline;
  }
};

// Downloads one icon into the cache; its page address, or its bytes as a
// data address when the cache cannot keep it. nullopt when it is left out
// (the warning is logged); the command's error when there can be no cache
// folder at all.
Result<std::optional<std::string>, AddonIconError> download_into_cache(
    const std::string& url, const IconType& type, const fs::Path& cache_dir, const fs::Path& cached,
    const IconFetcher& fetch, Budget& budget) {
  // Must be read before the folder is created, as it is the only record of whether this call made
  // it.
  const auto before = fs::status(cache_dir, fs::Follow::yes);
  if (auto made = fs::create_directories(cache_dir); !made)
    return std::unexpected(AddonIconError{
        AddonIconErrorCode::cacheUnavailable,
        fmt::format("Could not create the AddOn icon cache folder {}: {}",
                    text::lossy_utf8(cache_dir.native()), fs::error_text(made.error()))});
  // The cache folder comes with the first icon it keeps, not with a failed download.
  Cleanup remove_unused_folder([&cache_dir] {
    if (auto left = fs::list_dir(cache_dir, fs::Follow::no); left && left->empty())
      (void)fs::remove_all(cache_dir);
  });
  // Only a folder known to have been absent may be removed again; if its state could not be read,
  // it is left alone.
  if (!before || before->exists()) remove_unused_folder.cancel();
  auto inline_icon = [&](std::string bytes) -> std::optional<std::string> {
    // Counts the raw bytes, not the longer base64 text. An icon refused here has already been
    // charged to the download budget.
    if (budget.inline_bytes + bytes.size() > kMaxInlineBytesPerCall) {
      logger()->warn("Could not load the icon {}: this call has answered enough icons", url);
      return std::nullopt;
    }
    budget.inline_bytes += bytes.size();
    return icon_data_uri(bytes, type.mime_type);
  };
  // The partial file is a sibling of the final one, so the rename stays within one folder.
  const fs::Path partial = fs::partial_sibling(cached);
  // A cache folder that takes no file: the icon comes in memory instead.
  if (auto probe = fs::WriteFile::create(partial); !probe) {
    auto bytes = fetch(url, nullptr);
    if (!bytes) {
      logger()->warn("Could not load the icon {}: {}", url, bytes.error());
      return std::nullopt;
    }
    remove_unused_folder.cancel();
    budget.downloaded += bytes->size();
    logger()->warn("Could not cache the icon {}: {}", url, fs::error_text(probe.error()));
    return inline_icon(std::move(*bytes));
  }
  // Declared after remove_unused_folder and so run before it: the partial file has to be gone when
  // that guard looks whether the folder is empty.
  Cleanup remove_partial([&] { (void)fs::remove_file(partial); });
  auto fetched = fetch(url, &partial);
  if (!fetched) {
    logger()->warn("Could not load the icon {}: {}", url, fetched.error());
    return std::nullopt;
  }
  remove_unused_folder.cancel();
  auto size = fs::status(partial, fs::Follow::no);
  // If the size cannot be read, the largest allowed size is charged, so the budget is not
  // undercounted.
  budget.downloaded += size ? size->size : kMaxIconBytes;
  if (auto moved = fs::rename(partial, cached); !moved) {
    logger()->warn("Could not cache the icon {}: {}", url, fs::error_text(moved.error()));
    // The bytes are read back instead of fetched again. This works because remove_partial runs
    // only when the function returns.
    auto bytes = fs::read_file(partial, kMaxIconBytes);
    if (!bytes) return std::nullopt;
    return inline_icon(std::move(*bytes));
  }
  // After the rename the partial path no longer names this download, so there is nothing left to
  // remove.
  remove_partial.cancel();
  return icon_page_address(cached.filename().string());
}

}  // namespace

Result<std::vector<AddonIcon>, AddonIconError> load_addon_icons(
    const std::filesystem::path& cache_dir, const std::vector<std::string>& icon_urls,
    const IconFetcher& fetch) {
  // Read once, so every address of the call is held to the same host even if the setting changes
  // meanwhile.
  const std::string host = curseforge_media_host();
  // Holds views of the caller's strings, which outlive the call. Repeats are dropped before
  // anything is counted.
  std::set<std::string_view> seen;
  std::vector<AddonIcon> out;
  std::vector<std::string> answered_files;
  Budget budget;
  std::size_t handled = 0, left_out = 0;
  bool downloaded = false;
  for (const auto& url : icon_urls) {
    if (!seen.insert(url).second) continue;
    const auto type = accepted_icon_extension(url);
    if (!type || !is_curseforge_media_url(url, host)) continue;
    // Cached icons count here as well as downloads, while unusable addresses do not. Of 120
    // different usable addresses, 100 are handled and 20 left out.
    if (handled == kMaxIconsPerCall) {
      ++left_out;
      continue;
    }
    ++handled;
    const std::string name = icon_cache_file_name(url, type->stored_extension);
    const fs::Path cached = cache_dir / name;
    if (auto st = fs::status(cached, fs::Follow::no); st && st->is_file()) {
      (void)fs::touch(cached);  // used now: the last to be pruned
      out.push_back({url, icon_page_address(name)});
      answered_files.push_back(name);
      continue;
    }
    // A spent budget stops downloads only; cached icons later in the list are still answered.
    if (budget.exhausted()) {
      ++left_out;
      continue;
    }
    downloaded = true;
    auto src = download_into_cache(url, *type, cache_dir, cached, fetch, budget);
    if (!src) {
      logger()->warn("{}", src.error().message);
      // Without a cache folder the whole call fails, and the icons gathered so far are dropped.
      return std::unexpected(std::move(src.error()));
    }
    if (*src) {
      // An icon answered as a data address has no cache file to protect from pruning.
      if ((*src)->starts_with(kIconPagePrefix)) answered_files.push_back(name);
      out.push_back({url, std::move(**src)});
    }
  }
  if (left_out > 0)
    logger()->warn("Left {} icons for a later call: one call loads at most {} icons and {} MB",
                   left_out, kMaxIconsPerCall, kMaxDownloadBytesPerCall >> 20);
  // A call answered wholly from the cache adds no files, so it skips listing the folder.
  if (downloaded) prune_icon_cache(cache_dir, answered_files);
  return out;
}

Result<std::vector<AddonIcon>, AddonIconError> load_addon_icons(
    const std::filesystem::path& cache_dir, const std::vector<std::string>& icon_urls) {
  return load_addon_icons(cache_dir, icon_urls, download_icon);
}

}  // namespace ondri::addon_icons
