/*
 * Answers the backup commands without doing any work: each function ignores its arguments and
 * returns an error carrying its own name. Callers therefore get a failed result, never an empty
 * list or a blank entry. No state is kept, so the order of calls does not matter.
 */
#include "backup_engine/backup_engine.hpp"

namespace ondri::backup_engine {
namespace {
// The bare std::unexpected converts to a BackupResult of any value type, so one helper serves them
// all.
std::unexpected<BackupEngineError> unavailable(std::string_view command) {
  return std::unexpected(unavailable_error(BackupEngineErrorCode::restoreFailed, command));
}
}  // namespace

BackupResult<BackupEntry> create_wow_backup(const std::string&, const BackupRequest&) {
  return unavailable("create_wow_backup");
}
BackupResult<BackupJob> start_wow_backup(const std::string&, const BackupRequest&) {
  return unavailable("start_wow_backup");
}
BackupResult<std::vector<BackupSummary>> list_wow_backups(const std::string&) {
  return unavailable("list_wow_backups");
}
BackupResult<RestoreResult> restore_wow_backup(const std::string&, const std::string&) {
  return unavailable("restore_wow_backup");
}
BackupResult<BackupDeletion> delete_wow_backup(const std::string&, const std::string&) {
  return unavailable("delete_wow_backup");
}
BackupResult<std::vector<BackupJob>> list_wow_backup_jobs(const std::string&) {
  return unavailable("list_wow_backup_jobs");
}
BackupResult<BackupJob> cancel_wow_backup_job(const std::string&) {
  return unavailable("cancel_wow_backup_job");
}
BackupResult<BackupsFolder> open_wow_backups_folder(const std::string&) {
  return unavailable("open_wow_backups_folder");
}

}  // namespace ondri::backup_engine
