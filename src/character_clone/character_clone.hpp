// Copying one character's interface settings onto another character of the
// same installation, with an automatic restore point, and clone jobs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "path_rules/installation.hpp"

namespace ondri::character_clone {

ONDRI_WIRE_ENUM(CharacterCloneErrorKind, invalidRequest, cloneFailed, cancelled);

// Answered as {kind: message}.
struct CharacterCloneError {
  CharacterCloneErrorKind kind = CharacterCloneErrorKind::cloneFailed;
  std::string message;
  bool operator==(const CharacterCloneError&) const = default;
};

ONDRI_WIRE_ENUM(ClonePhase, backingUp, copying, switchingProfiles, done);

struct CharacterCloneRequest {
  CharacterTarget source;
  CharacterTarget target;
  bool includeAccountSettings = false;
  std::vector<SettingsCategory> excludedCategories;
  bool operator==(const CharacterCloneRequest&) const = default;
};

struct CharacterClonePlan {
  std::vector<SettingsCategory> availableCategories;
  std::uint64_t characterFiles = 0;
  std::uint64_t characterBytes = 0;
  std::uint64_t accountFiles = 0;
  std::uint64_t accountBytes = 0;
  bool crossesAccounts = false;
  std::uint64_t overwrittenFiles = 0;
  std::uint64_t profileKeyFiles = 0;
  bool profilesStayBehind = false;
  // The Edit Mode files the layout's carry-over writes (the target's own,
  // and the target account's when the layout joins it): changed, not copied.
  std::uint64_t layoutFiles = 0;
  bool operator==(const CharacterClonePlan&) const = default;
};

struct CharacterCloneResult {
  std::uint64_t copiedFiles = 0;
  std::uint64_t copiedBytes = 0;
  std::uint64_t profileKeyFiles = 0;
  BackupEntry backup;
  bool operator==(const CharacterCloneResult&) const = default;
};

struct CharacterCloneJob {
  std::string jobId;
  std::string gamePath;
  CharacterTarget source;
  CharacterTarget target;
  JobState state = JobState::running;
  ClonePhase phase = ClonePhase::backingUp;
  std::uint8_t progressPercent = 0;
  std::uint64_t processedBytes = 0;
  std::uint64_t totalBytes = 0;
  std::string startedAtUnix;
  std::optional<std::string> finishedAtUnix;
  std::optional<CharacterCloneResult> result;
  std::optional<std::string> errorMessage;
  bool cancelRequested = false;
  bool operator==(const CharacterCloneJob&) const = default;
};

template <typename T>
using CloneResult = Result<T, CharacterCloneError>;

// Where a clone begins with the page's text: the request is checked first,
// in the clone's own words (a text holding a NUL is not a valid installation
// directory; then the names, that they are two characters, and the source's
// settings folder, which a path that names no folder lacks too), and the game
// path becomes the installation the calls below take.
CloneResult<path_rules::InstallationPath> check_clone_start(const std::string& game_path,
                                                            const CharacterCloneRequest& request);

CloneResult<CharacterClonePlan> plan_character_clone(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request);
CloneResult<CharacterCloneResult> clone_character_ui(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request);
CloneResult<CharacterCloneJob> start_character_clone(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request);
CloneResult<std::vector<CharacterCloneJob>> list_character_clone_jobs(
    const path_rules::InstallationPath& installation);
CloneResult<CharacterCloneJob> cancel_character_clone_job(const std::string& job_id);

}  // namespace ondri::character_clone
