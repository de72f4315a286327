#include "path_rules/storage.hpp"

#include <fmt/format.h>

#include <mutex>

#include "path_rules/components.hpp"
#include "support/hash/hash.hpp"
#include "support/settings/settings.hpp"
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
  if (auto dir = settings::current()->program_dir; !dir.empty()) return fs::Path(dir);
  const auto exe = fs::current_executable();
  if (!exe) return std::unexpected(exe.error().message());
  if (!exe->has_parent_path() || exe->parent_path() == *exe) {
    return std::unexpected(std::string("Could not resolve the Ondri program directory."));
  }
  return exe->parent_path();
}

std::string installation_storage_key(std::string_view game_path) {
  std::string key = text::lossy_utf8(game_path);
  for (char& c : key) c = c == '/' ? '\\' : text::ascii_lower(c);
  return key;
}

std::string installation_label(std::string_view game_path) {
  const auto parts = windows_path_components(game_path);
  if (parts.empty() || parts.back().kind != ComponentKind::normal ||
      !text::is_valid_utf8(parts.back().text))
    return "unknown";
  return safe_folder_name(parts.back().text);
}

std::string installation_storage_name(std::string_view game_path) {
  return fmt::format("{}-{:016x}", installation_label(game_path),
                     hash::fnv1a64(installation_storage_key(game_path)));
}

std::expected<fs::Path, std::string> installation_storage_dir(std::string_view game_path,
                                                              StorageKind kind) {
  auto base = program_dir();
  if (!base) return std::unexpected(base.error());
  return *base / std::string(folder_name(kind)) / installation_storage_name(game_path);
}

}  // namespace ondri::path_rules
