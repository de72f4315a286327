// The 62 commands of the web interface, each with its handler.
#pragma once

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

// Every command, in a fixed order.
std::span<const Command> command_table();

}  // namespace ondri::commands
