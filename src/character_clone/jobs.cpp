// Clone jobs: one detached worker per started clone, recorded in the
// process-wide clone registry. Only one clone onto an account runs at a time
// in an installation; the check and the registration are one lock hold, so
// two starts at the same moment cannot both pass. A worker that throws, or
// that cannot be started, ends its job failed instead of leaving it running.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "character_clone/clone_files.hpp"
#include "character_clone/errors.hpp"
#include "character_clone/jobs.hpp"
#include "character_clone/run.hpp"
#include "support/jobs/jobs.hpp"
#include "support/text/text.hpp"
#include "support/writers/writers.hpp"

namespace ondri::character_clone {

namespace {

using Registry = jobs::JobRegistry<StoredCloneJob>;

Registry& registry() {
  static Registry r;
  return r;
}

// The clones' own counter; the first clone of a run of the program is 1.
std::atomic<std::uint64_t> clone_job_counter{1};

std::optional<CharacterCloneError> refuse_running_onto(const std::vector<Registry::Entry>& list,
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

CharacterCloneJob snapshot(const Registry::Entry& e) {
  return snapshot_clone_job(e.record, *e.control);
}

void record_end(const std::string& job_id, CloneResult<CharacterCloneResult> outcome) {
  const JobState state = jobs::end_state(outcome, [](const CharacterCloneError& e) {
    return e.kind == CharacterCloneErrorKind::cancelled;
  });
  registry().record_end(job_id, state, std::move(outcome));
}

void clone_job_thread(const std::string& job_id, const std::string& game_path,
                      const CharacterCloneRequest& request, const CloneCancelFlag& cancel,
                      const SharedCloneProgress& progress, writers::Hold& hold) {
  auto outcome = run_held_character_clone(game_path, request, cancel, progress);
  // Free before the end is shown, so a page that starts the next writer as
  // soon as it sees this one ended is not refused.
  hold.release();
  record_end(job_id, std::move(outcome));
}

}  // namespace

CharacterCloneJob snapshot_clone_job(const StoredCloneJob& s, const jobs::JobControl& control) {
  CharacterCloneJob j;
  j.jobId = s.jobId;
  j.gamePath = s.gamePath;
  j.source = s.source;
  j.target = s.target;
  j.state = s.state;
  if (s.state == JobState::completed) {
    j.phase = ClonePhase::done;
    j.progressPercent = 100;
  } else {
    j.phase = s.progress->current_phase();
    j.progressPercent = std::min<std::uint8_t>(s.progress->percent.load(), 99);
  }
  j.processedBytes = s.progress->processedBytes.load();
  j.totalBytes = s.progress->totalBytes.load();
  j.startedAtUnix = std::to_string(s.startedAtUnix);
  j.finishedAtUnix = jobs::time_text(s.finishedAtUnix);
  j.result = s.result;
  j.errorMessage = s.errorMessage;
  j.cancelRequested = control.cancel_requested();
  return j;
}

CloneResult<CharacterCloneJob> start_character_clone(const std::string& game_path,
                                                     const CharacterCloneRequest& request) {
  if (auto r = check_clone_request(game_path, request); !r) return std::unexpected(r.error());
  // The installation is claimed now (an import or a restore that runs, or a
  // clone onto the same account, refuses the start); the worker keeps the
  // claim until the clone has ended.
  auto claimed = claim_for_clone(game_path, request);
  if (!claimed) return std::unexpected(claimed.error());
  auto hold = std::make_shared<writers::Hold>(std::move(*claimed));
  // A refused start takes no job number; the check is made again in the
  // lock hold of the registration, for starts that race.
  if (auto current = registry().entries(game_path)) {
    if (auto refusal = refuse_running_onto(*current, request.target))
      return std::unexpected(std::move(*refusal));
  }

  StoredCloneJob record;
  record.startedAtUnix = jobs::now_unix();
  record.jobId = jobs::make_job_id("clone", record.startedAtUnix, clone_job_counter.fetch_add(1));
  record.gamePath = game_path;
  record.source = request.source;
  record.target = request.target;
  const std::string job_id = record.jobId;

  auto entry = registry().register_job<CharacterCloneError>(
      game_path, std::move(record), [&](const std::vector<Registry::Entry>& list) {
        return refuse_running_onto(list, request.target);
      });
  if (!entry) {
    if (std::holds_alternative<jobs::Unavailable>(entry.error()))
      return std::unexpected(clone_failed(std::string(kJobStateUnavailable)));
    return std::unexpected(std::get<CharacterCloneError>(entry.error()));
  }
  const CharacterCloneJob answer = snapshot(*entry);

  const CloneCancelFlag cancel(entry->control, &entry->control->cancel);
  const SharedCloneProgress progress = entry->record.progress;
  auto spawned = jobs::spawn_worker(
      [job_id, game_path, request, cancel, progress, hold] {
        clone_job_thread(job_id, game_path, request, cancel, progress, *hold);
      },
      [job_id, hold](std::string message) {
        hold->release();
        record_end(job_id, std::unexpected(clone_failed(std::move(message))));
      });
  if (!spawned) {
    hold->release();
    record_end(job_id, std::unexpected(clone_failed(spawned.error())));
    return std::unexpected(clone_failed(spawned.error()));
  }
  return answer;
}

CloneResult<std::vector<CharacterCloneJob>> list_character_clone_jobs(
    const std::string& game_path) {
  std::vector<CharacterCloneJob> out;
  auto list = registry().listing(game_path);
  if (!list) return out;
  for (const auto& e : *list) out.push_back(snapshot(e));
  return out;
}

CloneResult<CharacterCloneJob> cancel_character_clone_job(const std::string& job_id) {
  auto found = registry().cancel(job_id);
  if (!found) return std::unexpected(clone_failed(std::string(kJobStateUnavailable)));
  if (!*found)
    return std::unexpected(
        invalid_request(fmt::format("No clone with the id {} is known.", job_id)));
  return snapshot(**found);
}

void clear_clone_jobs_for_tests() { registry().clear_for_tests(); }

}  // namespace ondri::character_clone
