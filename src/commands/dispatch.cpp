/*
 * Finds a command by indexing an array of groups, one per name length, and comparing names inside
 * that single group, then moves the call into the handler it found.
 */
#include "commands/dispatch.hpp"

#include <array>
#include <vector>

namespace ondri::commands {
namespace {

// The commands grouped by name length, built once.
const std::array<std::vector<const Command*>, kLongestCommandName + 1>& by_length() {
  static const auto groups = [] {
    std::array<std::vector<const Command*>, kLongestCommandName + 1> g;
    // The groups hold pointers, so command_table() must refer to storage that outlives them.
    for (const auto& c : command_table()) g[c.name.size()].push_back(&c);
    return g;
  }();
  return groups;
}

}  // namespace

const Command* find_command(std::string_view name) {
  // Must precede the lookup, since the length indexes an array with kLongestCommandName + 1 slots.
  if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
  for (const auto* c : by_length()[name.size()]) {
    if (c->name == name) return c;
  }
  return nullptr;
}

bool invoke_handler(Invocation invocation) {
  const Command* command = find_command(invocation.name);
  if (!command) return false;
  command->handler(std::move(invocation));
  return true;
}

}  // namespace ondri::commands
