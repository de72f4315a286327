// Where the program keeps what it makes for an installation: one folder per
// kind next to the program, and in it one folder per installation named
// "<label>-<hash>". The hash ignores how the interface spells the game path
// (ASCII case, '/' or '\'); the label keeps it readable.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/fs/fs.hpp"

namespace ondri::path_rules {

enum class StorageKind : std::uint8_t { backups, exports, pictures, importStaging };
inline constexpr std::array<std::string_view, 4> kStorageKindFolders{"Backups", "Exports",
                                                                     "Pictures", "ImportStaging"};
constexpr std::string_view folder_name(StorageKind k) {
  return kStorageKindFolders[static_cast<int>(k)];
}

// The folder of the running program. Installed copies (whose folder is not
// writable) and tests point it elsewhere with set_program_dir_override or
// the environment variable ONDRI_PROGRAM_DIR; the override wins.
// Failure: the system's error text, or
// "Could not resolve the Ondri program directory.".
std::expected<fs::Path, std::string> program_dir();
void set_program_dir_override(std::optional<fs::Path> dir);

// The key text of the hash (64-bit FNV-1a): lossy UTF-8, '/' as '\', ASCII lower case.
std::string installation_storage_key(std::string_view game_path);
// The readable part of an installation's folder name: the game path's last
// component as a safe folder name; "unknown" when it has none or it is not
// UTF-8.
std::string installation_label(std::string_view game_path);
// "<label>-<16 hex digits>".
std::string installation_storage_name(std::string_view game_path);

// <program dir>/<kind>/<label>-<hash>; nothing is created.
std::expected<fs::Path, std::string> installation_storage_dir(std::string_view game_path,
                                                              StorageKind kind);

}  // namespace ondri::path_rules
