// Per-user folders of the program on this desktop.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ondri::framework {

// $XDG_DATA_HOME (or ~/.local/share) / identifier: store files, logs, web data.
std::filesystem::path user_data_dir(std::string_view identifier);
std::filesystem::path xdg_data_home();
std::filesystem::path xdg_config_home();
// A private folder (mode 0700, owned by this user) for the instance lock and
// socket: $XDG_RUNTIME_DIR/identifier, or /tmp/identifier-<uid>.
std::expected<std::filesystem::path, std::string> user_runtime_dir(std::string_view identifier);

}  // namespace ondri::framework
