// The 62 commands of the web interface, each with its handler.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "commands/invocation.hpp"
#include "support/json/record_fields.hpp"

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

// One key a command reads: its name, and its type as json::TypeName names it
// ("channel" for a progress channel), with "?" after it when the key may be
// absent or null.
using ArgKey = json::MemberShape;

// The keys the command's handler reads, in the order it reads them: the
// argument contract (golden/command-arguments.json) is made from these. The
// handler runs on this thread against arguments that note each key; what it
// decodes is dropped, and a command's body is never run (the short work of a
// command answered on the handler thread is, with empty values, against the
// run time's host).
std::vector<ArgKey> record_argument_keys(const Command& command);

}  // namespace ondri::commands
