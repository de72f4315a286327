#include "path_rules/storage.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>

#include "path_rules/components.hpp"
#include "support/hash/hash.hpp"
#include "support/log/log.hpp"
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

std::optional<fs::Path> user_program_dir() {
  // Only an absolute $XDG_DATA_HOME counts; a relative one is to be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return fs::Path(xdg) / std::string(kProgramDataFolder);
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::Path(home) / ".local" / "share" / std::string(kProgramDataFolder);
  return std::nullopt;
}

std::expected<fs::Path, std::string> executable_dir() {
  const auto exe = fs::current_executable();
  if (!exe) return std::unexpected(exe.error().message());
  if (!exe->has_parent_path() || exe->parent_path() == *exe) {
    return std::unexpected(std::string("Could not resolve the Ondri program directory."));
  }
  return exe->parent_path();
}

std::expected<fs::Path, std::string> program_dir() {
  {
    std::lock_guard lock(override_mutex());
    if (override_dir()) return *override_dir();
  }
  if (auto dir = settings::current()->program_dir; !dir.empty()) return fs::Path(dir);
  if (auto dir = user_program_dir()) return *dir;
  return executable_dir();
}

namespace {

bool same_content(const fs::Path& a, const fs::Path& b) {
  auto sa = fs::status(a, fs::Follow::no);
  auto sb = fs::status(b, fs::Follow::no);
  if (!sa || !sb || !sa->is_file() || !sb->is_file() || sa->size != sb->size) return false;
  auto ta = fs::read_file(a);
  auto tb = fs::read_file(b);
  return ta && tb && *ta == *tb;
}

void warn(const fs::Path& p, const std::string& why) {
  log::module("path_rules")
      ->warn("Could not move {} into the data folder: {}", text::lossy_utf8(p.native()), why);
}

// One file into place: renamed without replacing anything, or copied where
// the two folders are on different file systems; the original goes only
// once its copy is whole.
bool move_one(const fs::Path& from, const fs::Path& to) {
  auto moved = fs::rename_no_replace(from, to);
  if (moved) return true;
  if (moved.error() == std::errc::file_exists) {
    if (same_content(from, to)) return fs::remove_file(from).has_value();
    warn(from, "a different file of that name is there already; it stays where it is");
    return false;
  }
  if (moved.error() != std::errc::cross_device_link) {
    warn(from, fs::error_text(moved.error()));
    return false;
  }
  const fs::Path partial = fs::partial_sibling(to);
  if (auto c = fs::copy_file_new(from, partial); !c) {
    warn(from, fs::error_text(c.error()));
    return false;
  }
  if (auto r = fs::rename_no_replace(partial, to); !r) {
    (void)fs::remove_file(partial);
    warn(from, fs::error_text(r.error()));
    return false;
  }
  return fs::remove_file(from).has_value();
}

std::uint64_t move_tree(const fs::Path& from, const fs::Path& to) {
  auto entries = fs::list_dir(from, fs::Follow::no);
  if (!entries) return 0;
  if (auto r = fs::create_directories(to); !r) {
    warn(from, fs::error_text(r.error()));
    return 0;
  }
  std::uint64_t moved = 0;
  for (const auto& e : *entries) {
    if (e.status.is_directory())
      moved += move_tree(e.path, to / e.name);
    else if (e.status.is_file() && move_one(e.path, to / e.name))
      ++moved;
  }
  std::error_code ec;
  std::filesystem::remove(from, ec);  // only when empty
  return moved;
}

}  // namespace

std::uint64_t move_program_data(const fs::Path& from, const fs::Path& to) {
  std::uint64_t moved = 0;
  for (const auto name : kProgramDataFolders) {
    const fs::Path source = from / std::string(name);
    auto st = fs::status(source, fs::Follow::no);
    if (!st || !st->is_directory()) continue;
    moved += move_tree(source, to / std::string(name));
  }
  return moved;
}

void move_earlier_program_data() {
  {
    std::lock_guard lock(override_mutex());
    if (override_dir()) return;
  }
  if (!settings::current()->program_dir.empty()) return;
  const auto to = user_program_dir();
  const auto from = executable_dir();
  if (!to || !from) return;
  std::error_code ec;
  if (std::filesystem::equivalent(*from, *to, ec)) return;
  if (const auto moved = move_program_data(*from, *to); moved > 0)
    log::module("path_rules")
        ->info("moved {} files an earlier build kept in {} into {}", moved,
               text::lossy_utf8(from->native()), text::lossy_utf8(to->native()));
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

std::expected<fs::Path, std::string> installation_storage_dir(const InstallationPath& installation,
                                                              StorageKind kind) {
  auto base = program_dir();
  if (!base) return std::unexpected(base.error());
  return *base / std::string(folder_name(kind)) / installation.storage_name();
}

}  // namespace ondri::path_rules
