// A host without windows: dialogs answer "cancelled", channel messages go to
// standard error as one JSON line each, the sign-in window is refused.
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
  std::expected<void, std::string> open_signin(std::string url) override;
  std::expected<void, std::string> show_signin() override;
  std::expected<void, std::string> close_signin() override;

 private:
  std::mutex stderr_mutex_;
};

}  // namespace ondri::tools
