// Which kind of interface settings a WTF file holds, judged by its file name
// alone, and which file names no engine ever carries (backup copies and the
// game's checksum file).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/types.hpp"

namespace ondri::addon_settings {

// The category of a settings file name (last path component), compared
// without ASCII case and whole: "Bindings-Cache.WTF" is keybindings, while
// "bindings-cache.wtf.bak" and " config.wtf" have none.
std::optional<SettingsCategory> classify_wtf_file(std::string_view file_name);

bool is_cache_md5(std::string_view file_name);           // "cache.md5" in any ASCII case
bool is_backup_or_old_file(std::string_view file_name);  // ends ".bak" or ".old" in any ASCII case

// True when `category` is in `excluded`.
bool is_excluded(std::span<const SettingsCategory> excluded, SettingsCategory category);

// The rule every engine applies to a settings file name: valid UTF-8, not a
// backup copy or checksum file, and not of an excluded category (a name of
// no category passes).
bool settings_file_selected(std::string_view file_name, std::span<const SettingsCategory> excluded);

}  // namespace ondri::addon_settings
