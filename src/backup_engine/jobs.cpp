// Backup jobs: one detached worker per started backup, recorded in the
// process-wide backup registry under the installation's identity. The
// finish time is read when the backup has ended, and a worker that fails in
// any way (or cannot be started) ends its job failed (jobs::JobEngine).
#include <algorithm>
#include <atomic>

#include "backup_engine/archive.hpp"
#include "backup_engine/backup_engine.hpp"
#include "path_rules/storage.hpp"
#include "support/jobs/lifecycle.hpp"

namespace ondri::backup_engine {

namespace {

// What the registry keeps for one job. Times are numbers and the scope is the enum here; the page
// gets the text form through snapshot.
struct StoredBackupJob {
  std::string jobId;
  std::string gamePath;
  BackupScope scope = BackupScope::full;
  JobState state = JobState::running;
  std::uint64_t startedAtUnix = 0;
  std::optional<std::uint64_t> finishedAtUnix;
  std::optional<BackupEntry> result;
  std::optional<std::string> errorMessage;
  // Copies of a record share these counters, so a snapshot made from an old copy still reads
  // current byte counts.
  SharedProgress progress = std::make_shared<BackupProgress>();
};

BackupJob snapshot(const StoredBackupJob& s) {
  BackupJob j;
  jobs::copy_shared_members(j, s);
  j.scope = std::string(scope_label(s.scope));
  const std::uint64_t processed = s.progress->processed.load(std::memory_order_relaxed);
  const std::uint64_t total = s.progress->total.load(std::memory_order_relaxed);
  // 100 is kept for a completed job: one that has copied its last byte but is still running, or
  // was cancelled there, shows 99.
  j.progressPercent = s.state == JobState::completed ? 100 : jobs::percent_of(processed, total, 99);
  // The counters are read one after the other while the writer may change them, so processed is
  // capped: 5 bytes against a total still at 0 are reported as 0.
  j.processedBytes = std::min(processed, total);
  j.totalBytes = total;
  j.outputSizeBytes = s.progress->output.load(std::memory_order_relaxed);
  return j;
}

using Engine = jobs::JobEngine<StoredBackupJob, BackupJob, BackupEngineError>;

// Built on the first call and shared by the whole process, which is what lets one start see the
// job of another.
Engine& engine() {
  static Engine jobs_engine({
      .kind = "backup",
      .snapshot = [](const Engine::Entry& e) { return snapshot(e.record); },
      .unavailable = [] { return backup_failed("Backup job state is unavailable."); },
      .missing =
          [](std::string_view job_id) {
            return make_error(BackupEngineErrorCode::backupJobMissing,
                              fmt::format("Backup job was not found: {}", job_id));
          },
      .key = path_rules::installation_storage_key,
      .clock = [] { return unix_now_seconds(); },
  });
  return jobs_engine;
}

void record_end(const std::string& job_id, BackupResult<BackupEntry> outcome) {
  // The state has to be worked out before the outcome is moved into the registry below.
  const JobState state = jobs::end_state(outcome, [](const BackupEngineError& e) {
    return e.code == BackupEngineErrorCode::backupCancelled;
  });
  engine().registry().record_end(job_id, state, std::move(outcome));
}

}  // namespace

BackupResult<BackupJob> start_wow_backup(const Installation& installation,
                                         const BackupRequest& request) {
  StoredBackupJob record;
  record.gamePath = installation.text();
  record.scope = request.scope;
  auto entry = engine().start(
      installation.text(), std::move(record), Engine::refuse_running([](const StoredBackupJob&) {
        return backup_failed("A backup is already running for this installation.");
      }));
  if (!entry) return std::unexpected(entry.error());
  // Copied before the worker exists: the job returned at the end says running even if the backup
  // is over by then.
  const StoredBackupJob registered = entry->record;
  const std::string job_id = registered.jobId;

  // Points at the flag but shares ownership of the whole control object, so the flag lives as long
  // as the worker holds it.
  const CancelFlag cancel(entry->control, &entry->control->cancel);
  const SharedProgress progress = registered.progress;
  // The worker outlives this call, so it captures copies, never the reference parameters. The job
  // is already registered as running; without an end recorded for a failed worker it would block
  // later backups of the installation.
  auto spawned = Engine::spawn({
      .work =
          [job_id, installation, request, cancel, progress] {
            record_end(job_id, create_wow_backup(installation, request, cancel, progress));
          },
      .end = [job_id](BackupEngineError e) { record_end(job_id, std::unexpected(std::move(e))); },
      .thrown = [](std::string message) { return backup_failed(message); },
      .unstarted = [](std::string message) { return backup_failed(message); },
  });
  if (!spawned) return std::unexpected(spawned.error());
  return snapshot(registered);
}

BackupResult<std::vector<BackupJob>> list_wow_backup_jobs(const Installation& installation) {
  return engine().list(installation.text());
}

BackupResult<BackupJob> cancel_wow_backup_job(const std::string& job_id) {
  return engine().cancel(job_id);
}

}  // namespace ondri::backup_engine
