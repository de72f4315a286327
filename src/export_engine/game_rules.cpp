/*
 * Passes name and path questions on to the path_rules and addon_settings modules and reshapes
 * their answers into this engine's own types. Errors are cut down to their message, and settings
 * entries to a kind and a file name. Two conversions rest on matching order between this module
 * and path_rules: the component kinds and the storage folder table. The program folder override is
 * kept by path_rules, so setting it here affects other users of those rules as well.
 */
#include "export_engine/game_rules.hpp"

#include "addon_settings/classification.hpp"
#include "path_rules/components.hpp"
#include "path_rules/entry_paths.hpp"
#include "path_rules/storage.hpp"

namespace ondri::export_engine::rules {

std::vector<Component> windows_components(std::string_view text) {
  std::vector<Component> out;
  // The cast holds only while both enums list their kinds in the same order. The text is copied,
  // so the pieces may outlive the input.
  for (const auto& c : path_rules::windows_path_components(text))
    out.push_back({static_cast<ComponentKind>(c.kind), std::string(c.text)});
  return out;
}

std::optional<SettingsCategory> classify_wtf_file(std::string_view file_name) {
  return addon_settings::classify_wtf_file(file_name);
}
bool is_cache_md5(std::string_view file_name) { return addon_settings::is_cache_md5(file_name); }
bool is_backup_or_old_file(std::string_view file_name) {
  return addon_settings::is_backup_or_old_file(file_name);
}

std::expected<void, PathRuleError> validate_character_target(const CharacterTarget& target) {
  if (auto r = path_rules::validate_character_target(target); !r)
    return std::unexpected(PathRuleError{r.error().message});
  return {};
}

std::optional<SettingsEntry> classify_character_wtf_path(std::string_view path,
                                                         const CharacterTarget& target) {
  auto e = path_rules::classify_character_wtf_path(path, target);
  // nullopt means the path is not a settings file of this character or its account, which is an
  // ordinary answer and no error.
  if (!e) return std::nullopt;
  return SettingsEntry{e->kind, e->file_name};
}

std::expected<SettingsEntry, PathRuleError> parse_settings_entry_path(std::string_view entry) {
  auto e = path_rules::parse_settings_entry_path(entry);
  if (!e) return std::unexpected(PathRuleError{e.error().message});
  return SettingsEntry{e->kind, e->file_name};
}

std::string safe_folder_name(std::string_view name) { return path_rules::safe_folder_name(name); }

std::expected<fs::Path, std::string> program_dir() { return path_rules::program_dir(); }
void set_program_dir_for_tests(std::optional<fs::Path> dir) {
  path_rules::set_program_dir_override(std::move(dir));
}

std::expected<fs::Path, std::string> installation_storage_dir(std::string_view game_path,
                                                              std::string_view kind) {
  // The position in the folder table doubles as the StorageKind value, so table and enum must keep
  // the same order. Names match exactly, case included: "Exports" is found where "exports" would
  // not be.
  for (std::size_t i = 0; i < path_rules::kStorageKindFolders.size(); ++i) {
    if (path_rules::kStorageKindFolders[i] == kind)
      return path_rules::installation_storage_dir(game_path,
                                                  static_cast<path_rules::StorageKind>(i));
  }
  return std::unexpected("unknown storage folder kind");
}

}  // namespace ondri::export_engine::rules
