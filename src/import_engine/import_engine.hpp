// Profile package import: analysis against an installation, the import
// itself with its automatic restore point and rollback, and import jobs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "import_engine/errors.hpp"
#include "import_engine/records.hpp"

namespace ondri::import_engine {

template <typename T>
using ImportResultOr = Result<T, ImportEngineError>;

ImportResultOr<ImportAnalysis> analyze_ondri_import(
    const std::string& game_path, const std::string& package_path,
    const std::optional<ImportProfileMapping>& profile_mapping,
    const std::optional<CharacterTarget>& target_character);
ImportResultOr<ImportResult> import_ondri_profile(const std::string& game_path,
                                                  const std::string& package_path,
                                                  ImportConflictResolution conflict_resolution,
                                                  const ImportSelection& selection);
ImportResultOr<ImportJob> start_ondri_import(const std::string& game_path,
                                             const std::string& package_path,
                                             ImportConflictResolution conflict_resolution,
                                             const ImportSelection& selection);
ImportResultOr<std::vector<ImportJob>> list_ondri_import_jobs(const std::string& game_path);
ImportResultOr<ImportJob> cancel_ondri_import_job(const std::string& job_id);

}  // namespace ondri::import_engine
