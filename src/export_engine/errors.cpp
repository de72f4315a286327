// The export engine's errors, each with its message's fixed opening.
#include <fmt/format.h>

#include "export_engine/internal.hpp"

namespace ondri::export_engine {

// Puts the detail after a fixed opening. io_error goes through here as well, so a system error
// carries the exportFailed code and the same opening.
ExportEngineError export_failed_error(std::string_view inner) {
  return {ExportEngineErrorCode::exportFailed, fmt::format("Creating export failed: {}", inner)};
}
ExportEngineError validation_failed_error(std::string_view inner) {
  return {ExportEngineErrorCode::validationFailed,
          fmt::format("Export validation failed: {}", inner)};
}
ExportEngineError invalid_archive_error(std::string_view inner) {
  return {ExportEngineErrorCode::invalidExportArchive,
          fmt::format("Export archive is invalid: {}", inner)};
}
// Takes no detail: the message is the shared constant exactly as it stands, so it reads the same
// wherever a cancellation is reported.
ExportEngineError cancelled_error() {
  return {ExportEngineErrorCode::exportCancelled, std::string(kCancelledMessage)};
}
ExportEngineError io_error(const std::error_code& ec) {
  return export_failed_error(fs::error_text(ec));
}
ExportEngineError missing_directory_error(const fs::Path& dir) {
  return {ExportEngineErrorCode::missingSourceDirectory,
          fmt::format("Missing required directory for export in installation: {}", path_text(dir))};
}
// The caller supplies the reason as finished text; a std::error_code has to be turned into words
// first, as io_error does.
ExportEngineError directory_error(const fs::Path& dir, std::string_view reason) {
  return {ExportEngineErrorCode::exportDirectoryUnavailable,
          fmt::format("Could not prepare export directory at {}: {}", path_text(dir), reason)};
}
// Lets a function with an expected result write "return fail(...)"; the record is taken by value
// and moved on.
std::unexpected<ExportEngineError> fail(ExportEngineError e) {
  return std::unexpected(std::move(e));
}

}  // namespace ondri::export_engine
