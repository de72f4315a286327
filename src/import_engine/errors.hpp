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

}  // namespace ondri::import_engine
