/*
 * Answers each load with a cacheUnavailable error that names the call, using neither the folder
 * nor the addresses.
 */
#include "addon_icons/addon_icons.hpp"

namespace ondri::addon_icons {

Result<std::vector<AddonIcon>, AddonIconError> load_addon_icons(const std::filesystem::path&,
                                                                const std::vector<std::string>&) {
  return std::unexpected(
      unavailable_error(AddonIconErrorCode::cacheUnavailable, "load_addon_icons"));
}

}  // namespace ondri::addon_icons
