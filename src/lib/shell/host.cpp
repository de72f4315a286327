/*
 * Answers the command layer's requests by forwarding them to the framework's App and adapting the
 * results where the two differ. Channel calls and dialogs go straight to it, and a choice of one
 * file is taken from the list it returns. Calls on auxiliary windows are wrapped in closures that
 * own their arguments and handed to run_on_main, whose result goes back to the caller.
 */
#include "lib/shell/host.hpp"

#include "framework/auxiliary_window.hpp"

namespace ondri::lib::shell {
bool ShellHost::has_channel(std::string_view channel_id) { return app_.has_channel(channel_id); }

bool ShellHost::send_channel(std::string_view channel_id, std::string json) {
  return app_.send_channel(channel_id, std::move(json));
}

std::optional<std::filesystem::path> ShellHost::pick_folder(std::string title) {
  return app_.pick_folder(std::move(title));
}

std::optional<std::filesystem::path> ShellHost::pick_file(
    std::string title, std::vector<commands::FileFilter> filters) {
  auto files = app_.pick_files(std::move(title), std::move(filters), false);
  // An empty list means no file was picked and becomes nullopt; front() on it would be undefined.
  if (files.empty()) return std::nullopt;
  return files.front();
}

std::optional<std::filesystem::path> ShellHost::pick_file_in(
    std::string title, std::vector<commands::FileFilter> filters,
    const std::filesystem::path& start_in) {
  auto files = app_.pick_files(std::move(title), std::move(filters), false, start_in);
  if (files.empty()) return std::nullopt;
  return files.front();
}

std::vector<std::filesystem::path> ShellHost::pick_files(
    std::string title, std::vector<commands::FileFilter> filters) {
  return app_.pick_files(std::move(title), std::move(filters), true);
}

std::expected<void, std::string> ShellHost::open_window(AuxiliaryWindow window) {
  // `mutable` lets the closure move its window out, so the closure is good for one run only.
  return app_.run_on_main([this, window = std::move(window)]() mutable {
    return framework::open_auxiliary_window(app_, std::move(window));
  });
}

std::expected<void, std::string> ShellHost::show_window(std::string label) {
  return app_.run_on_main(
      [this, label = std::move(label)] { return framework::show_auxiliary_window(app_, label); });
}

std::expected<void, std::string> ShellHost::close_window(std::string label) {
  return app_.run_on_main(
      [this, label = std::move(label)] { return framework::close_auxiliary_window(app_, label); });
}

}  // namespace ondri::lib::shell
