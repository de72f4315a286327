// Where the program keeps what it makes for an installation: one folder per
// kind in the program's data folder, and in it one folder per installation named
// "<label>-<hash>". The hash is of the installation's folder on the disk
// (installation_identity_path), so no spelling, link or mount of one game
// folder makes it two, and two folders whose names differ only in case stay
// two; the label keeps it readable.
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

// Below program_dir(): the notes of the writers running in this user's
// processes (support/writers).
inline constexpr std::string_view kWriterNotesFolder = "Writers";

// The per-user data folder's name, below $XDG_DATA_HOME.
inline constexpr std::string_view kProgramDataFolder = "app.ondri.desktop";

// The folder of the program's own data (restore points, packages, pictures,
// import staging, AddOn icons). It must outlive a build folder, and an
// installed program cannot write beside itself, so it is the user's data
// folder: $XDG_DATA_HOME/app.ondri.desktop, else
// <home>/.local/share/app.ondri.desktop, the home from $HOME or, where that
// is missing or empty, from the password database; never the executable's
// folder. Tests point it elsewhere with set_program_dir_override or the
// environment variable ONDRI_PROGRAM_DIR; the override wins.
// Failure: "Could not resolve the Ondri program directory.".
std::expected<fs::Path, std::string> program_dir();
void set_program_dir_override(std::optional<fs::Path> dir);
// The user's data folder as above, or nothing where no home is known.
std::optional<fs::Path> user_program_dir();
// The account's home folder from the password database.
std::optional<fs::Path> account_home_dir();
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
// At the program's start: what killed writers left in the program's data
// folders (partial copies of a killed move, `*.zip.<pid>-<n>.partial` of a
// killed backup, a partial of any atomic write) removed, and the notes of
// killed writers (kWriterNotesFolder); only those names, and only those
// whose process has ended.
void remove_program_data_leftovers();

// The key text of the hash: the installation's identity path
// (installation_identity_path), case kept; for a path that leads to no
// folder, the path made absolute and lexically normal, without a trailing
// separator.
std::string installation_storage_key(std::string_view game_path);
// The readable part of an installation's folder name: the key's last
// component as a safe folder name; "unknown" when it has none or it is not
// UTF-8.
std::string installation_label(std::string_view game_path);
// "<label>-<16 hex digits>": the label of installation_storage_key and its
// 64-bit FNV-1a.
std::string installation_storage_name(std::string_view game_path);

// The names earlier builds gave an installation's folders: FNV-1a over the
// path's text as Windows compares it (lossy UTF-8, '/' as '\', ASCII lower
// case), the label the text's own last component. Two spellings of one
// folder had two names, and two folders differing only in case one.
std::string earlier_storage_key(std::string_view game_path);
std::string earlier_storage_name(std::string_view game_path);

// installation_storage_name, after the folders that earlier builds kept for
// this installation under an earlier name (of the text as given, of its real
// path, each with and without a trailing separator) are moved under it, once,
// file by file, nothing replaced (a taken name gets "-2", "-3", … before its
// extension). An earlier folder that another folder whose path differs only
// in case could equally own stays where it is, untouched (which of the two
// it belongs to is not known), and the log says so.
std::string adopt_installation_storage(std::string_view game_path);

// <program dir>/<kind>/<label>-<hash>; nothing is created (earlier folders
// of the installation are moved under that name, as adopt_installation_storage).
std::expected<fs::Path, std::string> installation_storage_dir(std::string_view game_path,
                                                              StorageKind kind);
// The same for a checked installation, whose folder name is already made.
std::expected<fs::Path, std::string> installation_storage_dir(const InstallationPath& installation,
                                                              StorageKind kind);

}  // namespace ondri::path_rules
