#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/types.hpp"

namespace ondri::import_engine {

enum class ImportEngineErrorCode : std::uint8_t {
  invalidInstallationPath,
  packageMissing,
  invalidPackage,
  unsupportedPackage,
  packageLimitExceeded,
  backupFailed,
  importFailed,
  importCancelled,
  importJobMissing,
  rollbackFailed
};
inline constexpr std::array<std::string_view, 10> kImportEngineErrorCodeNames{
    "invalidInstallationPath", "packageMissing", "invalidPackage", "unsupportedPackage",
    "packageLimitExceeded",    "backupFailed",   "importFailed",   "importCancelled",
    "importJobMissing",        "rollbackFailed"};
constexpr std::string_view wire_name(ImportEngineErrorCode v) {
  return kImportEngineErrorCodeNames[static_cast<int>(v)];
}
using ImportEngineError = ErrorRecord<ImportEngineErrorCode>;

}  // namespace ondri::import_engine
