/*
 * Answers fingerprint_wow_addons with a scanFailed error from unavailable_error, ignoring the
 * arguments and never calling the progress callback.
 */
#include "addon_scanner/fingerprint/fingerprint.hpp"

namespace ondri::addon_scanner {

Result<std::vector<AddonFingerprint>, AddonScanError> fingerprint_wow_addons(
    const std::string&, const std::vector<std::string>&, CancelFlag, FingerprintProgressCallback) {
  return std::unexpected(
      unavailable_error(AddonScanErrorCode::scanFailed, "fingerprint_wow_addons"));
}

}  // namespace ondri::addon_scanner
