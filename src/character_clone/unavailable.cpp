/*
 * Answers the five clone calls with an error and does no work: the arguments are left unnamed and
 * unread, and no job is started. Each function passes its own command name to one shared helper,
 * which builds the message.
 */
#include "character_clone/character_clone.hpp"

namespace ondri::character_clone {
namespace {
// Returns the bare std::unexpected, not a CloneResult, so that one helper converts to the result
// type of each caller, whatever value that type holds.
std::unexpected<CharacterCloneError> unavailable(std::string_view command) {
  return std::unexpected(
      CharacterCloneError{CharacterCloneErrorKind::cloneFailed, unavailable_message(command)});
}
}  // namespace

CloneResult<CharacterClonePlan> plan_character_clone(const std::string&,
                                                     const CharacterCloneRequest&) {
  return unavailable("plan_character_clone");
}
CloneResult<CharacterCloneResult> clone_character_ui(const std::string&,
                                                     const CharacterCloneRequest&) {
  return unavailable("clone_character_ui");
}
CloneResult<CharacterCloneJob> start_character_clone(const std::string&,
                                                     const CharacterCloneRequest&) {
  return unavailable("start_character_clone");
}
CloneResult<std::vector<CharacterCloneJob>> list_character_clone_jobs(const std::string&) {
  return unavailable("list_character_clone_jobs");
}
CloneResult<CharacterCloneJob> cancel_character_clone_job(const std::string&) {
  return unavailable("cancel_character_clone_job");
}

}  // namespace ondri::character_clone
