// Import jobs: one detached worker per started import, recorded in the
// process-wide import registry under the game path exactly as the page
// sent it. A job's phase, percent and activity list follow the run's
// progress reports; its end is recorded once, by its worker. A worker that
// throws, or that cannot be started, ends its job failed instead of leaving
// it running (which would refuse every later import of the installation).
#include <fmt/format.h>

#include <chrono>

#include "import_engine/import_engine.hpp"
#include "import_engine/internal.hpp"
#include "import_engine/run.hpp"
#include "path_rules/components.hpp"
#include "support/jobs/jobs.hpp"
#include "support/writers/writers.hpp"

namespace ondri::import_engine {

using detail::fail;

namespace {

using Registry = jobs::JobRegistry<ImportJob>;

Registry& registry() {
  static Registry r;
  return r;
}

constexpr std::string_view kJobStateUnavailable = "Import job state is unavailable.";
constexpr std::string_view kAlreadyRunning = "An import is already running for this installation.";

ImportActivity activity(ImportActivityKind kind, std::string message) {
  return ImportActivity{std::to_string(jobs::now_unix()), kind, std::move(message)};
}

ImportJob snapshot(const Registry::Entry& e) {
  ImportJob j = e.record;
  j.cancelRequested = e.control->cancel_requested();
  return j;
}

void record_import_progress(const std::string& job_id, ImportPhase phase, std::uint8_t percent,
                            std::optional<std::string> message) {
  (void)registry().update(job_id, [&](ImportJob& j) {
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
  registry().record_end(job_id, state, std::move(outcome), [](ImportJob& j) {
    if (j.state != JobState::completed) return;
    j.phase = ImportPhase::finalizing;
    j.progressPercent = 100;
    j.activity.push_back(activity(ImportActivityKind::success, "Import completed successfully"));
  });
}

std::string task_failure(std::string_view text) {
  return fmt::format("Import task failed: {}", text);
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
  const std::string key = detail::path_text(installation.path());
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  if (secs < 0) return fail(import_failed_error("system clock is set before 1970"));
  const auto started = static_cast<std::uint64_t>(secs);

  ImportJob record;
  record.jobId = fmt::format("import-{}-{}", started, next_import_counter());
  record.gamePath = key;
  record.state = JobState::running;
  record.phase = ImportPhase::validating;
  record.progressPercent = 0;
  record.startedAtUnix = std::to_string(started);
  record.activity.push_back(activity(ImportActivityKind::active, "Validating profile package"));
  const std::string job_id = record.jobId;

  auto entry = registry().register_job<ImportEngineError>(
      key, std::move(record), [](const std::vector<Registry::Entry>& list) {
        return Registry::any_running(list)
                   ? std::optional<ImportEngineError>(import_failed_error(kAlreadyRunning))
                   : std::nullopt;
      });
  if (!entry) {
    if (std::holds_alternative<jobs::Unavailable>(entry.error()))
      return fail(import_failed_error(kJobStateUnavailable));
    return fail(std::get<ImportEngineError>(entry.error()));
  }
  const ImportJob answer = snapshot(*entry);

  const ImportCancelFlag cancel(entry->control, &entry->control->cancel);
  auto work = [job_id, installation, package_path, conflict_resolution, selection, cancel, hold] {
    if (auto on_start = import_test_hooks().on_thread_start) on_start("worker");
    auto outcome = import_ondri_profile_held(
        installation, package_path, conflict_resolution, selection,
        [job_id](ImportPhase phase, std::uint8_t percent, std::optional<std::string> message) {
          record_import_progress(job_id, phase, percent, std::move(message));
        },
        cancel, hold);
    // Free before the end is shown, so a page that starts the next writer
    // as soon as it sees this one ended is not refused.
    hold->release();
    record_end(job_id, std::move(outcome));
  };
  auto on_failure = [job_id, hold](std::string message) {
    hold->release();
    record_end(job_id, fail(error_of(ImportEngineErrorCode::importFailed, task_failure(message))));
  };
  std::expected<void, std::string> spawned;
  if (import_test_hooks().refuse_worker_thread)
    spawned = std::unexpected(std::string("Resource temporarily unavailable"));
  else
    spawned = jobs::spawn_worker(std::move(work), std::move(on_failure));
  if (!spawned) {
    hold->release();
    // No record may stay running without a worker to end it.
    record_end(job_id,
               fail(error_of(ImportEngineErrorCode::importFailed, task_failure(spawned.error()))));
    return fail(error_of(ImportEngineErrorCode::importFailed, task_failure(spawned.error())));
  }
  return answer;
}

ImportResultOr<std::vector<ImportJob>> list_ondri_import_jobs(const Installation& installation) {
  std::vector<ImportJob> out;
  auto entries = registry().entries(detail::path_text(installation.path()));
  if (!entries) return out;
  for (const auto& e : *entries) out.push_back(snapshot(e));
  return out;
}

ImportResultOr<ImportJob> cancel_ondri_import_job(const std::string& job_id) {
  auto found = registry().cancel(job_id, [](ImportJob& j) {
    j.activity.push_back(activity(ImportActivityKind::info, "Cancellation requested"));
  });
  if (!found) return fail(import_failed_error(kJobStateUnavailable));
  if (!*found)
    return fail(error_of(ImportEngineErrorCode::importJobMissing,
                         fmt::format("Import job was not found: {}", job_id)));
  return snapshot(**found);
}

void clear_import_jobs_for_tests() { registry().clear_for_tests(); }

}  // namespace ondri::import_engine
