// Export jobs: the process-wide registry, the per-installation slot shared
// with the export that runs without a job, and the worker thread.
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "export_engine/internal.hpp"
#include "support/jobs/jobs.hpp"
#include "support/sync/sync.hpp"

namespace ondri::export_engine {

namespace {

using Registry = jobs::JobRegistry<ExportJob>;

Registry& registry() {
  static Registry r;
  return r;
}

std::atomic<std::uint64_t> g_job_counter{1};

// Held across the running check and the registration, of jobs and of the
// export without a job alike, so two exports of one installation never run
// at once.
sync::Mutex g_slot_mutex;
std::set<std::string> g_busy
    ONDRI_GUARDED_BY(g_slot_mutex);  // installations exporting without a job

constexpr std::string_view kAlreadyRunning = "An export is already running for this installation.";
constexpr std::string_view kStateUnavailable = "Export job state is unavailable.";

ExportJob snapshot(const Registry::Entry& e) {
  ExportJob job = e.record;
  job.cancelRequested = e.control->cancel_requested();
  return job;
}

void record_progress(const std::string& job_id, std::uint8_t percent) {
  (void)registry().update(job_id, [&](ExportJob& j) {
    if (j.state == JobState::running) j.progressPercent = std::min<std::uint8_t>(percent, 100);
  });
}

constexpr jobs::EndLog kEndLog{.module = "export_engine",
                               .completed = "export job {} wrote {}",
                               .cancelled = "export job {} was cancelled",
                               .failed = "export job {} failed: {}"};

void finish_job(const std::string& job_id, const ExportResult<ExportFileInfo>& outcome) {
  const JobState state = jobs::end_state(outcome, [](const ExportEngineError& e) {
    return e.code == ExportEngineErrorCode::exportCancelled;
  });
  jobs::log_end(kEndLog, job_id, state, outcome ? outcome->exportPath : outcome.error().message);
  registry().record_end(job_id, state, outcome, [](ExportJob& j) {
    j.progressPercent = j.state == JobState::completed ? 100 : 0;
  });
}

}  // namespace

ExportResult<ExportSlot> ExportSlot::acquire(const std::string& key) {
  sync::MutexLock lock(g_slot_mutex);
  auto entries = registry().entries(key);
  if (!entries) return fail(export_failed_error(kStateUnavailable));
  if (g_busy.contains(key) || Registry::any_running(*entries))
    return fail(export_failed_error(kAlreadyRunning));
  g_busy.insert(key);
  return ExportSlot(key);
}

ExportSlot::~ExportSlot() {
  if (!key_) return;
  sync::MutexLock lock(g_slot_mutex);
  g_busy.erase(*key_);
}

ExportResult<ExportJob> start_wow_export_profile(const InstallationPath& installation,
                                                 const ExportSelection& selection) {
  if (auto r = validate_export_selection(installation.path(), selection); !r)
    return fail(r.error());
  const std::string& game_path = installation.text();
  auto now = unix_now();
  if (!now) return fail(now.error());
  const std::uint64_t started = *now;
  const std::string job_id = jobs::make_job_id("export", started, g_job_counter.fetch_add(1));

  ExportJob record;
  record.jobId = job_id;
  record.gamePath = game_path;
  record.state = JobState::running;
  record.startedAtUnix = std::to_string(started);

  Registry::Entry entry;
  {
    sync::MutexLock lock(g_slot_mutex);
    if (g_busy.contains(game_path)) return fail(export_failed_error(kAlreadyRunning));
    auto registered = registry().register_job<ExportEngineError>(
        game_path, record,
        [](const std::vector<Registry::Entry>& list) -> std::optional<ExportEngineError> {
          if (Registry::any_running(list)) return export_failed_error(kAlreadyRunning);
          return std::nullopt;
        });
    if (!registered) {
      if (std::holds_alternative<jobs::Unavailable>(registered.error()))
        return fail(export_failed_error(kStateUnavailable));
      return fail(std::get<ExportEngineError>(registered.error()));
    }
    entry = std::move(*registered);
  }

  auto control = entry.control;
  auto work = [installation, selection, job_id, control] {
    auto outcome = run_export(
        installation, selection, [job_id](std::uint8_t p) { record_progress(job_id, p); },
        &control->cancel);
    finish_job(job_id, outcome);
  };
  auto on_failure = [job_id](std::string message) {
    finish_job(job_id,
               std::unexpected(ExportEngineError{ExportEngineErrorCode::exportFailed,
                                                 fmt::format("Export task failed: {}", message)}));
  };
  if (auto spawned = jobs::spawn_worker(work, on_failure); !spawned) {
    // Without a worker the record would block this installation for ever.
    finish_job(job_id, std::unexpected(export_failed_error(spawned.error())));
    return fail(export_failed_error(spawned.error()));
  }
  return snapshot(entry);
}

ExportResult<std::vector<ExportJob>> list_wow_export_jobs(const InstallationPath& installation) {
  auto entries = registry().entries(installation.text());
  std::vector<ExportJob> out;
  if (!entries) return out;
  out.reserve(entries->size());
  for (const auto& e : *entries) out.push_back(snapshot(e));
  return out;
}

ExportResult<ExportJob> cancel_wow_export_job(const std::string& job_id) {
  auto entry = registry().cancel(job_id);
  if (!entry) return fail(export_failed_error(kStateUnavailable));
  if (!*entry)
    return fail({ExportEngineErrorCode::exportJobMissing,
                 fmt::format("Export job was not found: {}", job_id)});
  return snapshot(**entry);
}

void clear_export_jobs_for_tests() { registry().clear_for_tests(); }

}  // namespace ondri::export_engine
