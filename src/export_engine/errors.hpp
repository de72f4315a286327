#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/types.hpp"

namespace ondri::export_engine {

enum class ExportEngineErrorCode : std::uint8_t {
  invalidInstallationPath,
  missingSourceDirectory,
  exportDirectoryUnavailable,
  invalidExportArchive,
  exportFailed,
  exportCancelled,
  exportJobMissing,
  validationFailed
};
inline constexpr std::array<std::string_view, 8> kExportEngineErrorCodeNames{
    "invalidInstallationPath", "missingSourceDirectory", "exportDirectoryUnavailable",
    "invalidExportArchive",    "exportFailed",           "exportCancelled",
    "exportJobMissing",        "validationFailed"};
constexpr std::string_view wire_name(ExportEngineErrorCode v) {
  return kExportEngineErrorCodeNames[static_cast<int>(v)];
}
using ExportEngineError = ErrorRecord<ExportEngineErrorCode>;

}  // namespace ondri::export_engine
