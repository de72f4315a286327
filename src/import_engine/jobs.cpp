// Import jobs: one detached worker per started import, recorded in the
// process-wide import registry under the installation's identity. A job's
// phase, percent and activity list follow the run's progress reports; its
// end is recorded once, by its worker. A worker that throws, or that cannot
// be started, ends its job failed instead of leaving it running (which would
// refuse every later import of the installation; jobs::JobEngine).
#include <fmt/format.h>

#include <chrono>

#include "import_engine/import_engine.hpp"
#include "import_engine/internal.hpp"
#include "import_engine/run.hpp"
#include "path_rules/components.hpp"
#include "path_rules/storage.hpp"
#include "support/jobs/lifecycle.hpp"
#include "support/writers/writers.hpp"

namespace ondri::import_engine {

using detail::fail;

namespace {

constexpr std::string_view kJobStateUnavailable = "Import job state is unavailable.";
constexpr std::string_view kAlreadyRunning = "An import is already running for this installation.";

ImportActivity activity(ImportActivityKind kind, std::string message) {
  return ImportActivity{std::to_string(jobs::now_unix()), kind, std::move(message)};
}

// The record as the registry keeps it; the page's copy is an ImportJob.
struct StoredImportJob {
  std::string jobId;
  std::string gamePath;
  JobState state = JobState::running;
  ImportPhase phase = ImportPhase::validating;
  std::uint8_t progressPercent = 0;
  std::uint64_t startedAtUnix = 0;
  std::optional<std::uint64_t> finishedAtUnix;
  std::optional<ImportResult> result;
  std::optional<std::string> errorMessage;
  std::vector<ImportActivity> activity;
};

using Engine = jobs::JobEngine<StoredImportJob, ImportJob, ImportEngineError>;

Engine& engine() {
  static Engine jobs_engine({
      .kind = "import",
      .snapshot =
          [](const Engine::Entry& e) {
            ImportJob j;
            jobs::copy_shared_members(j, e.record);
            j.phase = e.record.phase;
            j.progressPercent = e.record.progressPercent;
            j.activity = e.record.activity;
            j.cancelRequested = e.control->cancel_requested();
            return j;
          },
      .unavailable = [] { return import_failed_error(kJobStateUnavailable); },
      .missing =
          [](std::string_view job_id) {
            return error_of(ImportEngineErrorCode::importJobMissing,
                            fmt::format("Import job was not found: {}", job_id));
          },
      .key = path_rules::installation_storage_key,
      .clock = []() -> ImportResultOr<std::uint64_t> {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
        if (secs < 0) return fail(import_failed_error("system clock is set before 1970"));
        return static_cast<std::uint64_t>(secs);
      },
      // One count with the run's temporary names.
      .number = [] { return next_import_counter(); },
      .order = jobs::ListOrder::newest_first,
  });
  return jobs_engine;
}

void record_import_progress(const std::string& job_id, ImportPhase phase, std::uint8_t percent,
                            std::optional<std::string> message) {
  (void)engine().registry().update(job_id, [&](StoredImportJob& j) {
    j.phase = phase;
    j.progressPercent = std::min<std::uint8_t>(percent, 100);
    if (message) j.activity.push_back(activity(ImportActivityKind::success, std::move(*message)));
  });
}

// The job's end, in one hold of the registry: the record keeps the phase
// and activity its reports gave it; a failed one its last percent too.
void record_end(const std::string& job_id, ImportResultOr<ImportResult> outcome) {
  const JobState state = jobs::end_state(outcome, [](const ImportEngineError& e) {
    return e.code == ImportEngineErrorCode::importCancelled;
  });
  engine().registry().record_end(job_id, state, std::move(outcome), [](StoredImportJob& j) {
    if (j.state != JobState::completed) return;
    j.phase = ImportPhase::finalizing;
    j.progressPercent = 100;
    j.activity.push_back(activity(ImportActivityKind::success, "Import completed successfully"));
  });
}

ImportEngineError task_failure(std::string text) {
  return error_of(ImportEngineErrorCode::importFailed, fmt::format("Import task failed: {}", text));
}

}  // namespace

ImportResultOr<ImportJob> start_ondri_import(const Installation& installation,
                                             const std::string& package_path,
                                             ImportConflictResolution conflict_resolution,
                                             const ImportSelection& selection) {
  {
    // Cut at a NUL, the text would name another file than the one given.
    auto st = path_rules::path_text_has_nul(package_path)
                  ? fs::Result<fs::Status>(fs::Status{})
                  : fs::status(fs::Path(package_path), fs::Follow::yes);
    if (!st || !st->is_file())
      return fail(error_of(ImportEngineErrorCode::packageMissing,
                           fmt::format("Import package does not exist: {}", package_path)));
  }
  if (!selection.addons && !selection.savedVariables && !selection.settings)
    return fail(import_failed_error("Select at least one profile component to import."));
  // The installation is claimed now, so a clone or restore that runs refuses
  // the start itself rather than the job a moment later; the worker keeps
  // the claim until the import has ended.
  auto claimed = writers::claim(installation.path(), writers::Writer::import());
  if (!claimed) return fail(import_failed_error(claimed.error()));
  auto hold = std::make_shared<writers::Hold>(std::move(*claimed));
  StoredImportJob record;
  record.gamePath = detail::path_text(installation.path());
  record.state = JobState::running;
  record.phase = ImportPhase::validating;
  record.progressPercent = 0;
  record.activity.push_back(activity(ImportActivityKind::active, "Validating profile package"));

  auto entry = engine().start(installation.text(), std::move(record),
                              Engine::refuse_running([](const StoredImportJob&) {
                                return import_failed_error(kAlreadyRunning);
                              }));
  if (!entry) return fail(entry.error());
  const ImportJob answer = engine().snapshot(*entry);
  const std::string job_id = entry->record.jobId;

  const ImportCancelFlag cancel(entry->control, &entry->control->cancel);
  auto spawned = Engine::spawn({
      .work =
          [job_id, installation, package_path, conflict_resolution, selection, cancel, hold] {
            if (auto on_start = import_test_hooks().on_thread_start) on_start("worker");
            auto outcome = import_ondri_profile_held(
                installation, package_path, conflict_resolution, selection,
                [job_id](ImportPhase phase, std::uint8_t percent,
                         std::optional<std::string> message) {
                  record_import_progress(job_id, phase, percent, std::move(message));
                },
                cancel, hold);
            // Free before the end is shown, so a page that starts the next
            // writer as soon as it sees this one ended is not refused.
            hold->release();
            record_end(job_id, std::move(outcome));
          },
      .end =
          [job_id, hold](ImportEngineError e) {
            hold->release();
            record_end(job_id, fail(std::move(e)));
          },
      .thrown = task_failure,
      .unstarted = task_failure,
      .launch = [](std::function<void()> work, std::function<void(std::string)> on_failure)
          -> std::expected<void, std::string> {
        if (import_test_hooks().refuse_worker_thread)
          return std::unexpected(std::string("Resource temporarily unavailable"));
        return jobs::spawn_worker(std::move(work), std::move(on_failure));
      },
  });
  if (!spawned) return fail(spawned.error());
  return answer;
}

ImportResultOr<std::vector<ImportJob>> list_ondri_import_jobs(const Installation& installation) {
  return engine().list(installation.text());
}

ImportResultOr<ImportJob> cancel_ondri_import_job(const std::string& job_id) {
  return engine().cancel(job_id, [](StoredImportJob& j) {
    j.activity.push_back(activity(ImportActivityKind::info, "Cancellation requested"));
  });
}

void clear_import_jobs_for_tests() { engine().clear_for_tests(); }

}  // namespace ondri::import_engine
