// The records of profile package export: the selection a package is built
// from, the metadata its manifest carries, and what the commands answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.hpp"

namespace ondri::export_engine {

// What a package must have to be accepted.
struct ExportValidationMetadata {
  // An export run fills this with "Interface" and "WTF".
  std::vector<std::string> requiredRoots;
  // Must be true exactly when `savedVariablesFiles` is not zero; package validation refuses a
  // manifest where the two disagree.
  bool containsSavedVariables = false;
  bool operator==(const ExportValidationMetadata&) const = default;
};

// The manifest member `metadata`: what the package holds, counted.
struct ExportProfileMetadata {
  std::vector<std::string> includes;
  // An export run writes 0 here, whatever AddOn folders the selection names.
  std::uint64_t addonDirectories = 0;
  std::uint64_t savedVariablesFiles = 0;
  std::uint64_t savedVariablesBytes = 0;
  std::uint64_t wtfFiles = 0;
  // Distinct folders strictly below WTF on the way to a packed file, with names that differ only
  // in ASCII case counted once.
  std::uint64_t wtfDirectories = 0;
  std::uint64_t settingsAddonCount = 0;
  ExportValidationMetadata validation;
  // The run compares the writer's metadata with the manifest's through this before publishing, so
  // a field added here joins that check.
  bool operator==(const ExportProfileMetadata&) const = default;
};

struct ExportSelection {
  std::vector<std::string> addonDirectories;
  std::vector<std::string> enabledAddonFolders;
  // Paths relative to the game folder. Default selections write them with forward slashes, ordered
  // without ASCII case.
  std::vector<std::string> savedVariablePaths;
  bool includeSettings = false;
  std::vector<SettingsCategory> excludedCategories;
  // A realm needs an account and a character needs a realm. Each name given also adds one folder
  // to the output path.
  std::optional<ExportScope> scope;
  std::string profileName;
  std::string description;
  std::string profileId;
  std::vector<std::string> screenshotPaths;
  // A banner chosen here replaces the one carried from an earlier package.
  std::optional<std::string> bannerPath;
  // Source of carried pictures; a non-empty `screenshotPaths` replaces the carried screenshots as
  // a set instead of adding to them.
  std::optional<std::string> carryPicturesFrom;
  std::string version;
  std::string summary;
  std::vector<std::string> tags;
  std::string changelog;
  // When set, checked SavedVariables outside this character's share are dropped before packing.
  std::optional<CharacterTarget> shareFromCharacter;
  std::vector<SharedAddonReference> sharedAddons;
  std::uint64_t settingsAddonCount = 0;
  bool operator==(const ExportSelection&) const = default;
};

struct ExportFileInfo {
  std::string exportPath;
  std::string fileName;
  std::string createdAtUnix;  // decimal seconds
  std::uint64_t sizeBytes = 0;
  std::string gameVersionLabel;
  ExportProfileMetadata metadata;
  bool operator==(const ExportFileInfo&) const = default;
};

struct ExportJob {
  std::string jobId;
  std::string gamePath;
  JobState state = JobState::running;
  std::uint8_t progressPercent = 0;
  std::string startedAtUnix;
  std::optional<std::string> finishedAtUnix;
  std::optional<ExportFileInfo> result;
  std::optional<std::string> errorMessage;
  bool cancelRequested = false;
  bool operator==(const ExportJob&) const = default;
};

struct ExportSizeEstimate {
  // Sum of the SavedVariables and settings bytes, held at the 64-bit maximum instead of wrapping.
  std::uint64_t totalBytes = 0;
  // The estimate sets this to 0, so AddOn folders add nothing to the total.
  std::uint64_t addonBytes = 0;
  std::uint64_t savedVariablesBytes = 0;
  std::uint64_t settingsBytes = 0;
  std::uint64_t fileCount = 0;
  bool operator==(const ExportSizeEstimate&) const = default;
};

struct ExportEntry {
  std::string exportPath;
  std::string fileName;
  std::optional<std::string> createdAtUnix;
  std::uint64_t sizeBytes = 0;
  std::optional<std::string> profileName;
  std::optional<std::string> description;
  std::optional<std::string> profileId;
  std::optional<std::string> version;
  std::optional<std::string> summary;
  std::vector<std::string> tags;
  std::optional<std::string> changelog;
  std::uint64_t screenshotCount = 0;
  std::optional<std::string> gameVersionLabel;
  std::optional<std::uint64_t> addonDirectories;
  std::optional<std::uint64_t> savedVariablesFiles;
  bool isSharedUi = false;
  std::optional<std::string> shareProfileKey;
  bool operator==(const ExportEntry&) const = default;
};

struct DeletedExport {
  std::string exportPath;
  std::string fileName;
  bool operator==(const DeletedExport&) const = default;
};

}  // namespace ondri::export_engine
