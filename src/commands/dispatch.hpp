// The command dispatcher: matches an invoked name against the 62 commands
// (by length first, then byte for byte) and starts that command's handler.
#pragma once

#include <string_view>

#include "commands/commands.hpp"
#include "commands/invocation.hpp"

namespace ondri::commands {

// False for a name that is no command; the caller then answers
// "Command {} not found". True once the handler owns the call (it answers
// later); cancel_addon_fingerprint is answered before this returns.
bool invoke_handler(Invocation invocation);

// The command of that exact name, or nullptr.
const Command* find_command(std::string_view name);

}  // namespace ondri::commands
