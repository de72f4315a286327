// The 62 commands of the web interface, each with its handler.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "commands/invocation.hpp"

namespace ondri::commands {

using Handler = void (*)(Invocation);

enum class Dispatch : std::uint8_t {
  task,        // the handler runs as a task on the run time
  synchronous  // answered where the call arrives (cancel_addon_fingerprint)
};

struct Command {
  std::string_view name;
  Handler handler;
  Dispatch dispatch = Dispatch::task;
};

// Every command name is this long at the least and at the most; the command
// table does not compile otherwise, and the dispatcher refuses any other
// length before it looks a name up.
inline constexpr std::size_t kShortestCommandName = 12;
inline constexpr std::size_t kLongestCommandName = 32;

// Every command, in a fixed order.
std::span<const Command> command_table();

}  // namespace ondri::commands
