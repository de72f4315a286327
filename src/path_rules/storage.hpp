// Where the program keeps what it makes for an installation: one folder per
// kind in the program's data folder, and in it one folder per installation named
// "<label>-<hash>". The hash ignores how the interface spells the game path
// (ASCII case, '/' or '\'); the label keeps it readable.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "path_rules/installation.hpp"
#include "support/fs/fs.hpp"

namespace ondri::path_rules {

enum class StorageKind : std::uint8_t { backups, exports, pictures, importStaging };
// Every folder of program_dir() the program writes, the AddOn icons' included.
inline constexpr std::array<std::string_view, 5> kProgramDataFolders{
    "Backups", "Exports", "Pictures", "ImportStaging", "addon-icons"};
inline constexpr std::array<std::string_view, 4> kStorageKindFolders{"Backups", "Exports",
                                                                     "Pictures", "ImportStaging"};
constexpr std::string_view folder_name(StorageKind k) {
  return kStorageKindFolders[static_cast<int>(k)];
}

// The per-user data folder's name, below $XDG_DATA_HOME.
inline constexpr std::string_view kProgramDataFolder = "app.ondri.desktop";

// The folder of the program's own data (restore points, packages, pictures,
// import staging, AddOn icons). It must outlive a build folder, and an
// installed program cannot write beside itself, so it is the user's data
// folder: $XDG_DATA_HOME/app.ondri.desktop, else
// ~/.local/share/app.ondri.desktop; the executable's folder only where
// neither is known. Tests point it elsewhere with set_program_dir_override
// or the environment variable ONDRI_PROGRAM_DIR; the override wins.
// Failure: the system's error text, or
// "Could not resolve the Ondri program directory.".
std::expected<fs::Path, std::string> program_dir();
void set_program_dir_override(std::optional<fs::Path> dir);
// The user's data folder as above, or nothing without $XDG_DATA_HOME and $HOME.
std::optional<fs::Path> user_program_dir();
// The running executable's folder: where earlier builds kept the data.
std::expected<fs::Path, std::string> executable_dir();

// The program's data folders as earlier builds kept them beside the
// executable, moved into `to` file by file (a rename, or a copy where `to`
// is on another file system). A file whose name is taken in `to` by other
// content stays where it is, so nothing is lost; emptied folders go.
// Answers how many files were moved.
std::uint64_t move_program_data(const fs::Path& from, const fs::Path& to);
// At the program's start: the data an earlier build left beside the
// executable moved into program_dir(), unless the two are one folder or a
// setting chose the folder.
void move_earlier_program_data();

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
// The same for a checked installation, whose folder name is already made.
std::expected<fs::Path, std::string> installation_storage_dir(const InstallationPath& installation,
                                                              StorageKind kind);

}  // namespace ondri::path_rules
