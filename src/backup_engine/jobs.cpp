// Backup jobs: one detached worker per started backup, recorded in the
// process-wide backup registry. The running check and the registration are
// one lock hold, the finish time is read when the backup has ended, and a
// worker that fails in any way (or cannot be started) ends its job failed.
#include <algorithm>
#include <atomic>

#include "backup_engine/archive.hpp"
#include "backup_engine/backup_engine.hpp"
#include "support/jobs/jobs.hpp"

namespace ondri::backup_engine {

namespace {

struct StoredBackupJob {
  std::string jobId;
  std::string gamePath;
  BackupScope scope = BackupScope::full;
  JobState state = JobState::running;
  std::uint64_t startedAtUnix = 0;
  std::optional<std::uint64_t> finishedAtUnix;
  std::optional<BackupEntry> result;
  std::optional<std::string> errorMessage;
  SharedProgress progress = std::make_shared<BackupProgress>();
};

using Registry = jobs::JobRegistry<StoredBackupJob>;

Registry& registry() {
  static Registry r;
  return r;
}

std::atomic<std::uint64_t> backup_job_counter{1};

BackupEngineError state_unavailable() { return backup_failed("Backup job state is unavailable."); }
BackupEngineError already_running() {
  return backup_failed("A backup is already running for this installation.");
}

BackupJob snapshot(const StoredBackupJob& s) {
  BackupJob j;
  j.jobId = s.jobId;
  j.gamePath = s.gamePath;
  j.scope = std::string(scope_label(s.scope));
  j.state = s.state;
  j.startedAtUnix = std::to_string(s.startedAtUnix);
  j.finishedAtUnix = jobs::time_text(s.finishedAtUnix);
  j.result = s.result;
  j.errorMessage = s.errorMessage;
  const std::uint64_t processed = s.progress->processed.load(std::memory_order_relaxed);
  const std::uint64_t total = s.progress->total.load(std::memory_order_relaxed);
  j.progressPercent = s.state == JobState::completed ? 100 : jobs::percent_of(processed, total, 99);
  j.processedBytes = std::min(processed, total);
  j.totalBytes = total;
  j.outputSizeBytes = s.progress->output.load(std::memory_order_relaxed);
  return j;
}

void record_end(const std::string& job_id, BackupResult<BackupEntry> outcome) {
  const JobState state = jobs::end_state(outcome, [](const BackupEngineError& e) {
    return e.code == BackupEngineErrorCode::backupCancelled;
  });
  registry().record_end(job_id, state, std::move(outcome));
}

}  // namespace

BackupResult<BackupJob> start_wow_backup(const std::string& game_path,
                                         const BackupRequest& request) {
  return on_installation(game_path, [&](const auto& at) { return start_wow_backup(at, request); });
}

BackupResult<BackupJob> start_wow_backup(const Installation& installation,
                                         const BackupRequest& request) {
  const std::string& game_path = installation.text();
  // A refused start takes no job number; the check is made again below, in
  // the same lock hold as the registration, for starts that race.
  if (auto current = registry().entries(game_path); current && Registry::any_running(*current))
    return std::unexpected(already_running());
  auto started = unix_now_seconds();
  if (!started) return std::unexpected(started.error());
  StoredBackupJob record;
  record.gamePath = game_path;
  record.scope = request.scope;
  record.startedAtUnix = *started;
  record.jobId = jobs::make_job_id("backup", *started, backup_job_counter.fetch_add(1));
  const std::string job_id = record.jobId;

  auto entry = registry().register_job<BackupEngineError>(
      game_path, record,
      [&](const std::vector<Registry::Entry>& list) -> std::optional<BackupEngineError> {
        if (Registry::any_running(list)) return already_running();
        return std::nullopt;
      });
  if (!entry) {
    if (std::holds_alternative<jobs::Unavailable>(entry.error()))
      return std::unexpected(state_unavailable());
    return std::unexpected(std::get<BackupEngineError>(entry.error()));
  }
  const StoredBackupJob registered = entry->record;

  const CancelFlag cancel(entry->control, &entry->control->cancel);
  const SharedProgress progress = registered.progress;
  auto spawned = jobs::spawn_worker(
      [job_id, installation, request, cancel, progress] {
        record_end(job_id, create_wow_backup(installation, request, cancel, progress));
      },
      [job_id](std::string message) {
        record_end(job_id, std::unexpected(backup_failed(message)));
      });
  if (!spawned) {
    record_end(job_id, std::unexpected(backup_failed(spawned.error())));
    return std::unexpected(backup_failed(spawned.error()));
  }
  return snapshot(registered);
}

BackupResult<std::vector<BackupJob>> list_wow_backup_jobs(const std::string& game_path) {
  return on_installation(game_path, [](const auto& at) { return list_wow_backup_jobs(at); });
}

BackupResult<std::vector<BackupJob>> list_wow_backup_jobs(const Installation& installation) {
  std::vector<BackupJob> out;
  auto list = registry().listing(installation.text());
  if (!list) return out;
  for (const auto& e : *list) out.push_back(snapshot(e.record));
  return out;
}

BackupResult<BackupJob> cancel_wow_backup_job(const std::string& job_id) {
  if (job_id.empty())
    return std::unexpected(make_error(BackupEngineErrorCode::backupJobMissing,
                                      fmt::format("Backup job was not found: {}", job_id)));
  auto found = registry().cancel(job_id);
  if (!found) return std::unexpected(state_unavailable());
  if (!*found)
    return std::unexpected(make_error(BackupEngineErrorCode::backupJobMissing,
                                      fmt::format("Backup job was not found: {}", job_id)));
  return snapshot((*found)->record);
}

}  // namespace ondri::backup_engine
