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

ONDRI_WIRE_ENUM(ImportPhase, validating, staging, backup, applying, finalizing);
ONDRI_WIRE_ENUM(ImportAddonStatus, installed, missing);
ONDRI_WIRE_ENUM(RequiredAddonStatus, installed, versionDiffers, missing);
// `new_`: the wire name "new" is a keyword in C++.
ONDRI_WIRE_ENUM(ImportFileStatus, new_, unchanged, conflict);
ONDRI_WIRE_ENUM(ImportConflictKind, fileContent, typeMismatch);
ONDRI_WIRE_ENUM(IdentityStatus, adapted, passThrough, manualReview);
ONDRI_WIRE_ENUM(ImportActivityKind, info, success, active);
ONDRI_WIRE_ENUM(ImportConflictResolution, overwrite, skip);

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

// ---- Records the engine keeps in memory (not sent as answers) ----

// One accepted package entry: where it goes below the game folder (plain
// components joined by '/'), and where it lies in the archive.
struct PackageEntry {
  std::string relativePath;
  std::uint64_t archiveIndex = 0;  // position in the central directory
  std::uint64_t sizeBytes = 0;     // declared uncompressed size
  bool isDirectory = false;
  bool operator==(const PackageEntry&) const = default;
};

// The importer's view of "ondri-export-metadata.json".
struct ImportManifest {
  std::uint32_t formatVersion = 0;
  std::string packageKind;
  std::string packageName;
  std::uint64_t createdAtUnix = 0;
  std::string gameVersionLabel;
  std::string shareProfileKey;
  std::vector<SharedAddonReference> sharedAddons;
  std::vector<std::string> enabledAddonFolders;
  ExportProfileMetadata metadata;
  bool operator==(const ImportManifest&) const = default;
};

// A package that passed validation.
struct ValidatedPackage {
  ImportValidation validation;
  std::vector<PackageEntry> entries;  // archive order
  std::string shareProfileKey;
  std::vector<SharedAddonReference> sharedAddons;
  std::vector<std::string> enabledAddonFolders;
  // The archive holds a character-neutral settings tree.
  bool requiresTargetCharacter = false;
};

// What the destinations hold compared with the package.
struct DestinationComparison {
  std::vector<ImportConflict> conflicts;  // sorted by path bytes
  std::uint64_t identicalFiles = 0;
  std::uint64_t newFiles = 0;
  bool operator==(const DestinationComparison&) const = default;
};

// One SavedVariables file after identity adaptation.
struct IdentityOutcome {
  std::string content;
  std::string message;
  IdentityStatus status = IdentityStatus::passThrough;
  bool operator==(const IdentityOutcome&) const = default;
};

// The installation's account-wide edit-mode cache with the package's new
// layouts appended.
struct EditModeAccountMerge {
  std::string text;  // tokens joined by blanks, ended by a NUL byte
  std::string layoutName;
  std::uint64_t layoutIndex = 0;
  bool operator==(const EditModeAccountMerge&) const = default;
};

// One macro of a macros-cache.txt.
struct MacroBlock {
  std::string version;
  std::string idText;
  std::string name;
  std::string icon;
  std::vector<std::string> bodyLines;
  std::uint64_t id = 0;
  bool operator==(const MacroBlock&) const = default;
};

}  // namespace ondri::import_engine
