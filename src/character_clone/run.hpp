// Carrying a clone out: the restore point, the copy, the profile-key switch
// and the Edit Mode carry-over, with progress that other threads read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "backup_engine/backup_engine.hpp"
#include "character_clone/character_clone.hpp"
#include "edit_mode/edit_mode.hpp"
#include "support/writers/writers.hpp"

namespace ondri::character_clone {

// Shared by a run and whoever watches it. Each field is one atomic, so a
// reader may see fields from slightly different moments.
struct CloneProgress {
  std::atomic<std::uint64_t> processedBytes{0};  // of the current phase
  std::atomic<std::uint64_t> totalBytes{0};      // of the current phase
  std::atomic<std::uint8_t> phase{static_cast<std::uint8_t>(ClonePhase::backingUp)};
  std::atomic<std::uint8_t> percent{0};  // of the whole clone, 0 to 96 while it works
  ClonePhase current_phase() const;
};

using CloneCancelFlag = backup_engine::CancelFlag;
using SharedCloneProgress = std::shared_ptr<CloneProgress>;

// The restore point of everything the clone may change: the target files of
// the file set, both Edit Mode caches of the target, and the target
// account's SavedVariables whose bindings the switch changes.
// `switched_files`, when given, are those last files (already known to the
// caller); otherwise a dry run of the switch finds them.
backup_engine::FilesBackupRequest clone_backup_request(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request,
    const std::optional<std::vector<fs::Path>>& switched_files = std::nullopt);

// Runs a whole clone on the calling thread; the cancel flag is looked at
// while the restore point is written and before each file. The installation
// is claimed for the clone first: an import, a restore or a clone onto the
// same account that runs refuses it.
CloneResult<CharacterCloneResult> run_character_clone(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request,
    CloneCancelFlag cancel, SharedCloneProgress progress);
// The installation for one clone (invalidRequest naming what runs).
CloneResult<writers::Hold> claim_for_clone(const path_rules::InstallationPath& installation,
                                           const CharacterCloneRequest& request);
// A clone whose caller holds the claim (a clone job took it when it started).
CloneResult<CharacterCloneResult> run_held_character_clone(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request,
    CloneCancelFlag cancel, SharedCloneProgress progress);

// Removes what a killed clone left in the installation's WTF folder: the
// partial siblings of its copies and of its profile switch (a process that
// still runs keeps its own). Runs as each clone starts.
void remove_writer_leftovers(const path_rules::InstallationPath& installation);

// Gives the target character the Edit Mode layout the source uses most,
// adding that layout to the target account's cache when the accounts
// differ. Fails silently: a clone never fails on it.
void carry_over_edit_mode_layout(const path_rules::InstallationPath& installation,
                                 const CharacterCloneRequest& request);
// How many files that carry-over writes, found the same way without writing
// any: the plan counts them among the files a clone changes.
std::uint64_t edit_mode_layout_writes(const path_rules::InstallationPath& installation,
                                      const CharacterCloneRequest& request);

// The position of the first layout named `name` (ASCII case-insensitive).
std::optional<std::size_t> find_edit_mode_layout(std::span<const edit_mode::EditModeLayout> layouts,
                                                 std::string_view name);

// Tests only: called as a run reaches each step (`files` is the number of
// files copied so far), so a test can cancel at a chosen point.
using CloneStepHook = std::function<void(ClonePhase phase, std::uint64_t files)>;
void set_clone_step_hook(CloneStepHook hook);

}  // namespace ondri::character_clone
