#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/types.hpp"

namespace ondri::import_engine {

ONDRI_WIRE_ENUM(ImportEngineErrorCode, invalidInstallationPath, packageMissing, invalidPackage,
                unsupportedPackage, packageLimitExceeded, backupFailed, importFailed,
                importCancelled, importJobMissing, rollbackFailed);
using ImportEngineError = ErrorRecord<ImportEngineErrorCode>;
template <typename T>
using ImportResultOr = Result<T, ImportEngineError>;

// "Import failed: {}" (importFailed).
ImportEngineError import_failed_error(std::string_view text);
// "Import package is invalid: {}" (invalidPackage).
ImportEngineError invalid_package_error(std::string_view text);
// "The selected path is not a valid WoW installation directory: {}".
ImportEngineError invalid_installation_error(std::string_view game_path);
ImportEngineError error_of(ImportEngineErrorCode code, std::string message);

}  // namespace ondri::import_engine
