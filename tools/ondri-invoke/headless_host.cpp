/*
 * Answers every host request at once, on the calling thread, without asking anyone. What the calls
 * share is the mutex around standard error.
 */
#include "headless_host.hpp"

#include <cstdio>

namespace ondri::tools {

namespace {
constexpr const char* kNoWindow = "No window is available without a display.";
}

// Accepts every id but the empty one; send_channel ignores the id, so all channels end up in the
// same stream.
bool HeadlessHost::has_channel(std::string_view channel_id) { return !channel_id.empty(); }

bool HeadlessHost::send_channel(std::string_view, std::string json) {
  // Held over message, newline and flush together, so that two threads sending at once cannot mix
  // their lines.
  std::lock_guard lock(stderr_mutex_);
  std::fwrite(json.data(), 1, json.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  return true;
}

std::optional<std::filesystem::path> HeadlessHost::pick_folder(std::string) { return std::nullopt; }

std::optional<std::filesystem::path> HeadlessHost::pick_file(std::string,
                                                             std::vector<commands::FileFilter>) {
  return std::nullopt;
}

std::vector<std::filesystem::path> HeadlessHost::pick_files(std::string,
                                                            std::vector<commands::FileFilter>) {
  return {};
}

std::expected<void, std::string> HeadlessHost::open_window(commands::AuxiliaryWindow) {
  // An error rather than a silent success, so the caller learns that nothing was opened.
  return std::unexpected(std::string(kNoWindow));
}
std::expected<void, std::string> HeadlessHost::show_window(std::string) {
  return std::unexpected(std::string(kNoWindow));
}
std::expected<void, std::string> HeadlessHost::close_window(std::string) {
  return std::unexpected(std::string(kNoWindow));
}

}  // namespace ondri::tools
