// The run time behind the commands: a small pool of handler threads (Asio)
// that decode arguments and shape answers, and a growing pool of blocking
// threads on which command bodies run, each task with a process-wide number
// that failure texts name.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "commands/invocation.hpp"

namespace ondri::commands {

// The outcome of one blocking task: the body's answer, or the task failure
// text ("task 7 panicked with message \"...\"", "task 7 panicked",
// "task 7 was cancelled").
using TaskOutcome = std::expected<Answer, std::string>;

// Runs `work` on a handler thread.
void post_handler(std::function<void()> work);
// Runs `body` once on a blocking thread, then `done` on a handler thread.
// A body that throws ends the task abnormally; so does a task the run time
// drops before it starts (at stop).
void spawn_blocking(std::function<Answer()> body, std::function<void(TaskOutcome)> done);

// Tests only: while set, every blocking task runs `body` in place of the
// command's own (the decoded arguments are still moved into the task and
// released with it), so a test can make any command's task fail. Empty
// restores the commands' own bodies.
void set_blocking_body_override_for_tests(std::function<Answer()> body);

// The host and the settings the run time was started with. Only valid while
// it runs.
Host& host();
const CommandSettings& command_settings();
bool runtime_running();

// The fault message as a quoted text, with quotes, backslashes and control
// characters escaped.
std::string quote_fault_message(std::string_view message);

}  // namespace ondri::commands
