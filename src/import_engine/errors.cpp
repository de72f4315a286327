/*
 * Builds the engine's error records: two helpers put a fixed prefix before the caller's text, the
 * installation helper passes its message through as it is, and all three end in error_of, which
 * pairs code and message.
 */
#include "import_engine/errors.hpp"

#include <fmt/format.h>

namespace ondri::import_engine {

ImportEngineError error_of(ImportEngineErrorCode code, std::string message) {
  return ImportEngineError{code, std::move(message)};
}

ImportEngineError import_failed_error(std::string_view text) {
  return error_of(ImportEngineErrorCode::importFailed, fmt::format("Import failed: {}", text));
}

ImportEngineError invalid_package_error(std::string_view text) {
  return error_of(ImportEngineErrorCode::invalidPackage,
                  fmt::format("Import package is invalid: {}", text));
}

ImportEngineError invalid_installation_error(std::string message) {
  return error_of(ImportEngineErrorCode::invalidInstallationPath, std::move(message));
}

}  // namespace ondri::import_engine
