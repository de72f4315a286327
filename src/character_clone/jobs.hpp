// The clone job table's record and its public snapshot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "character_clone/character_clone.hpp"
#include "character_clone/run.hpp"
#include "support/jobs/jobs.hpp"

namespace ondri::character_clone {

// One job as the table keeps it; the cancel flag lives in the registry's
// JobControl, the progress here, both shared with the job's worker.
struct StoredCloneJob {
  std::string jobId;     // "clone-{startedAtUnix}-{counter}"
  std::string gamePath;  // the installation key, exactly as received
  CharacterTarget source;
  CharacterTarget target;
  JobState state = JobState::running;
  std::uint64_t startedAtUnix = 0;  // 0 when the clock reads before 1970
  std::optional<std::uint64_t> finishedAtUnix;
  std::optional<CharacterCloneResult> result;
  std::optional<std::string> errorMessage;
  SharedCloneProgress progress = std::make_shared<CloneProgress>();
};

// A completed job shows phase done and 100 percent; any other shows the
// run's phase and percent, at most 99.
CharacterCloneJob snapshot_clone_job(const StoredCloneJob& job, const jobs::JobControl& control);

// Tests only: forget every clone job.
void clear_clone_jobs_for_tests();

}  // namespace ondri::character_clone
