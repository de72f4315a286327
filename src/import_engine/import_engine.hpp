// Profile package import: analysis against an installation, the import
// itself with its automatic restore point and rollback, and import jobs.
//
// The steps an import runs, in order, each public so the import run and the
// analysis share them: the installation checks (below), package validation
// (package.hpp), source profiles and profile mapping (mapping.hpp), identity
// adaptation (identity.hpp), destination checks (destination.hpp); the
// analysis adds AddOn compatibility (addons.hpp); applying uses the macro
// merge (macros.hpp) and the edit-mode merge (identity.hpp).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import_engine/addons.hpp"
#include "import_engine/destination.hpp"
#include "import_engine/errors.hpp"
#include "import_engine/identity.hpp"
#include "import_engine/macros.hpp"
#include "import_engine/mapping.hpp"
#include "import_engine/package.hpp"
#include "import_engine/records.hpp"

namespace ondri::import_engine {

// Interface, Interface/AddOns and WTF must exist as directories, in that
// order: else backupFailed "Automatic backup requires the existing
// directory: {}".
ImportResultOr<void> check_import_folders(const Installation& installation);
// The installation's label: the last component of the game path as given,
// "unknown" when there is none or it is not text.
std::string installation_label(const std::string& game_path);
// The package's label must equal the installation's (ASCII case aside).
ImportResultOr<void> check_game_flavor(const Installation& installation,
                                       std::string_view package_label);
// The settings categories of the WTF files outside SavedVariables folders,
// each once, in order of first occurrence.
std::vector<SettingsCategory> available_import_categories(std::span<const PackageEntry> entries);

// What an import of the package would meet; writes nothing. With a
// `selection` (its components and excluded categories; the mapping and the
// target character are the call's own), the conflicts, counts and lists are
// those of the files an import with that selection writes, compared as that
// import compares them; the categories stay those of the whole package.
ImportResultOr<ImportAnalysis> analyze_ondri_import(
    const Installation& installation, const std::string& package_path,
    const std::optional<ImportProfileMapping>& profile_mapping,
    const std::optional<CharacterTarget>& target_character,
    const std::optional<ImportSelection>& selection = std::nullopt);

ImportResultOr<ImportResult> import_ondri_profile(const Installation& installation,
                                                  const std::string& package_path,
                                                  ImportConflictResolution conflict_resolution,
                                                  const ImportSelection& selection);
ImportResultOr<ImportJob> start_ondri_import(const Installation& installation,
                                             const std::string& package_path,
                                             ImportConflictResolution conflict_resolution,
                                             const ImportSelection& selection);
ImportResultOr<std::vector<ImportJob>> list_ondri_import_jobs(const Installation& installation);
ImportResultOr<ImportJob> cancel_ondri_import_job(const std::string& job_id);

}  // namespace ondri::import_engine
