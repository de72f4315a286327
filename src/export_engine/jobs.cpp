// Export jobs: the process-wide registry, the per-installation slot shared
// with the export that runs without a job, and the worker thread.
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "export_engine/internal.hpp"
#include "support/jobs/jobs.hpp"
#include "support/log/log.hpp"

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
std::mutex g_slot_mutex;
std::set<std::string> g_busy;  // guarded by g_slot_mutex: installations exporting without a job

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

void finish_job(const std::string& job_id, std::uint64_t started_at,
                const ExportResult<ExportFileInfo>& outcome) {
  // Taken when the outcome is known, so the record says when the job ended.
  auto now = unix_now();
  const std::uint64_t finished = now ? *now : started_at;
  auto log = log::module("export_engine");
  if (outcome)
    log->info("export job {} wrote {}", job_id, outcome->exportPath);
  else if (outcome.error().code == ExportEngineErrorCode::exportCancelled)
    log->info("export job {} was cancelled", job_id);
  else
    log->warn("export job {} failed: {}", job_id, outcome.error().message);
  (void)registry().finish(job_id, [&](ExportJob& j) {
    j.finishedAtUnix = std::to_string(finished);
    if (outcome) {
      j.state = JobState::completed;
      j.progressPercent = 100;
      j.result = *outcome;
      j.errorMessage.reset();
    } else {
      j.state = outcome.error().code == ExportEngineErrorCode::exportCancelled ? JobState::cancelled
                                                                               : JobState::failed;
      j.progressPercent = 0;
      j.result.reset();
      j.errorMessage = outcome.error().message;
    }
  });
}

}  // namespace

ExportResult<ExportSlot> ExportSlot::acquire(const std::string& key) {
  std::lock_guard lock(g_slot_mutex);
  auto entries = registry().entries(key);
  if (!entries) return fail(export_failed_error(kStateUnavailable));
  if (g_busy.contains(key) || Registry::any_running(*entries))
    return fail(export_failed_error(kAlreadyRunning));
  g_busy.insert(key);
  return ExportSlot(key);
}

ExportSlot::~ExportSlot() {
  if (!key_) return;
  std::lock_guard lock(g_slot_mutex);
  g_busy.erase(*key_);
}

ExportResult<ExportJob> start_wow_export_profile(const std::string& game_path,
                                                 const ExportSelection& selection) {
  if (auto r = validate_game_path(game_path); !r) return fail(r.error());
  if (auto r = validate_export_selection(game_path, selection); !r) return fail(r.error());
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
    std::lock_guard lock(g_slot_mutex);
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
  auto work = [game_path, selection, job_id, started, control] {
    auto outcome = run_export(
        game_path, selection, [job_id](std::uint8_t p) { record_progress(job_id, p); },
        &control->cancel);
    finish_job(job_id, started, outcome);
  };
  auto on_failure = [job_id, started](std::string message) {
    finish_job(job_id, started,
               std::unexpected(ExportEngineError{ExportEngineErrorCode::exportFailed,
                                                 fmt::format("Export task failed: {}", message)}));
  };
  if (auto spawned = jobs::spawn_worker(work, on_failure); !spawned) {
    // Without a worker the record would block this installation for ever.
    finish_job(job_id, started, std::unexpected(export_failed_error(spawned.error())));
    return fail(export_failed_error(spawned.error()));
  }
  return snapshot(entry);
}

ExportResult<std::vector<ExportJob>> list_wow_export_jobs(const std::string& game_path) {
  if (auto r = validate_game_path(game_path); !r) return fail(r.error());
  auto entries = registry().entries(game_path);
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
