#include "path_rules/storage.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>

#include "path_rules/components.hpp"
#include "support/text/text.hpp"

namespace ondri::path_rules {
namespace {

std::mutex& override_mutex() {
  static std::mutex m;
  return m;
}
// Guarded by override_mutex().
std::optional<fs::Path>& override_dir() {
  static std::optional<fs::Path> dir;
  return dir;
}

}  // namespace

void set_program_dir_override(std::optional<fs::Path> dir) {
  std::lock_guard lock(override_mutex());
  override_dir() = std::move(dir);
}

std::expected<fs::Path, std::string> program_dir() {
  {
    std::lock_guard lock(override_mutex());
    if (override_dir()) return *override_dir();
  }
  if (const char* env = std::getenv("ONDRI_PROGRAM_DIR"); env != nullptr && *env != '\0') {
    return fs::Path(env);
  }
  std::error_code ec;
  const fs::Path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  if (!exe.has_parent_path() || exe.parent_path() == exe) {
    return std::unexpected(std::string("Could not resolve the Ondri program directory."));
  }
  return exe.parent_path();
}

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string installation_storage_key(std::string_view game_path) {
  std::string key = text::lossy_utf8(game_path);
  for (char& c : key) c = c == '/' ? '\\' : text::ascii_lower(c);
  return key;
}

std::string installation_storage_name(std::string_view game_path) {
  std::string label = "unknown";
  const auto parts = windows_path_components(game_path);
  if (!parts.empty() && parts.back().kind == ComponentKind::normal &&
      text::is_valid_utf8(parts.back().text)) {
    label = safe_folder_name(parts.back().text);
  }
  return fmt::format("{}-{:016x}", label, fnv1a_64(installation_storage_key(game_path)));
}

std::expected<fs::Path, std::string> installation_storage_dir(std::string_view game_path,
                                                              StorageKind kind) {
  auto base = program_dir();
  if (!base) return std::unexpected(base.error());
  return *base / std::string(folder_name(kind)) / installation_storage_name(game_path);
}

}  // namespace ondri::path_rules
