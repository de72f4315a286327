#include "commands/encode.hpp"

// Each record writer lists its members in declaration order.
#define RECORD(T)            \
  Json to_json(const T& v) { \
    Json o = Json::object();
#define F(name) o[#name] = to_json(v.name);
#define END \
  return o; \
  }

namespace ondri::commands {

Json to_json(const std::string& v) { return v; }
Json to_json(bool v) { return v; }
Json to_json(std::uint8_t v) { return static_cast<std::uint64_t>(v); }
Json to_json(std::uint32_t v) { return static_cast<std::uint64_t>(v); }
Json to_json(std::uint64_t v) { return v; }

RECORD(WowInstallation)
F(gamePath) F(version) F(type) END RECORD(CharacterTarget) F(accountName) F(realmName)
    F(characterName) END RECORD(BackupEntry) F(backupPath) F(fileName) F(createdAtUnix) F(sizeBytes)
        F(includedPaths) END RECORD(BackupsFolder) F(folderPath) END

    using namespace wtf_scanner;
RECORD(SavedVariablesOwner)
F(kind) F(addonFolder) END RECORD(SavedVariablesFile) F(accountName) F(realmName) F(characterName)
    F(fileName) F(filePath) F(sizeBytes) F(modifiedAtUnix) F(owner) F(isBackup) END
    RECORD(SavedVariablesSummary) F(globalFiles) F(accountFiles) F(characterFiles) F(totalFileCount)
        F(totalSizeBytes) END RECORD(WtfCharacter) F(characterName) F(profilePath)
            F(savedVariablesPath) F(layoutFileCount) END RECORD(WtfRealm) F(realmName)
                F(characters) END RECORD(WtfAccount) F(accountName) F(realms) END
    RECORD(CharacterProfiles) F(accounts) F(totalCharacterCount) END RECORD(LayoutFile)
        F(accountName) F(realmName) F(characterName) F(fileName) F(filePath) F(sizeBytes)
            F(modifiedAtUnix) END RECORD(LayoutData) F(rootFiles) F(characterFiles)
                F(totalFileCount) F(totalSizeBytes) END RECORD(WtfScanResult) F(wtfPath)
                    F(savedVariables) F(characterProfiles) F(layoutData) END

    using namespace addon_scanner;
RECORD(InstalledAddon)
F(name)
F(version) F(author) F(dependencies) F(directoryName) F(tocPath) F(wagoId) F(curseProjectId) END
    RECORD(EnabledAddon) F(folder) F(enabled) END RECORD(EnabledAddonList) F(folders)
        F(recordedAtUnix) END RECORD(AddonFingerprint) F(directoryName) F(fingerprint) END
    RECORD(FingerprintProgress) F(completed) F(total) F(currentDirectory) END
    RECORD(addon_icons::AddonIcon) F(iconUrl) F(dataUri) END

    using namespace export_engine;
RECORD(ExportFileInfo)
F(exportPath)
F(fileName) F(createdAtUnix) F(sizeBytes)
    F(gameVersionLabel) o["metadata"] = export_engine::to_json(v.metadata);
END RECORD(ExportJob) F(jobId) F(gamePath) F(state) F(progressPercent) F(startedAtUnix)
    F(finishedAtUnix) F(result) F(errorMessage) F(cancelRequested) END RECORD(ExportSizeEstimate)
        F(totalBytes) F(addonBytes) F(savedVariablesBytes) F(settingsBytes) F(fileCount) END
    RECORD(ExportEntry) F(exportPath) F(fileName) F(createdAtUnix) F(sizeBytes) F(profileName)
        F(description) F(profileId) F(version) F(summary) F(tags) F(changelog) F(screenshotCount)
            F(gameVersionLabel) F(addonDirectories) F(savedVariablesFiles) F(isSharedUi)
                F(shareProfileKey) END RECORD(DeletedExport) F(exportPath) F(fileName) END

