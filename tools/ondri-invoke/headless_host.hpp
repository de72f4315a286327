// A host without windows: dialogs answer "cancelled", channel messages go to
// standard error as one JSON line each, a window beside the main one is
// refused.
#pragma once

#include <mutex>

#include "commands/invocation.hpp"

namespace ondri::tools {

class HeadlessHost : public commands::Host {
 public:
  bool has_channel(std::string_view channel_id) override;
  bool send_channel(std::string_view channel_id, std::string json) override;
  std::optional<std::filesystem::path> pick_folder(std::string title) override;
  std::optional<std::filesystem::path> pick_file(
      std::string title, std::vector<commands::FileFilter> filters) override;
  std::vector<std::filesystem::path> pick_files(std::string title,
                                                std::vector<commands::FileFilter> filters) override;
  std::expected<void, std::string> open_window(commands::AuxiliaryWindow window) override;
  std::expected<void, std::string> show_window(std::string) override;
  std::expected<void, std::string> close_window(std::string) override;

 private:
  std::mutex stderr_mutex_;
};

}  // namespace ondri::tools
