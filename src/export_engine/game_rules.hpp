// The game's name and path rules as the export engine applies them: Windows
// path components (cut the same way on every platform so packages stay
// portable), the settings-file classes, the character-neutral settings tree,
// character target checks and the per-installation storage folder.
//
// Thin forwards to the shared rules modules, in the shapes this engine uses.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "support/fs/fs.hpp"

namespace ondri::export_engine::rules {

enum class ComponentKind : std::uint8_t { prefix, root, current, parent, normal };
struct Component {
  ComponentKind kind;
  std::string text;
};
// Cuts a text by Windows path syntax: '/' and '\' separate; drive, share and
// device prefixes; a root; "." and ".." pieces.
std::vector<Component> windows_components(std::string_view text);

std::optional<SettingsCategory> classify_wtf_file(std::string_view file_name);
bool is_cache_md5(std::string_view file_name);
bool is_backup_or_old_file(std::string_view file_name);

// The message of a refused name or path.
struct PathRuleError {
  std::string message;
};

std::expected<void, PathRuleError> validate_character_target(const CharacterTarget& target);

struct SettingsEntry {
  SettingsFileKind kind;
  std::string file;
};
// A file of WTF (path relative to the game folder, '/' separated) that
// belongs to the character or its account, with its kind.
std::optional<SettingsEntry> classify_character_wtf_path(std::string_view path,
                                                         const CharacterTarget& target);
std::expected<SettingsEntry, PathRuleError> parse_settings_entry_path(std::string_view entry);

std::string safe_folder_name(std::string_view name);

// The folder of the running program (or the override, for tests).
std::expected<fs::Path, std::string> program_dir();
void set_program_dir_for_tests(std::optional<fs::Path> dir);
// <program folder>/<kind>/<label>-<16 hex digits of FNV-1a of the folded path>.
std::expected<fs::Path, std::string> installation_storage_dir(std::string_view game_path,
                                                              std::string_view kind);

}  // namespace ondri::export_engine::rules
