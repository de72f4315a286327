/*
 * Keeps the import entry points linkable where importing cannot be done: they ignore their
 * arguments and return an importFailed error naming the command, so nothing is read, started,
 * listed or cancelled.
 */
#include "import_engine/import_engine.hpp"

namespace ondri::import_engine {
namespace {
// Returning std::unexpected rather than a full result lets one helper serve entry points whose
// value types differ.
std::unexpected<ImportEngineError> unavailable(std::string_view command) {
  return std::unexpected(unavailable_error(ImportEngineErrorCode::importFailed, command));
}
}  // namespace

ImportResultOr<ImportResult> import_ondri_profile(const std::string&, const std::string&,
                                                  ImportConflictResolution,
                                                  const ImportSelection&) {
  return unavailable("import_ondri_profile");
}
ImportResultOr<ImportJob> start_ondri_import(const std::string&, const std::string&,
                                             ImportConflictResolution, const ImportSelection&) {
  return unavailable("start_ondri_import");
}
ImportResultOr<std::vector<ImportJob>> list_ondri_import_jobs(const std::string&) {
  return unavailable("list_ondri_import_jobs");
}
ImportResultOr<ImportJob> cancel_ondri_import_job(const std::string&) {
  return unavailable("cancel_ondri_import_job");
}

}  // namespace ondri::import_engine
