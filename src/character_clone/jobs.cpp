// Clone jobs: one detached worker per started clone, recorded in the
// process-wide clone registry under the installation's identity. Only one
// clone onto an account runs at a time in an installation; the check and the
// registration are one lock hold, so two starts at the same moment cannot
// both pass. A worker that throws, or that cannot be started, ends its job
// failed instead of leaving it running (jobs::JobEngine).
#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "character_clone/clone_files.hpp"
#include "character_clone/errors.hpp"
#include "character_clone/jobs.hpp"
#include "character_clone/run.hpp"
#include "path_rules/storage.hpp"
#include "support/jobs/lifecycle.hpp"
#include "support/text/text.hpp"
#include "support/writers/writers.hpp"

namespace ondri::character_clone {

namespace {

using Engine = jobs::JobEngine<StoredCloneJob, CharacterCloneJob, CharacterCloneError>;

Engine& engine() {
  static Engine jobs_engine({
      .kind = "clone",
      .snapshot = [](const Engine::Entry& e) { return snapshot_clone_job(e.record, *e.control); },
      .unavailable = [] { return clone_failed(std::string(kJobStateUnavailable)); },
      .missing =
          [](std::string_view job_id) {
            return invalid_request(fmt::format("No clone with the id {} is known.", job_id));
          },
      .key = path_rules::installation_storage_key,
  });
  return jobs_engine;
}

std::optional<CharacterCloneError> refuse_running_onto(const std::vector<Engine::Entry>& list,
                                                       const CharacterTarget& target) {
  for (const auto& e : list) {
    const auto& j = e.record;
    if (j.state == JobState::running && text::fold_equals(j.target.accountName, target.accountName))
      return invalid_request(
          fmt::format("A clone onto {} is already running ({} \u2192 {}). Wait for it to finish.",
                      j.target.accountName, j.source.characterName, j.target.characterName));
  }
  return std::nullopt;
}

void record_end(const std::string& job_id, CloneResult<CharacterCloneResult> outcome) {
  const JobState state = jobs::end_state(outcome, [](const CharacterCloneError& e) {
    return e.kind == CharacterCloneErrorKind::cancelled;
  });
  engine().registry().record_end(job_id, state, std::move(outcome));
}

void clone_job_thread(const std::string& job_id, const path_rules::InstallationPath& installation,
                      const CharacterCloneRequest& request, const CloneCancelFlag& cancel,
                      const SharedCloneProgress& progress, writers::Hold& hold) {
  auto outcome = run_held_character_clone(installation, request, cancel, progress);
  // Free before the end is shown, so a page that starts the next writer as
  // soon as it sees this one ended is not refused.
  hold.release();
  record_end(job_id, std::move(outcome));
}

}  // namespace

CharacterCloneJob snapshot_clone_job(const StoredCloneJob& s, const jobs::JobControl& control) {
  CharacterCloneJob j;
  jobs::copy_shared_members(j, s);
  j.source = s.source;
  j.target = s.target;
  if (s.state == JobState::completed) {
    j.phase = ClonePhase::done;
    j.progressPercent = 100;
  } else {
    j.phase = s.progress->current_phase();
    j.progressPercent = std::min<std::uint8_t>(s.progress->percent.load(), 99);
  }
  j.processedBytes = s.progress->processedBytes.load();
  j.totalBytes = s.progress->totalBytes.load();
  j.cancelRequested = control.cancel_requested();
  return j;
}

CloneResult<CharacterCloneJob> start_character_clone(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request) {
  if (auto r = check_clone_request(installation, request); !r) return std::unexpected(r.error());
  // The installation is claimed now (an import or a restore that runs, or a
  // clone onto the same account, refuses the start); the worker keeps the
  // claim until the clone has ended.
  auto claimed = claim_for_clone(installation, request);
  if (!claimed) return std::unexpected(claimed.error());
  auto hold = std::make_shared<writers::Hold>(std::move(*claimed));

  StoredCloneJob record;
  record.gamePath = installation.text();
  record.source = request.source;
  record.target = request.target;
  auto entry = engine().start(installation.text(), std::move(record),
                              [&](const std::vector<Engine::Entry>& list) {
                                return refuse_running_onto(list, request.target);
                              });
  if (!entry) return std::unexpected(entry.error());
  const CharacterCloneJob answer = engine().snapshot(*entry);
  const std::string job_id = entry->record.jobId;

  const CloneCancelFlag cancel(entry->control, &entry->control->cancel);
  const SharedCloneProgress progress = entry->record.progress;
  auto spawned = Engine::spawn({
      .work = [job_id, installation, request, cancel, progress,
               hold] { clone_job_thread(job_id, installation, request, cancel, progress, *hold); },
      .end =
          [job_id, hold](CharacterCloneError e) {
            hold->release();
            record_end(job_id, std::unexpected(std::move(e)));
          },
      .thrown = [](std::string message) { return clone_failed(std::move(message)); },
      .unstarted = [](std::string message) { return clone_failed(std::move(message)); },
  });
  if (!spawned) return std::unexpected(spawned.error());
  return answer;
}

CloneResult<std::vector<CharacterCloneJob>> list_character_clone_jobs(
    const path_rules::InstallationPath& installation) {
  return engine().list(installation.text());
}

CloneResult<CharacterCloneJob> cancel_character_clone_job(const std::string& job_id) {
  return engine().cancel(job_id);
}

void clear_clone_jobs_for_tests() { engine().clear_for_tests(); }

}  // namespace ondri::character_clone
