#include "addon_icons/addon_icons.hpp"

#include <array>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "support/fs/fs.hpp"
#include "support/hash/hash.hpp"
#include "support/http/http.hpp"
#include "support/log/log.hpp"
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
constexpr std::array<Accepted, 5> kAccepted{{
    {"png", {"png", "image/png"}},
    {"jpg", {"jpg", "image/jpeg"}},
    {"jpeg", {"jpg", "image/jpeg"}},
    {"gif", {"gif", "image/gif"}},
    {"webp", {"webp", "image/webp"}},
}};

std::string base64(std::string_view in) {
  static constexpr char kTable[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += kTable[(v >> 6) & 63];
    out += kTable[v & 63];
  }
  if (const std::size_t rest = in.size() - i; rest > 0) {
    const unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += rest == 2 ? kTable[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::string curseforge_media_host() {
  const char* v = std::getenv("ONDRI_CURSEFORGE_MEDIA_HOST");
  return v && *v ? std::string(v) : std::string(kDefaultMediaHost);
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
  return text::iequals(parts->host, media_host);
}

bool is_curseforge_media_url(std::string_view address) {
  return is_curseforge_media_url(address, curseforge_media_host());
}

std::string icon_cache_file_name(std::string_view address, std::string_view stored_extension) {
  std::string input(address);
  input.push_back('\xff');
  return hash::hex64(hash::siphash13(input)) + "." + std::string(stored_extension);
}

std::string icon_data_uri(std::string_view bytes, std::string_view mime_type) {
  return fmt::format("data:{};base64,{}", mime_type, base64(bytes));
}

Result<std::vector<AddonIcon>, AddonIconError> load_addon_icons(
    const std::filesystem::path& cache_dir, const std::vector<std::string>& icon_urls,
    const IconFetcher& fetch) {
  const std::string host = curseforge_media_host();
  std::set<std::string_view> seen;
  std::vector<AddonIcon> out;
  for (const auto& url : icon_urls) {
    if (!seen.insert(url).second) continue;
    const auto type = accepted_icon_extension(url);
    if (!type || !is_curseforge_media_url(url, host)) continue;
    const fs::Path cached = cache_dir / icon_cache_file_name(url, type->stored_extension);
    if (auto bytes = fs::read_file(cached)) {
      out.push_back({url, icon_data_uri(*bytes, type->mime_type)});
      continue;
    }
    auto bytes = fetch(url);
    if (!bytes) {
      logger()->warn("Could not load the icon {}: {}", url, bytes.error());
      continue;
    }
    if (auto made = fs::create_directories(cache_dir); !made) {
      logger()->warn("Could not load the icon {}: {}", url, fs::error_text(made.error()));
      continue;
    }
    if (auto written = fs::write_file_atomic(cached, *bytes); !written)
      logger()->warn("Could not cache the icon {}: {}", url, fs::error_text(written.error()));
    out.push_back({url, icon_data_uri(*bytes, type->mime_type)});
  }
  return out;
}

Result<std::vector<AddonIcon>, AddonIconError> load_addon_icons(
    const std::filesystem::path& cache_dir, const std::vector<std::string>& icon_urls) {
  return load_addon_icons(cache_dir, icon_urls, download_icon);
}

}  // namespace ondri::addon_icons
