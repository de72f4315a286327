// Export jobs: the process-wide registry, the per-installation slot shared
// with the export that runs without a job, and the worker thread. Both are
// keyed by the installation's identity.
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "export_engine/internal.hpp"
#include "path_rules/storage.hpp"
#include "support/jobs/lifecycle.hpp"
#include "support/sync/sync.hpp"

namespace ondri::export_engine {

namespace {

constexpr std::string_view kAlreadyRunning = "An export is already running for this installation.";
constexpr std::string_view kStateUnavailable = "Export job state is unavailable.";

// The record as the registry keeps it; the page's copy is an ExportJob.
struct StoredExportJob {
  std::string jobId;
  std::string gamePath;
  JobState state = JobState::running;
  std::uint8_t progressPercent = 0;
  // Kept as a number here, while the page's copy carries its times as text.
  std::uint64_t startedAtUnix = 0;
  std::optional<std::uint64_t> finishedAtUnix;
  std::optional<ExportFileInfo> result;
  std::optional<std::string> errorMessage;
};

using Engine = jobs::JobEngine<StoredExportJob, ExportJob, ExportEngineError>;

// The one engine of the process, built on the first call. Every function below reaches the
// registry through it, so jobs and exports without a job see the same records.
Engine& engine() {
  static Engine jobs_engine({
      .kind = "export",
      .snapshot =
          [](const Engine::Entry& e) {
            ExportJob job;
            jobs::copy_shared_members(job, e.record);
            job.progressPercent = e.record.progressPercent;
            // Read from the job's control and not from the record, so the answer is as fresh as
            // the flag itself.
            job.cancelRequested = e.control->cancel_requested();
            return job;
          },
      .unavailable = [] { return export_failed_error(kStateUnavailable); },
      .missing =
          [](std::string_view job_id) {
            return ExportEngineError{ExportEngineErrorCode::exportJobMissing,
                                     fmt::format("Export job was not found: {}", job_id)};
          },
      .key = path_rules::installation_storage_key,
      .clock = [] { return unix_now(); },
      .order = jobs::ListOrder::newest_first,
  });
  return jobs_engine;
}

// Held across the running check and the registration, of jobs and of the
// export without a job alike, so two exports of one installation never run
// at once.
sync::Mutex g_slot_mutex;
// A running job is not entered here; it shows in the registry instead. Whoever wants to know
// whether an installation is free must look at both while holding the mutex.
std::set<std::string> g_busy
    ONDRI_GUARDED_BY(g_slot_mutex);  // installations exporting without a job

// Runs on the worker thread. The result of the update is dropped, since a lost percentage does not
// matter to the export.
void record_progress(const std::string& job_id, std::uint8_t percent) {
  (void)engine().registry().update(job_id, [&](StoredExportJob& j) {
    // The state check keeps a late report from overwriting the 100 or 0 set when the job ended. A
    // percentage above 100, such as 130, is stored as 100.
    if (j.state == JobState::running) j.progressPercent = std::min<std::uint8_t>(percent, 100);
  });
}

constexpr jobs::EndLog kEndLog{.module = "export_engine",
                               .completed = "export job {} wrote {}",
                               .cancelled = "export job {} was cancelled",
                               .failed = "export job {} failed: {}"};

// The worker comes here with the outcome of its run, or through `end` with an error alone; both
// record the end in the same way.
void finish_job(const std::string& job_id, const ExportResult<ExportFileInfo>& outcome) {
  const JobState state = jobs::end_state(outcome, [](const ExportEngineError& e) {
    return e.code == ExportEngineErrorCode::exportCancelled;
  });
  // The last argument is the written path on success and the error's message otherwise. The text
  // for a cancelled job has a place for the id only.
  jobs::log_end(kEndLog, job_id, state, outcome ? outcome->exportPath : outcome.error().message);
  // The callback reads the state that record_end gives the job: a completed one shows 100, and one
  // that failed or was cancelled at 60 goes back to 0.
  engine().registry().record_end(job_id, state, outcome, [](StoredExportJob& j) {
    j.progressPercent = j.state == JobState::completed ? 100 : 0;
  });
}

}  // namespace

ExportResult<ExportSlot> ExportSlot::acquire(const InstallationPath& installation) {
  const std::string key = engine().key_of(installation.text());
  sync::MutexLock lock(g_slot_mutex);
  auto entries = engine().registry().entries(key);
  // A registry that cannot be read refuses the export, because a running job could not be ruled
  // out.
  if (!entries) return fail(export_failed_error(kStateUnavailable));
  if (g_busy.contains(key) || Engine::Registry::any_running(*entries))
    return fail(export_failed_error(kAlreadyRunning));
  g_busy.insert(key);
  return ExportSlot(key);
}

ExportSlot::~ExportSlot() {
  // A moved-from slot has no key and must free nothing. The return in `acquire` also destroys such
  // a temporary while the mutex is still held, so leaving before the lock keeps it from being
  // locked twice by one thread.
  if (!key_) return;
  sync::MutexLock lock(g_slot_mutex);
  g_busy.erase(*key_);
}

ExportResult<ExportJob> start_wow_export_profile(const InstallationPath& installation,
                                                 const ExportSelection& selection) {
  // Checked before the lock and the registration, so a refused selection leaves no job behind.
  if (auto r = validate_export_selection(installation.path(), selection); !r)
    return fail(r.error());
  const std::string key = engine().key_of(installation.text());
  StoredExportJob record;
  record.gamePath = installation.text();
  record.state = JobState::running;

  Engine::Entry entry;
  {
    sync::MutexLock lock(g_slot_mutex);
    // Covers exports without a job; the callback given to `start` below refuses when a job is
    // running. Both happen under one lock, which closes the gap between check and registration.
    if (g_busy.contains(key)) return fail(export_failed_error(kAlreadyRunning));
    auto started = engine().start(
        installation.text(), std::move(record),
        Engine::refuse_running([](const auto&) { return export_failed_error(kAlreadyRunning); }));
    if (!started) return fail(started.error());
    entry = std::move(*started);
  }

  // Copied for the worker, which may still run after this function has returned; the installation
  // and the selection are captured by value for the same reason.
  const std::string job_id = entry.record.jobId;
  auto control = entry.control;
  auto spawned = Engine::spawn({
      .work =
          [installation, selection, job_id, control] {
            auto outcome = run_export(
                installation, selection, [job_id](std::uint8_t p) { record_progress(job_id, p); },
                &control->cancel);
            finish_job(job_id, outcome);
          },
      .end = [job_id](ExportEngineError e) { finish_job(job_id, std::unexpected(std::move(e))); },
      .thrown =
          [](std::string message) {
            return ExportEngineError{ExportEngineErrorCode::exportFailed,
                                     fmt::format("Export task failed: {}", message)};
          },
      .unstarted = [](std::string message) { return export_failed_error(message); },
  });
  if (!spawned) return fail(spawned.error());
  // Made from the entry taken at registration, so the caller gets the job as it started, even when
  // the worker is already further on.
  return engine().snapshot(entry);
}

ExportResult<std::vector<ExportJob>> list_wow_export_jobs(const InstallationPath& installation) {
  return engine().list(installation.text());
}

ExportResult<ExportJob> cancel_wow_export_job(const std::string& job_id) {
  return engine().cancel(job_id);
}

void clear_export_jobs_for_tests() { engine().clear_for_tests(); }

}  // namespace ondri::export_engine
