// The clone commands' error values and the module's internal entry points
// shared by its files.
#pragma once

#include <string>

#include "character_clone/character_clone.hpp"

namespace ondri::character_clone {

// Used for refusals, such as a start onto a busy account, and for an unknown job id.
inline CharacterCloneError invalid_request(std::string message) {
  return {CharacterCloneErrorKind::invalidRequest, std::move(message)};
}
inline CharacterCloneError clone_failed(std::string message) {
  return {CharacterCloneErrorKind::cloneFailed, std::move(message)};
}
// This kind is what ends a job as cancelled: record_end looks at the kind, not the message, so a
// stop reported through clone_failed would show as failed.
inline CharacterCloneError clone_cancelled(std::string message) {
  return {CharacterCloneErrorKind::cancelled, std::move(message)};
}

// The job tests compare errorMessage with this text and the next one word for word.
inline constexpr std::string_view kNothingToCopy = "That character has no settings to copy.";
inline constexpr std::string_view kStoppedBeforeCopy = "Stopped before anything was copied.";
inline constexpr std::string_view kJobStateUnavailable = "Clone job state is unavailable.";

namespace detail {
CloneResult<CharacterClonePlan> plan(const path_rules::InstallationPath& installation,
                                     const CharacterCloneRequest& request, bool dry_run);
}  // namespace detail

}  // namespace ondri::character_clone
