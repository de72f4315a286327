/*
 * Sorts settings files by name alone, without opening them. settings_file_selected combines the
 * other checks: it refuses invalid UTF-8, backup copies and the checksum file, then looks the name
 * up in a fixed table and compares its category with the excluded ones.
 */
#include "addon_settings/classification.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "support/text/text.hpp"

namespace ondri::addon_settings {
namespace {

// The count must match the entries: a spare slot would hold an empty name, which an empty file
// name could match.
constexpr std::array<std::pair<std::string_view, SettingsCategory>, 9> kFiles{{
    {"layout-local.txt", SettingsCategory::layout},
    {"edit-mode-cache-account.txt", SettingsCategory::layout},
    {"edit-mode-cache-character.txt", SettingsCategory::layout},
    {"bindings-cache.wtf", SettingsCategory::keybindings},
    {"macros-cache.txt", SettingsCategory::macros},
    {"chat-cache.txt", SettingsCategory::chat},
    {"config.wtf", SettingsCategory::gameSettings},
    {"config-cache.wtf", SettingsCategory::gameSettings},
    {"addons.txt", SettingsCategory::enabledAddons},
}};

}  // namespace

std::optional<SettingsCategory> classify_wtf_file(std::string_view file_name) {
  for (const auto& [name, category] : kFiles) {
    if (text::iequals(file_name, name)) return category;
  }
  return std::nullopt;
}

bool is_cache_md5(std::string_view file_name) { return text::iequals(file_name, "cache.md5"); }

bool is_backup_or_old_file(std::string_view file_name) {
  // Keeps size() - 4 from wrapping below zero, which would make substr throw; ".bak" alone is long
  // enough and counts.
  if (file_name.size() < 4) return false;
  const auto tail = file_name.substr(file_name.size() - 4);
  return text::iequals(tail, ".bak") || text::iequals(tail, ".old");
}

bool is_excluded(std::span<const SettingsCategory> excluded, SettingsCategory category) {
  return std::find(excluded.begin(), excluded.end(), category) != excluded.end();
}

bool settings_file_selected(std::string_view file_name,
                            std::span<const SettingsCategory> excluded) {
  if (!text::is_valid_utf8(file_name)) return false;
  if (is_backup_or_old_file(file_name) || is_cache_md5(file_name)) return false;
  const auto category = classify_wtf_file(file_name);
  // A name outside the table has no category to exclude, so it is selected even when every
  // category is excluded.
  return !category || !is_excluded(excluded, *category);
}

}  // namespace ondri::addon_settings