    using namespace import_engine;
RECORD(ImportProfileScope)
F(accountName) F(realmName) F(characterName) END RECORD(ImportProfileMapping) F(source)
    F(target) END RECORD(ImportValidation) F(valid) F(formatVersion) F(packageKind) F(createdAtUnix)
        F(gameVersionLabel) F(entryCount) F(fileCount) F(directoryCount) F(uncompressedSizeBytes)
            F(compressedSizeBytes) o["metadata"] = export_engine::to_json(v.metadata);
END RECORD(ImportConflict) F(path) F(kind) F(existingSizeBytes) F(packageSizeBytes) END
    RECORD(ImportAddonEntry) F(name) F(path) F(status) F(localVersion) F(packageVersion) END
    RECORD(ImportSavedVariablesEntry) F(fileName) F(path) F(sizeBytes) F(status) END
    RECORD(IdentityNotice) F(addonName) F(status) F(message) END RECORD(RequiredAddon) F(folder)
        F(name) F(provider) F(websiteUrl) F(packageVersion) F(installedVersion) F(status) END
    RECORD(ImportAnalysis) F(packagePath) F(validation) F(conflicts) F(identicalFiles) F(newFiles)
        F(addons) F(savedVariables) F(sourceProfiles) F(profileMapping) F(addonCompatibility)
            F(requiredAddons) F(requiresTargetCharacter) F(availableCategories)
                F(shareProfileKey) END RECORD(ImportResult) F(packagePath) F(startedAtUnix)
                    F(completedAtUnix) F(conflictResolution) F(validation) F(conflicts) F(backup)
                        F(importedFiles) F(skippedFiles) F(unchangedFiles) F(importedBytes)
                            F(profileMapping) F(addonCompatibility) F(editModeLayout) END
    RECORD(ImportActivity) F(timestampUnix) F(kind) F(message) END RECORD(ImportJob) F(jobId)
        F(gamePath) F(state) F(phase) F(progressPercent) F(startedAtUnix) F(finishedAtUnix)
            F(result) F(errorMessage) F(activity) F(cancelRequested) END

    using namespace backup_engine;
RECORD(BackupJob)
F(jobId)
F(gamePath) F(scope) F(state) F(startedAtUnix) F(finishedAtUnix) F(result) F(errorMessage)
    F(progressPercent) F(processedBytes) F(totalBytes) F(outputSizeBytes) END RECORD(BackupSummary)
        F(backupPath) F(fileName) F(createdAtUnix) F(sizeBytes) F(includes) F(fileCount) F(reason)
            F(addons) F(gameSettingsFileCount) F(characterCount) F(restoresFiles) END
    RECORD(RestoreResult) F(backupPath) F(restoredAtUnix) F(restoredPaths) F(restoredFileCount)
        F(removedFileCount) END RECORD(BackupDeletion) F(backupPath) F(deletedAtUnix) END

    using namespace character_clone;
RECORD(CharacterClonePlan)
F(availableCategories)
F(characterFiles) F(characterBytes) F(accountFiles) F(accountBytes) F(crossesAccounts)
    F(overwrittenFiles) F(profileKeyFiles) F(profilesStayBehind) END RECORD(CharacterCloneResult)
        F(copiedFiles) F(copiedBytes) F(profileKeyFiles) F(backup) END RECORD(CharacterCloneJob)
            F(jobId) F(gamePath) F(source) F(target) F(state) F(phase) F(progressPercent)
                F(processedBytes) F(totalBytes) F(startedAtUnix) F(finishedAtUnix) F(result)
                    F(errorMessage) F(cancelRequested) END

    using namespace package_upload;
RECORD(PackageUploadResult)
F(objectPath) F(sizeBytes) F(sha256) END RECORD(PackageUploadJob) F(jobId) F(gamePath)
    F(packagePath) F(fileName) F(state) F(phase) F(progressPercent) F(processedBytes) F(totalBytes)
        F(startedAtUnix) F(finishedAtUnix) F(result) F(errorMessage) END
    using namespace package_download;
RECORD(PackageDownloadResult)
F(packagePath) F(fileName) F(sizeBytes) F(sha256) END RECORD(PackageDownloadJob) F(jobId)
    F(gamePath) F(fileName) F(state) F(progressPercent) F(processedBytes) F(totalBytes)
        F(startedAtUnix) F(finishedAtUnix) F(result) F(errorMessage) END

    Answer error(const character_clone::CharacterCloneError& e) {
  Json j = Json::object();
  j[std::string(wire_name(e.kind))] = e.message;
  return Answer{false, json::compact(j)};
}

Answer error(const profile_pictures::ProfilePictureError& e) {
  Json j = Json::object();
  j["kind"] = std::string(wire_name(e.kind));
  j["message"] = e.message;
  return Answer{false, json::compact(j)};
}

Answer error_text(std::string_view message) { return Answer{false, json::quote(message)}; }

}  // namespace ondri::commands
