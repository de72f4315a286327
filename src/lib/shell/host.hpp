// The command layer's Host over the framework: channels of the bridge,
// dialogs on the main loop, and the windows beside the main one.
#pragma once

#include "commands/invocation.hpp"
#include "framework/app.hpp"

namespace ondri::lib::shell {

// Holds no state but the reference to the App, so it adds no locking or lifetime rules of its own
// beyond those of that object.
class ShellHost final : public commands::Host {
 public:
  explicit ShellHost(framework::App& app) : app_(app) {}

  bool has_channel(std::string_view channel_id) override;
  bool send_channel(std::string_view channel_id, std::string json) override;
  std::optional<std::filesystem::path> pick_folder(std::string title) override;
  std::optional<std::filesystem::path> pick_file(
      std::string title, std::vector<commands::FileFilter> filters) override;
  std::vector<std::filesystem::path> pick_files(std::string title,
                                                std::vector<commands::FileFilter> filters) override;
  // Gives one file or nullopt, as pick_file does; `start_in` is handed on as given, without a
  // check here that the folder exists.
  std::optional<std::filesystem::path> pick_file_in(std::string title,
                                                    std::vector<commands::FileFilter> filters,
                                                    const std::filesystem::path& start_in) override;
  std::expected<void, std::string> open_window(AuxiliaryWindow window) override;
  std::expected<void, std::string> show_window(std::string label) override;
  std::expected<void, std::string> close_window(std::string label) override;

 private:
  // Borrowed, not owned: the App must outlive this host. The window closures reach it through
  // `this`, so the host must also live until they have run.
  framework::App& app_;
};

}  // namespace ondri::lib::shell
