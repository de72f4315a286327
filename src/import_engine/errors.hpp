#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/types.hpp"
#include "path_rules/installation.hpp"

namespace ondri::import_engine {

ONDRI_WIRE_ENUM(ImportEngineErrorCode, invalidInstallationPath, packageMissing, invalidPackage,
                unsupportedPackage, packageLimitExceeded, backupFailed, importFailed,
                importCancelled, importJobMissing, rollbackFailed);
using ImportEngineError = ErrorRecord<ImportEngineErrorCode>;
template <typename T>
using ImportResultOr = Result<T, ImportEngineError>;
// The installation a command checked (path_rules::InstallationPath).
using Installation = path_rules::InstallationPath;

// "Import failed: {}" (importFailed).
ImportEngineError import_failed_error(std::string_view text);
// "Import package is invalid: {}" (invalidPackage).
ImportEngineError invalid_package_error(std::string_view text);
// A game path that names no installation (invalidInstallationPath), with
// the message of InstallationPath::check.
ImportEngineError invalid_installation_error(std::string message);
ImportEngineError error_of(ImportEngineErrorCode code, std::string message);

}  // namespace ondri::import_engine
