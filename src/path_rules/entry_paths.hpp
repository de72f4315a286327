// Package entry names and the character-neutral settings tree: a package
// made from one character keeps its settings under "settings/..." without
// account, realm or character names, so it can be imported onto any
// character.
//
//   accountSavedVariables    WTF/Account/<a>/SavedVariables/<f>          settings/account/<f>
//   characterSavedVariables  WTF/Account/<a>/<r>/<c>/SavedVariables/<f>
//   settings/character/SavedVariables/<f> characterFile            WTF/Account/<a>/<r>/<c>/<f>
//   settings/character/<f> accountFile              WTF/Account/<a>/<f> (two cache files only)
//   settings/account-file/<f>
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "path_rules/components.hpp"
#include "support/fs/fs.hpp"

namespace ondri::path_rules {

struct SettingsEntry {
  SettingsFileKind kind;
  std::string file_name;
  bool operator==(const SettingsEntry&) const = default;
};

// The normal parts of an entry name ('\' read as '/'; "." pieces skipped);
// a prefix, root, ".." or NUL fails, as does a name with no part.
PathResult<std::vector<std::string>> split_package_entry_path(std::string_view entry);

// `name` when it is one plain component without a reserved stem.
PathResult<std::string> validate_package_file_name(std::string_view name);

// Whether the first non-empty, non-"." piece is "settings" (ASCII case-insensitive).
bool is_settings_entry(std::string_view entry);

// "edit-mode-cache-account.txt" or "bindings-cache.wtf", without ASCII case.
bool is_account_cache_file(std::string_view file_name);

// The settings entry of a WTF path (relative to the game folder, '/' or '\')
// when it is one of `target`'s files; names compared without ASCII case.
std::optional<SettingsEntry> classify_character_wtf_path(std::string_view path,
                                                         const CharacterTarget& target);

// Reads an entry name of the settings tree back; the tree's folder names
// are compared exactly.
PathResult<SettingsEntry> parse_settings_entry_path(std::string_view entry);

// The entry name a package gives a settings file of `kind`.
std::string settings_entry_name(SettingsFileKind kind, std::string_view file_name);

// Where a settings entry goes for `target`, relative to the game folder and
// joined natively; the target is checked first, then the file name.
PathResult<fs::Path> settings_entry_target_path(SettingsFileKind kind, std::string_view file_name,
                                                const CharacterTarget& target);

}  // namespace ondri::path_rules
