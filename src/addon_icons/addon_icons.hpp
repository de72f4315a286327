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

ONDRI_WIRE_ENUM(AddonIconErrorCode, cacheUnavailable);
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
