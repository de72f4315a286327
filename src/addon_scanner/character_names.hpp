// The check of a character's three folder names before they are joined under
// WTF/Account. Kept private here until the shared name rules are available
// to this module; the messages are the shared ones.
#pragma once

#include <optional>
#include <string>

#include "core/types.hpp"

namespace ondri::addon_scanner {

// The first problem of the account, realm and character names (in that
// order), or nothing when all three are plain folder names.
std::optional<std::string> character_target_problem(const CharacterTarget& target);

}  // namespace ondri::addon_scanner
