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

ImportEngineError invalid_installation_error(std::string_view game_path) {
  return error_of(
      ImportEngineErrorCode::invalidInstallationPath,
      fmt::format("The selected path is not a valid WoW installation directory: {}", game_path));
}

}  // namespace ondri::import_engine
