// Rules on relative paths (package entries, files below the game folder,
// paths a backup lists), the entry rules of import and export, and the
// orders name lists are sorted by. All pure.
//
// The rules look only at a path's normal parts: ".." and "." pieces, roots
// and prefixes are dropped. That is safe on entries an import has already
// accepted; never build a destination path from a raw entry name with them.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "support/fs/fs.hpp"

namespace ondri::path_rules {

// The normal components of `path` that are valid UTF-8, in order.
std::vector<std::string> path_component_strings(std::string_view path);

bool is_wtf_path(std::string_view path);                    // first part "WTF"
bool is_addons_path(std::string_view path);                 // starts Interface/AddOns
bool has_saved_variables_component(std::string_view path);  // some part "SavedVariables"
// WTF/Account/<not SavedVariables>/SavedVariables/..., and only when the
// mapping goes from a character to a character.
bool is_account_saved_variables_path(std::string_view path, bool character_to_character);

template <typename Mapping>
requires requires(const Mapping& m) {
  m.source.characterName.has_value();
  m.target.characterName.has_value();
}
bool is_account_saved_variables_path(std::string_view path, const Mapping& mapping) {
  return is_account_saved_variables_path(
      path, mapping.source.characterName.has_value() && mapping.target.characterName.has_value());
}

// The import rule for one accepted entry: the AddOns flag decides AddOn
// paths, the SavedVariables flag decides WTF SavedVariables paths, other
// WTF files need the settings flag and a selected file name.
bool import_path_selected(std::string_view path, bool addons, bool saved_variables, bool settings,
                          std::span<const SettingsCategory> excluded);

// Accepted package entries as the import engine keeps them: `path` with '/',
// `isFolder`.
template <typename Entry>
concept PackageEntry = requires(const Entry& e) {
  {std::string_view(e.path)};
  {bool(e.isFolder)};
};

template <typename Selection>
concept EntrySelection = requires(const Selection& s) {
  {bool(s.addons)};
  {bool(s.savedVariables)};
  {bool(s.settings)};
  {std::span<const SettingsCategory>(s.excludedCategories)};
};

template <PackageEntry Entry, EntrySelection Selection>
bool entry_selected_for_import(const Selection& selection, const Entry& entry) {
  return import_path_selected(entry.path, selection.addons, selection.savedVariables,
                              selection.settings, selection.excludedCategories);
}

template <PackageEntry Entry, EntrySelection Selection>
std::vector<Entry> collect_selected_import_entries(std::span<const Entry> entries,
                                                   const Selection& selection) {
  std::vector<Entry> out;
  for (const auto& e : entries) {
    if (entry_selected_for_import(selection, e)) out.push_back(e);
  }
  return out;
}

template <PackageEntry Entry>
std::uint64_t count_wtf_files(std::span<const Entry> entries) {
  return std::count_if(entries.begin(), entries.end(),
                       [](const Entry& e) { return !e.isFolder && is_wtf_path(e.path); });
}

template <PackageEntry Entry>
std::vector<Entry> collect_wtf_saved_variables_entries(std::span<const Entry> entries) {
  std::vector<Entry> out;
  for (const auto& e : entries) {
    if (!e.isFolder && is_wtf_path(e.path) && has_saved_variables_component(e.path)) {
      out.push_back(e);
    }
  }
  return out;
}

// The third part of Interface/AddOns/<folder>/..., ASCII-lower-cased.
std::optional<std::string> addon_folder_key(std::string_view path);

template <PackageEntry Entry>
std::set<std::string> collect_addon_folder_keys(std::span<const Entry> entries) {
  std::set<std::string> out;
  for (const auto& e : entries) {
    if (auto key = addon_folder_key(e.path)) out.insert(std::move(*key));
  }
  return out;
}

// Two normal components, the first "screenshots", the extension png, jpg,
// jpeg or webp (lower-cased).
bool is_screenshot_entry(std::string_view entry);
inline constexpr std::size_t kMaxScreenshots = 6;
std::vector<std::string> take_screenshot_entries(std::span<const std::string> paths);

// Steps of the export settings filter other than the scope: no
// SavedVariables component, a selected file name, and with a shared
// character a file of that character's settings tree. `path` is a file
// below `game_path`.
bool export_wtf_file_kept(const fs::Path& path, const fs::Path& game_path,
                          std::span<const SettingsCategory> excluded,
                          const std::optional<CharacterTarget>& share_from);

// Keeps the WTF files an export with settings carries; `in_scope` is the
// export scope test.
template <typename InScope>
std::vector<fs::Path> collect_export_wtf_files(std::span<const fs::Path> paths,
                                               const fs::Path& game_path,
                                               std::span<const SettingsCategory> excluded,
                                               const std::optional<CharacterTarget>& share_from,
                                               InScope&& in_scope) {
  std::vector<fs::Path> out;
  for (const auto& p : paths) {
    if (export_wtf_file_kept(p, game_path, excluded, share_from) && in_scope(p)) out.push_back(p);
  }
  return out;
}

// Maps each path through the restore-target rule; the first error ends it.
template <typename Rule>
auto check_backup_archive_paths(std::span<const std::string> paths, Rule&& restore_target_path)
    -> std::expected<std::vector<typename decltype(restore_target_path(paths[0]))::value_type>,
                     typename decltype(restore_target_path(paths[0]))::error_type> {
  std::vector<typename decltype(restore_target_path(paths[0]))::value_type> out;
  for (const auto& p : paths) {
    auto mapped = restore_target_path(p);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    out.push_back(std::move(*mapped));
  }
  return out;
}

// Name order: ASCII-lower-cased bytes, a prefix first.
bool name_order_less(std::string_view a, std::string_view b);
// File order: file names in name order, then character names as bytes
// (absent counts as empty).
bool file_order_less(std::string_view file_a, std::string_view character_a, std::string_view file_b,
                     std::string_view character_b);
// AddOn order: names in name order, then folder names as bytes.
bool addon_order_less(std::string_view name_a, std::string_view dir_a, std::string_view name_b,
                      std::string_view dir_b);

// Stable sort of `items` by name order of `key(item)`.
template <typename T, typename Key>
void sort_by_name_order(std::vector<T>& items, Key&& key) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return name_order_less(key(a), key(b)); });
}

}  // namespace ondri::path_rules
