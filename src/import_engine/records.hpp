// The records of profile package import: what an import is asked to do and
// what analysis, import and import jobs answer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "export_engine/records.hpp"

namespace ondri::import_engine {

enum class ImportPhase : std::uint8_t { validating, staging, backup, applying, finalizing };
inline constexpr std::array<std::string_view, 5> kImportPhaseNames{
    "validating", "staging", "backup", "applying", "finalizing"};
constexpr std::string_view wire_name(ImportPhase v) {
  return kImportPhaseNames[static_cast<int>(v)];
}
enum class ImportAddonStatus : std::uint8_t { installed, missing };
inline constexpr std::array<std::string_view, 2> kImportAddonStatusNames{"installed", "missing"};
constexpr std::string_view wire_name(ImportAddonStatus v) {
  return kImportAddonStatusNames[static_cast<int>(v)];
}
enum class RequiredAddonStatus : std::uint8_t { installed, versionDiffers, missing };
inline constexpr std::array<std::string_view, 3> kRequiredAddonStatusNames{
    "installed", "versionDiffers", "missing"};
constexpr std::string_view wire_name(RequiredAddonStatus v) {
  return kRequiredAddonStatusNames[static_cast<int>(v)];
}
// `new_`: the wire name "new" is a keyword in C++.
enum class ImportFileStatus : std::uint8_t { new_, unchanged, conflict };
inline constexpr std::array<std::string_view, 3> kImportFileStatusNames{"new", "unchanged",
                                                                        "conflict"};
constexpr std::string_view wire_name(ImportFileStatus v) {
  return kImportFileStatusNames[static_cast<int>(v)];
}
enum class ImportConflictKind : std::uint8_t { fileContent, typeMismatch };
inline constexpr std::array<std::string_view, 2> kImportConflictKindNames{"fileContent",
                                                                          "typeMismatch"};
constexpr std::string_view wire_name(ImportConflictKind v) {
  return kImportConflictKindNames[static_cast<int>(v)];
}
enum class IdentityStatus : std::uint8_t { adapted, passThrough, manualReview };
inline constexpr std::array<std::string_view, 3> kIdentityStatusNames{"adapted", "passThrough",
                                                                      "manualReview"};
constexpr std::string_view wire_name(IdentityStatus v) {
  return kIdentityStatusNames[static_cast<int>(v)];
}
enum class ImportActivityKind : std::uint8_t { info, success, active };
inline constexpr std::array<std::string_view, 3> kImportActivityKindNames{"info", "success",
                                                                          "active"};
constexpr std::string_view wire_name(ImportActivityKind v) {
  return kImportActivityKindNames[static_cast<int>(v)];
}
enum class ImportConflictResolution : std::uint8_t { overwrite, skip };
inline constexpr std::array<std::string_view, 2> kImportConflictResolutionNames{"overwrite",
                                                                                "skip"};
constexpr std::string_view wire_name(ImportConflictResolution v) {
  return kImportConflictResolutionNames[static_cast<int>(v)];
}

using export_engine::ExportProfileMetadata;

struct ImportProfileScope {
  std::string accountName;
  std::optional<std::string> realmName;
  std::optional<std::string> characterName;
  bool operator==(const ImportProfileScope&) const = default;
};

struct ImportProfileMapping {
  ImportProfileScope source;
  ImportProfileScope target;
  bool operator==(const ImportProfileMapping&) const = default;
};

struct ImportSelection {
  bool addons = false;
  bool savedVariables = false;
  bool settings = false;
  std::vector<SettingsCategory> excludedCategories;
  std::optional<ImportProfileMapping> profileMapping;
  std::optional<CharacterTarget> targetCharacter;
  bool operator==(const ImportSelection&) const = default;
};

struct ImportValidation {
  bool valid = false;
  std::uint64_t formatVersion = 0;
  std::string packageKind;
  std::string createdAtUnix;  // decimal seconds
  std::string gameVersionLabel;
  std::uint64_t entryCount = 0;
  std::uint64_t fileCount = 0;
  std::uint64_t directoryCount = 0;
  std::uint64_t uncompressedSizeBytes = 0;
  std::uint64_t compressedSizeBytes = 0;
  ExportProfileMetadata metadata;
  bool operator==(const ImportValidation&) const = default;
};

struct ImportConflict {
  std::string path;
  ImportConflictKind kind = ImportConflictKind::fileContent;
  std::optional<std::uint64_t> existingSizeBytes;
  std::optional<std::uint64_t> packageSizeBytes;
  bool operator==(const ImportConflict&) const = default;
};

struct ImportAddonEntry {
  std::string name;
  std::string path;
  ImportAddonStatus status = ImportAddonStatus::missing;
  std::optional<std::string> localVersion;
  std::optional<std::string> packageVersion;
  bool operator==(const ImportAddonEntry&) const = default;
};

struct ImportSavedVariablesEntry {
  std::string fileName;
  std::string path;
  std::uint64_t sizeBytes = 0;
  ImportFileStatus status = ImportFileStatus::new_;
  bool operator==(const ImportSavedVariablesEntry&) const = default;
};

struct IdentityNotice {
  std::string addonName;
  IdentityStatus status = IdentityStatus::passThrough;
  std::string message;
  bool operator==(const IdentityNotice&) const = default;
};

struct RequiredAddon {
  std::string folder;
  std::string name;
  std::string provider;
  std::string websiteUrl;
  std::string packageVersion;
  std::optional<std::string> installedVersion;
  RequiredAddonStatus status = RequiredAddonStatus::missing;
  bool operator==(const RequiredAddon&) const = default;
};

struct ImportAnalysis {
  std::string packagePath;
  ImportValidation validation;
  std::vector<ImportConflict> conflicts;
  std::uint64_t identicalFiles = 0;
  std::uint64_t newFiles = 0;
  std::vector<ImportAddonEntry> addons;
  std::vector<ImportSavedVariablesEntry> savedVariables;
  std::vector<ImportProfileScope> sourceProfiles;
  std::optional<ImportProfileMapping> profileMapping;
  std::vector<IdentityNotice> addonCompatibility;
  std::vector<RequiredAddon> requiredAddons;
  bool requiresTargetCharacter = false;
  std::vector<SettingsCategory> availableCategories;
  std::string shareProfileKey;
  bool operator==(const ImportAnalysis&) const = default;
};

struct ImportResult {
  std::string packagePath;
  std::string startedAtUnix;
  std::string completedAtUnix;
  ImportConflictResolution conflictResolution = ImportConflictResolution::skip;
  ImportValidation validation;
  std::vector<ImportConflict> conflicts;
  BackupEntry backup;
  std::uint64_t importedFiles = 0;
  std::uint64_t skippedFiles = 0;
  std::uint64_t unchangedFiles = 0;
  std::uint64_t importedBytes = 0;
  std::optional<ImportProfileMapping> profileMapping;
  std::vector<IdentityNotice> addonCompatibility;
  std::optional<std::string> editModeLayout;
  bool operator==(const ImportResult&) const = default;
};

struct ImportActivity {
  std::string timestampUnix;  // decimal seconds
  ImportActivityKind kind = ImportActivityKind::info;
  std::string message;
  bool operator==(const ImportActivity&) const = default;
};

struct ImportJob {
  std::string jobId;
  std::string gamePath;
  JobState state = JobState::running;
  ImportPhase phase = ImportPhase::validating;
  std::uint8_t progressPercent = 0;
  std::string startedAtUnix;
  std::optional<std::string> finishedAtUnix;
  std::optional<ImportResult> result;
  std::optional<std::string> errorMessage;
  std::vector<ImportActivity> activity;
  bool cancelRequested = false;
  bool operator==(const ImportJob&) const = default;
};

}  // namespace ondri::import_engine
