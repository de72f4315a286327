/*
 * Answers scan_wow_wtf with a scanFailed error, without looking at the given path.
 */
#include "wtf_scanner/wtf_scanner.hpp"

namespace ondri::wtf_scanner {

Result<WtfScanResult, WtfScanError> scan_wow_wtf(const std::string&) {
  return std::unexpected(unavailable_error(WtfScanErrorCode::scanFailed, "scan_wow_wtf"));
}

}  // namespace ondri::wtf_scanner
