/*
 * Turns the records that commands answer with into JSON trees, and two kinds of module error and
 * plain error text into failed answers. The header's ok() calls to_json on a value, and the
 * function generated here for its record calls to_json on each member in turn. Nested records,
 * lists and optionals are thus built by overload resolution on the member's type, down to the
 * scalar overloads below and the header's enumeration template. The member names given to the
 * macro are the JSON keys, so renaming a field changes the answer.
 */
#include "commands/encode.hpp"

#include <type_traits>

#include "support/json/record_fields.hpp"

// ONDRI_RECORD(T, a, b, c) defines to_json(const T&): an object with the
// members a, b and c in that order, each written by the to_json of its type.
// The list must name every member in declaration order; the golden answers
// (commands/golden) fail on anything else.
#define ONDRI_RECORD(T, ...)                                  \
  Json to_json(const T& v) {                                  \
    Json o = Json::object();                                  \
    ONDRI_FOR_EACH_MEMBER(ONDRI_WRITE_MEMBER, T, __VA_ARGS__) \
    return o;                                                 \
  }                                                           \
  static_assert(std::is_aggregate_v<T>, #T " is a plain record")

namespace ondri::commands {

Json to_json(const std::string& v) { return v; }
// A string literal passed to to_json would land here, because a pointer converts to bool in
// preference to becoming a std::string. Wrap literals in std::string first.
Json to_json(bool v) { return v; }
// Widened so that all three unsigned widths reach Json as the same number type; a progress of 65
// is written as the number 65.
Json to_json(std::uint8_t v) { return static_cast<std::uint64_t>(v); }
Json to_json(std::uint32_t v) { return static_cast<std::uint64_t>(v); }
// Other integer types need an overload of their own: an int, for example, converts equally well to
// bool and to each unsigned width, which makes the call ambiguous.
Json to_json(std::uint64_t v) { return v; }

// Shared records.
ONDRI_RECORD(WowInstallation, gamePath, version, type);
// The macro's assertion tests only that the type is an aggregate, so giving a record a constructor
// or a private member stops the build. It doesn't notice a field missing from the list. These
// three keys are also the ones decode.cpp reads for this record, so rename them in both places.
ONDRI_RECORD(CharacterTarget, accountName, realmName, characterName);
ONDRI_RECORD(BackupEntry, backupPath, fileName, createdAtUnix, sizeBytes, includedPaths);
// A record with one member is still written as an object, {"folderPath": ...}, not as the bare
// value.
ONDRI_RECORD(BackupsFolder, folderPath);

// The WTF scan.
ONDRI_RECORD(wtf_scanner::SavedVariablesOwner, kind, addonFolder);
ONDRI_RECORD(wtf_scanner::SavedVariablesFile, accountName, realmName, characterName, fileName,
             filePath, sizeBytes, modifiedAtUnix, owner, isBackup);
ONDRI_RECORD(wtf_scanner::SavedVariablesSummary, globalFiles, accountFiles, characterFiles,
             totalFileCount, totalSizeBytes);
ONDRI_RECORD(wtf_scanner::WtfCharacter, characterName, profilePath, savedVariablesPath,
             layoutFileCount);
// A list member goes through the header's vector template, which finds the to_json of an element
// from another namespace only if it is declared above the template. Declare the overload of any
// new listed record there, not just here.
ONDRI_RECORD(wtf_scanner::WtfRealm, realmName, characters);
ONDRI_RECORD(wtf_scanner::WtfAccount, accountName, realms);
ONDRI_RECORD(wtf_scanner::CharacterProfiles, accounts, totalCharacterCount);
ONDRI_RECORD(wtf_scanner::LayoutFile, accountName, realmName, characterName, fileName, filePath,
             sizeBytes, modifiedAtUnix);
ONDRI_RECORD(wtf_scanner::LayoutData, rootFiles, characterFiles, totalFileCount, totalSizeBytes);
// The header declares a separate ok() for this record that writes the text without this tree and
// must give the same bytes. A change to the members here, or to those of the records nested in it,
// has to be made there too.
ONDRI_RECORD(wtf_scanner::WtfScanResult, wtfPath, savedVariables, characterProfiles, layoutData);

// AddOns: scan, enabled list, fingerprints, icons.
ONDRI_RECORD(addon_scanner::InstalledAddon, name, version, author, dependencies, directoryName,
             tocPath, wagoId, curseProjectId);
ONDRI_RECORD(addon_scanner::EnabledAddon, folder, enabled);
ONDRI_RECORD(addon_scanner::EnabledAddonList, folders, recordedAtUnix);
ONDRI_RECORD(addon_scanner::AddonFingerprint, directoryName, fingerprint);
ONDRI_RECORD(addon_scanner::FingerprintProgress, completed, total, currentDirectory);
ONDRI_RECORD(addon_icons::AddonIcon, iconUrl, src);

// Profile package export.
ONDRI_RECORD(export_engine::ExportFileInfo, exportPath, fileName, createdAtUnix, sizeBytes,
             gameVersionLabel, metadata);
// The job records share jobId, gamePath, state, progressPercent, startedAtUnix, finishedAtUnix,
// result and errorMessage, but not their positions: a backup job, for instance, puts
// progressPercent after errorMessage. Each list therefore follows its own record and can't be
// replaced by a common one.
ONDRI_RECORD(export_engine::ExportJob, jobId, gamePath, state, progressPercent, startedAtUnix,
             finishedAtUnix, result, errorMessage, cancelRequested);
ONDRI_RECORD(export_engine::ExportSizeEstimate, totalBytes, addonBytes, savedVariablesBytes,
             settingsBytes, fileCount);
// profileName to changelog carry the same keys as in the export selection that decode.cpp reads,
// but the selection has picture members between profileId and version. Values can be carried over
// by key, not by position.
ONDRI_RECORD(export_engine::ExportEntry, exportPath, fileName, createdAtUnix, sizeBytes,
             profileName, description, profileId, version, summary, tags, changelog,
             screenshotCount, gameVersionLabel, addonDirectories, savedVariablesFiles, isSharedUi,
             shareProfileKey);
ONDRI_RECORD(export_engine::DeletedExport, exportPath, fileName);

// Profile package import.
ONDRI_RECORD(import_engine::ImportProfileScope, accountName, realmName, characterName);
// The keys are those decode.cpp accepts for this record, so a mapping taken from an answer can be
// sent back as an argument unchanged.
ONDRI_RECORD(import_engine::ImportProfileMapping, source, target);
ONDRI_RECORD(import_engine::ImportValidation, valid, formatVersion, packageKind, createdAtUnix,
             gameVersionLabel, entryCount, fileCount, directoryCount, uncompressedSizeBytes,
             compressedSizeBytes, metadata);
ONDRI_RECORD(import_engine::ImportConflict, path, kind, existingSizeBytes, packageSizeBytes);
ONDRI_RECORD(import_engine::ImportAddonEntry, name, path, status, localVersion, packageVersion);
ONDRI_RECORD(import_engine::ImportSavedVariablesEntry, fileName, path, sizeBytes, status);
ONDRI_RECORD(import_engine::IdentityNotice, addonName, status, message);
ONDRI_RECORD(import_engine::RequiredAddon, folder, name, provider, websiteUrl, packageVersion,
             installedVersion, status);
ONDRI_RECORD(import_engine::ImportAnalysis, packagePath, validation, conflicts, identicalFiles,
             newFiles, addons, savedVariables, sourceProfiles, profileMapping, addonCompatibility,
             requiredAddons, requiresTargetCharacter, availableCategories, shareProfileKey);
ONDRI_RECORD(import_engine::ImportResult, packagePath, startedAtUnix, completedAtUnix,
             conflictResolution, validation, conflicts, backup, importedFiles, skippedFiles,
             unchangedFiles, importedBytes, profileMapping, addonCompatibility, editModeLayout);
ONDRI_RECORD(import_engine::ImportActivity, timestampUnix, kind, message);
ONDRI_RECORD(import_engine::ImportJob, jobId, gamePath, state, phase, progressPercent,
             startedAtUnix, finishedAtUnix, result, errorMessage, activity, cancelRequested);

// Backups and restore points.
ONDRI_RECORD(backup_engine::BackupJob, jobId, gamePath, scope, state, startedAtUnix, finishedAtUnix,
             result, errorMessage, progressPercent, processedBytes, totalBytes, outputSizeBytes);
ONDRI_RECORD(backup_engine::BackupSummary, backupPath, fileName, createdAtUnix, sizeBytes, includes,
             fileCount, reason, addons, gameSettingsFileCount, characterCount, restoresFiles);
ONDRI_RECORD(backup_engine::RestoreResult, backupPath, restoredAtUnix, restoredPaths,
             restoredFileCount, removedFileCount, keptLinks);
ONDRI_RECORD(backup_engine::BackupDeletion, backupPath, deletedAtUnix);

// Character clone.
ONDRI_RECORD(character_clone::CharacterClonePlan, availableCategories, characterFiles,
             characterBytes, accountFiles, accountBytes, crossesAccounts, overwrittenFiles,
             profileKeyFiles, profilesStayBehind, layoutFiles);
ONDRI_RECORD(character_clone::CharacterCloneResult, copiedFiles, copiedBytes, profileKeyFiles,
             backup);
ONDRI_RECORD(character_clone::CharacterCloneJob, jobId, gamePath, source, target, state, phase,
             progressPercent, processedBytes, totalBytes, startedAtUnix, finishedAtUnix, result,
             errorMessage, cancelRequested);

// Cloud transfers.
ONDRI_RECORD(package_upload::PackageUploadResult, objectPath, sizeBytes, sha256);
ONDRI_RECORD(package_upload::PackageUploadJob, jobId, gamePath, packagePath, fileName, state, phase,
             progressPercent, processedBytes, totalBytes, startedAtUnix, finishedAtUnix, result,
             errorMessage);
ONDRI_RECORD(package_download::PackageDownloadResult, packagePath, fileName, sizeBytes, sha256);
// Unlike the upload job, this one has no phase, so code that handles both kinds of transfer can't
// rely on that key.
ONDRI_RECORD(package_download::PackageDownloadJob, jobId, gamePath, fileName, state,
             progressPercent, processedBytes, totalBytes, startedAtUnix, finishedAtUnix, result,
             errorMessage);

Answer error(const character_clone::CharacterCloneError& e) {
  Json j = Json::object();
  // The kind is the key itself, so a kind with the wire name k and the message m gives {"k":"m"}.
  // A reader must look at which key is present to learn what failed.
  j[std::string(wire_name(e.kind))] = e.message;
  return Answer{false, json::compact(j)};
}

Answer error(const profile_pictures::ProfilePictureError& e) {
  Json j = Json::object();
  // Here the keys are fixed and the kind is a value, so this shape is not interchangeable with the
  // clone error above.
  j["kind"] = std::string(wire_name(e.kind));
  j["message"] = e.message;
  return Answer{false, json::compact(j)};
}

// Pass the raw text: quoting makes it a JSON string, so no becomes "no", and text that is already
// quoted would be quoted twice.
Answer error_text(std::string_view message) { return Answer{false, json::quote(message)}; }

}  // namespace ondri::commands
