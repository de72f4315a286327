// Backups of an installation's interface folders, file-level restore points,
// restore, deletion and backup jobs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "path_rules/installation.hpp"
#include "support/fs/fs.hpp"

namespace ondri::backup_engine {

ONDRI_WIRE_ENUM(BackupEngineErrorCode, invalidInstallationPath, missingSourceDirectory,
                backupDirectoryUnavailable, backupArchiveMissing, invalidBackupArchive,
                backupFailed, restoreFailed, deleteFailed, backupCancelled, backupJobMissing,
                openFolderFailed);
using BackupEngineError = ErrorRecord<BackupEngineErrorCode>;

// `files` marks the file-level restore points taken inside the program; no
// command argument selects it.
ONDRI_WIRE_ENUM(BackupScope, full, wtf, account, realm, character, files);
inline constexpr auto kBackupScopeLabels = per_value<BackupScope, std::string_view>(
    {"Full", "WTF", "Account", "Realm", "Character", "Files"});
constexpr std::string_view scope_label(BackupScope s) {
  return kBackupScopeLabels[static_cast<int>(s)];
}

struct BackupRequest {
  std::optional<std::string> accountName;
  std::optional<std::string> realmName;
  std::optional<std::string> characterName;
  std::optional<std::string> reason;
  bool includeInterface = true;
  BackupScope scope = BackupScope::full;
  bool operator==(const BackupRequest&) const = default;
};

struct BackupJob {
  std::string jobId;
  std::string gamePath;
  std::string scope;  // the label
  JobState state = JobState::running;
  std::string startedAtUnix;
  std::optional<std::string> finishedAtUnix;
  std::optional<BackupEntry> result;
  std::optional<std::string> errorMessage;
  std::uint8_t progressPercent = 0;
  std::uint64_t processedBytes = 0;
  std::uint64_t totalBytes = 0;
  std::uint64_t outputSizeBytes = 0;
  bool operator==(const BackupJob&) const = default;
};

struct BackupSummary {
  std::string backupPath;
  std::string fileName;
  std::optional<std::string> createdAtUnix;
  std::uint64_t sizeBytes = 0;
  std::vector<std::string> includes;
  std::uint64_t fileCount = 0;
  std::optional<std::string> reason;
  std::vector<std::string> addons;
  std::uint64_t gameSettingsFileCount = 0;
  std::uint64_t characterCount = 0;
  bool restoresFiles = false;
  bool operator==(const BackupSummary&) const = default;
};

struct RestoreResult {
  std::string backupPath;
  std::string restoredAtUnix;
  std::vector<std::string> restoredPaths;
  std::uint64_t restoredFileCount = 0;
  std::uint64_t removedFileCount = 0;
  // Links found in a replaced folder, left in place with whatever they lead
  // to; nothing was written below them.
  std::vector<std::string> keptLinks;
  bool operator==(const RestoreResult&) const = default;
};

struct BackupDeletion {
  std::string backupPath;
  std::string deletedAtUnix;
  bool operator==(const BackupDeletion&) const = default;
};

template <typename T>
using BackupResult = Result<T, BackupEngineError>;

// The writer's three byte counters, shared with whoever watches the backup;
// only the writer changes them.
struct BackupProgress {
  std::atomic<std::uint64_t> processed{0};  // file bytes copied so far
  std::atomic<std::uint64_t> total{0};      // bytes the writer expects to copy
  std::atomic<std::uint64_t> output{0};     // size of the archive file so far
};
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;
using SharedProgress = std::shared_ptr<BackupProgress>;
using Installation = path_rules::InstallationPath;

// A file-level restore point: the files about to be overwritten or deleted
// (saved when they exist) and the paths about to be created (deleted again
// when the restore point is restored). Paths are relative to the game
// folder, '/' or '\' between components; a created path that ends with one
// names a folder the caller makes (kept so in the manifest).
struct FilesBackupRequest {
  std::vector<std::string> files;
  std::vector<std::string> createdPaths;
  std::optional<std::string> reason;
};

// The scoped backup of a request, written under the installation's backups
// folder. The cancel flag and the progress record are optional. Every call
// takes the checked installation; a caller that holds the page's text makes
// it one with check_installation, once.
BackupResult<BackupEntry> create_wow_backup(const Installation& installation,
                                            const BackupRequest& request,
                                            CancelFlag cancel = nullptr,
                                            SharedProgress progress = nullptr);

// A file-level restore point in the backups folder "Files".
BackupResult<BackupEntry> create_files_backup(const Installation& installation,
                                              const FilesBackupRequest& request,
                                              CancelFlag cancel = nullptr,
                                              SharedProgress progress = nullptr);

// The backup an import takes before it writes: a restore point of files or
// a scoped backup. The outcome is the writer's, unchanged.
struct AutomaticBackup {
  std::optional<FilesBackupRequest> files;  // set: files form
  BackupRequest scoped;                     // used when `files` is empty
};
BackupResult<BackupEntry> run_automatic_backup(const AutomaticBackup& backup,
                                               const Installation& installation, CancelFlag cancel,
                                               SharedProgress progress);

// The installation a game path names, or this engine's invalid-path error:
// where the text a caller holds becomes the value every other call takes.
BackupResult<Installation> check_installation(const std::string& game_path);
// `run` of the installation a game path names, or that error.
template <typename Run>
auto on_installation(const std::string& game_path, Run&& run)
    -> decltype(run(std::declval<const Installation&>())) {
  auto installation = check_installation(game_path);
  if (!installation) return std::unexpected(installation.error());
  return run(*installation);
}
// <program dir>/Backups/<installation label>; nothing is created.
BackupResult<fs::Path> installation_backups_dir(const Installation& installation);
// The canonical path of an existing archive inside the installation's
// backups folder (what a deletion or an upload may touch).
BackupResult<fs::Path> resolve_backup_archive(const Installation& installation,
                                              const std::string& backup_path);
BackupResult<BackupJob> start_wow_backup(const Installation& installation,
                                         const BackupRequest& request);
BackupResult<std::vector<BackupSummary>> list_wow_backups(const Installation& installation);
// Restores an archive into the installation. The installation is claimed
// for the restore first: an import or a clone that runs refuses it.
BackupResult<RestoreResult> restore_wow_backup(const Installation& installation,
                                               const std::string& backup_path);
// The restore an import's rollback makes of the restore point it took, while
// the import still holds the installation. Everything it removes or
// replaces is what the failed import wrote from its package, so no restore
// point of it is taken first; what the import created goes first, and on a
// full disk each file is put back on its own, so the rollback runs however
// little room the import left.
BackupResult<RestoreResult> roll_back_to_restore_point(const Installation& installation,
                                                       const std::string& backup_path);
// Tests only: called by restore_wow_backup once it holds the installation,
// before it reads the archive (so a test can hold a restore running).
void set_restore_test_hook(std::function<void()> hook);
BackupResult<BackupDeletion> delete_wow_backup(const Installation& installation,
                                               const std::string& backup_path);
BackupResult<std::vector<BackupJob>> list_wow_backup_jobs(const Installation& installation);
BackupResult<BackupJob> cancel_wow_backup_job(const std::string& job_id);
BackupResult<BackupsFolder> open_wow_backups_folder(const Installation& installation);

}  // namespace ondri::backup_engine
