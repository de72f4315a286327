/*
 * Answers scan_wow_addons and read_enabled_addons with errors from unavailable_error, carrying
 * scanFailed and readFailed in turn; neither looks at its arguments, so callers get an error for
 * any input.
 */
#include "addon_scanner/addon_scanner.hpp"
#include "addon_scanner/enabled_addons.hpp"

namespace ondri::addon_scanner {

Result<std::vector<InstalledAddon>, AddonScanError> scan_wow_addons(const std::string&) {
  return std::unexpected(unavailable_error(AddonScanErrorCode::scanFailed, "scan_wow_addons"));
}

Result<std::optional<EnabledAddonList>, EnabledAddonsError> read_enabled_addons(
    const std::string&, const CharacterTarget&) {
  return std::unexpected(
      unavailable_error(EnabledAddonsErrorCode::readFailed, "read_enabled_addons"));
}

}  // namespace ondri::addon_scanner
