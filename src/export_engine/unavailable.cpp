/*
 * Defines the export engine's functions so that they fail at once: each export command returns the
 * same error code together with its own name, through one shared helper. Only the default
 * selection succeeds, with fixed values. The parameters are unnamed because none is used, so no
 * path is checked, no job is started and no state is kept between calls.
 */
#include "export_engine/export_engine.hpp"

namespace ondri::export_engine {
namespace {
// The bare std::unexpected converts to a result of whatever value type the caller returns, so one
// helper serves them all. The caller passes its own function name as the command.
std::unexpected<ExportEngineError> unavailable(std::string_view command) {
  return std::unexpected(unavailable_error(ExportEngineErrorCode::exportFailed, command));
}
}  // namespace

// The game path is ignored, so the same selection comes back even for a path that names no
// installation.
ExportResult<ExportSelection> default_export_selection(const std::string&) {
  // The callers' own stubs below answer; the selection itself is harmless.
  ExportSelection selection;
  // Fields not assigned here, such as savedVariablePaths, keep the defaults of the type.
  selection.includeSettings = true;
  selection.profileName = "Ondri Profile";
  return selection;
}

// Returns before any work, so the progress observer is never called and the cancel flag never
// read.
ExportResult<ExportFileInfo> export_wow_profile(const std::string&, const ExportSelection&,
                                                ProgressObserver, CancelFlag) {
  return unavailable("export_wow_profile");
}
ExportResult<ExportJob> start_wow_export_profile(const std::string&, const ExportSelection&) {
  return unavailable("start_wow_export_profile");
}
ExportResult<ExportSizeEstimate> estimate_wow_export_size(const std::string&,
                                                          const ExportSelection&) {
  return unavailable("estimate_wow_export_size");
}
// An error rather than an empty list, so a caller can tell this case from an engine that has no
// jobs.
ExportResult<std::vector<ExportJob>> list_wow_export_jobs(const std::string&) {
  return unavailable("list_wow_export_jobs");
}
ExportResult<ExportJob> cancel_wow_export_job(const std::string&) {
  return unavailable("cancel_wow_export_job");
}
ExportResult<std::vector<ExportEntry>> list_wow_exports(const std::string&) {
  return unavailable("list_wow_exports");
}
ExportResult<DeletedExport> delete_wow_export(const std::string&, const std::string&) {
  return unavailable("delete_wow_export");
}
ExportResult<BackupsFolder> open_wow_exports_folder(const std::string&,
                                                    const std::optional<std::string>&) {
  return unavailable("open_wow_exports_folder");
}
// An empty optional would count as success without a picture; the error keeps the two cases apart.
ExportResult<std::optional<std::string>> read_wow_export_thumbnail(const std::string&,
                                                                   const std::string&) {
  return unavailable("read_wow_export_thumbnail");
}
ExportResult<std::optional<std::string>> read_wow_export_banner(const std::string&,
                                                                const std::string&) {
  return unavailable("read_wow_export_banner");
}
ExportResult<std::vector<std::string>> read_wow_export_screenshots(const std::string&,
                                                                   const std::string&) {
  return unavailable("read_wow_export_screenshots");
}
ExportResult<std::string> read_profile_screenshot_preview(const std::string&) {
  return unavailable("read_profile_screenshot_preview");
}

}  // namespace ondri::export_engine
