// The one stand-in for the window framework in the command tests: each
// answer is a member the test sets, and what reaches it is kept for the test
// to read. Set the answers before the run time starts, or under `mutex`.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/invocation.hpp"
#include "support/sync/sync.hpp"

namespace ondri::commands {

class FakeHost final : public Host {
 public:
  // The channels that exist: the ids that start with this (none when empty).
  std::string channel_prefix;
  // What sending on a channel answers; `on_message` runs after each message.
  bool channel_open = true;
  std::function<void()> on_message;
  // What the dialogs choose; pick_files always chooses nothing.
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> file;
  // What each window operation answers.
  struct WindowAnswers {
    std::expected<void, std::string> open, show, close;
  } windows;

  sync::Mutex mutex;
  std::vector<std::string> messages ONDRI_GUARDED_BY(mutex);  // "<channel> <message>"
  std::string last_title ONDRI_GUARDED_BY(mutex);             // of the last dialog
  std::vector<FileFilter> last_filters;

  bool has_channel(std::string_view id) override {
    return !channel_prefix.empty() && id.starts_with(channel_prefix);
  }
  bool send_channel(std::string_view id, std::string json) override {
    sync::MutexLock lock(mutex);
    messages.push_back(std::string(id) + " " + json);
    if (on_message) on_message();
    return channel_open;
  }
  std::optional<std::filesystem::path> pick_folder(std::string title) override {
    sync::MutexLock lock(mutex);
    last_title = std::move(title);
    return folder;
  }
  std::optional<std::filesystem::path> pick_file(std::string title,
                                                 std::vector<FileFilter> filters) override {
    sync::MutexLock lock(mutex);
    last_title = std::move(title);
    last_filters = std::move(filters);
    return file;
  }
  std::vector<std::filesystem::path> pick_files(std::string title,
                                                std::vector<FileFilter> filters) override {
    sync::MutexLock lock(mutex);
    last_title = std::move(title);
    last_filters = std::move(filters);
    return {};
  }
  std::expected<void, std::string> open_window(AuxiliaryWindow) override { return windows.open; }
  std::expected<void, std::string> show_window(std::string) override { return windows.show; }
  std::expected<void, std::string> close_window(std::string) override { return windows.close; }
};

}  // namespace ondri::commands
