// AddOn icons from the CurseForge media host, through a cache folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace ondri::addon_icons {

enum class AddonIconErrorCode : std::uint8_t { cacheUnavailable };
inline constexpr std::array<std::string_view, 1> kAddonIconErrorCodeNames{"cacheUnavailable"};
constexpr std::string_view wire_name(AddonIconErrorCode v) {
  return kAddonIconErrorCodeNames[static_cast<int>(v)];
}
using AddonIconError = ErrorRecord<AddonIconErrorCode>;

struct AddonIcon {
  std::string iconUrl;  // exactly as requested
  std::string dataUri;
  bool operator==(const AddonIcon&) const = default;
};

// One icon per usable address, in order of first appearance; icons that
// cannot be had are left out.
Result<std::vector<AddonIcon>, AddonIconError> load_addon_icons(
    const std::filesystem::path& cache_dir, const std::vector<std::string>& icon_urls);

}  // namespace ondri::addon_icons
