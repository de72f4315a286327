// The contract between the window framework and the command layer: the call
// records (invocation/invocation.hpp), and the host services that command
// bodies may call (channels, file dialogs, windows beside the main one).
//
// The framework builds an Invocation for each call of a program command and
// hands it to `ondri::commands::invoke_handler` (src/commands/dispatch.hpp), which
// returns false for a name that is no command (the framework then answers
// "Command {} not found"). Before the first call the framework starts the run
// time with its Host (`start_command_runtime`) and stops it at exit.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invocation/auxiliary_window.hpp"
#include "invocation/invocation.hpp"

namespace ondri::commands {

// The call records (invocation/invocation.hpp), under the names the command
// code calls them by.
using ondri::Answer;
using ondri::AuxiliaryWindow;
using ondri::FileFilter;
using ondri::Invocation;
using ondri::Responder;

// What the window framework offers to command bodies. The dialog operations
// block the calling thread (a blocking-pool thread, never the main loop) until
// the user has answered; the framework runs the dialog on its main loop.
class Host {
 public:
  virtual ~Host() = default;

  // Whether `channel_id` names a channel that the bridge opened for the call
  // being decoded; a progress-channel argument naming anything else fails.
  virtual bool has_channel(std::string_view channel_id) = 0;
  // One-way message on a channel; messages of one channel arrive in the order
  // sent and before the answer of the call that sends them. False when the
  // channel no longer takes messages.
  virtual bool send_channel(std::string_view channel_id, std::string json) = 0;

  // nullopt when the user cancelled. Paths are native; a caller that needs
  // text converts non-UTF-8 names itself.
  virtual std::optional<std::filesystem::path> pick_folder(std::string title) = 0;
  virtual std::optional<std::filesystem::path> pick_file(std::string title,
                                                         std::vector<FileFilter> filters) = 0;
  // Empty when the user cancelled.
  virtual std::vector<std::filesystem::path> pick_files(std::string title,
                                                        std::vector<FileFilter> filters) = 0;
  // `pick_file` opening in `start_in`, the folder where the program keeps that
  // kind of file (the user's home folder when it is not there); hosts without
  // windows need not know folders.
  virtual std::optional<std::filesystem::path> pick_file_in(std::string title,
                                                            std::vector<FileFilter> filters,
                                                            const std::filesystem::path& start_in) {
    (void)start_in;
    return pick_file(std::move(title), std::move(filters));
  }

  // A window beside the main one (invocation/auxiliary_window.hpp), by its
  // label. Called from a handler thread; the framework carries the window
  // work to its main loop and waits. The error is the plain message the
  // command answers.
  virtual std::expected<void, std::string> open_window(AuxiliaryWindow window) = 0;
  virtual std::expected<void, std::string> show_window(std::string label) = 0;
  virtual std::expected<void, std::string> close_window(std::string label) = 0;
};

// The settings of this run that commands hand on, read once where the
// program starts.
struct CommandSettings {
  // The one host a Battle.net sign-in address may have.
  std::string battlenet_oauth_host;
};

struct RuntimeOptions {
  std::size_t handler_threads = 2;         // the async run time's workers
  std::size_t max_blocking_threads = 512;  // the blocking pool grows up to this
  CommandSettings settings;
};

// Starts the process-wide run time (handler workers and the blocking pool)
// serving `host`, which must outlive it. Calling it again while running
// replaces nothing and returns false.
bool start_command_runtime(Host& host, RuntimeOptions options = {});
// Lets the handlers that are running finish, then stops the workers. Blocking
// tasks still running finish their body; their answers still go out.
void stop_command_runtime();

}  // namespace ondri::commands
