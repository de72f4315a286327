/*
 * Names the failure codes of the export engine and ties them to the shared ErrorRecord template,
 * giving the type that the builders in errors.cpp return.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/types.hpp"

namespace ondri::export_engine {

ONDRI_WIRE_ENUM(ExportEngineErrorCode, invalidInstallationPath, missingSourceDirectory,
                exportDirectoryUnavailable, invalidExportArchive, exportFailed, exportCancelled,
                exportJobMissing, validationFailed);
using ExportEngineError = ErrorRecord<ExportEngineErrorCode>;

}  // namespace ondri::export_engine
