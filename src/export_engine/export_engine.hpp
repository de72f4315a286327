// Profile package export: packages written from a selection of an
// installation's interface, export jobs, the exports folder and its pictures.
// Each takes the installation its command has already checked.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export_engine/errors.hpp"
#include "export_engine/records.hpp"
#include "path_rules/installation.hpp"

namespace ondri::export_engine {

// Callers must test the result before using its value: a refusal comes back as an
// ExportEngineError with a code and a message.
template <typename T>
using ExportResult = Result<T, ExportEngineError>;

using ProgressObserver = std::function<void(std::uint8_t percent)>;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
using path_rules::InstallationPath;

// A whole-installation selection named "Ondri Profile".
ExportResult<ExportSelection> default_export_selection(const InstallationPath& installation);
// Both `progress` and `cancel` may be left out. The flag is shared and atomic, so another thread
// can set it while the export runs.
ExportResult<ExportFileInfo> export_wow_profile(const InstallationPath& installation,
                                                const ExportSelection& selection,
                                                ProgressObserver progress = {},
                                                CancelFlag cancel = {});
ExportResult<ExportJob> start_wow_export_profile(const InstallationPath& installation,
                                                 const ExportSelection& selection);
ExportResult<ExportSizeEstimate> estimate_wow_export_size(const InstallationPath& installation,
                                                          const ExportSelection& selection);
// Jobs are addressed by their text id, which is what cancel_wow_export_job takes.
ExportResult<std::vector<ExportJob>> list_wow_export_jobs(const InstallationPath& installation);
ExportResult<ExportJob> cancel_wow_export_job(const std::string& job_id);

// Newest first, with undated packages last. A missing exports folder gives an empty list and is
// not created.
ExportResult<std::vector<ExportEntry>> list_wow_exports(const InstallationPath& installation);
// The path must lead to an existing file that resolves to a place below this installation's
// exports folder and has a package name; otherwise an error comes back and nothing is removed.
ExportResult<DeletedExport> delete_wow_export(const InstallationPath& installation,
                                              const std::string& export_path);
// Creates the exports folder when it is missing. With `export_path` the folder holding that
// package is shown instead, and the answer names the folder shown.
ExportResult<BackupsFolder> open_wow_exports_folder(const InstallationPath& installation,
                                                    const std::optional<std::string>& export_path);
// Pictures are data URIs ("data:image/png;base64,..."); nullopt: no picture.
ExportResult<std::optional<std::string>> read_wow_export_thumbnail(
    const InstallationPath& installation, const std::string& export_path);
ExportResult<std::optional<std::string>> read_wow_export_banner(
    const InstallationPath& installation, const std::string& export_path);
// Gives a list where the two readers above give an optional.
ExportResult<std::vector<std::string>> read_wow_export_screenshots(
    const InstallationPath& installation, const std::string& export_path);
ExportResult<std::string> read_profile_screenshot_preview(const std::string& picture_path);

}  // namespace ondri::export_engine
