// Reading an installation's WTF tree: SavedVariables files, accounts, realms,
// characters and the settings and layout files. Reads only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "path_rules/installation.hpp"
#include "support/fs/fs.hpp"

namespace ondri::wtf_scanner {

ONDRI_WIRE_ENUM(WtfScanErrorCode, invalidInstallationPath, wtfDirectoryMissing, scanFailed);
using WtfScanError = ErrorRecord<WtfScanErrorCode>;

ONDRI_WIRE_ENUM(SavedVariablesOwnerKind, installed, partOfAddon, game, notInstalled);

struct SavedVariablesOwner {
  SavedVariablesOwnerKind kind = SavedVariablesOwnerKind::game;
  std::optional<std::string> addonFolder;
  bool operator==(const SavedVariablesOwner&) const = default;
};

// A file of the WTF tree: the account, realm and character it sits under
// (none above that level), its name, full path, size and last write.
struct WtfFile {
  std::optional<std::string> accountName;
  std::optional<std::string> realmName;
  std::optional<std::string> characterName;
  std::string fileName;
  std::string filePath;
  std::uint64_t sizeBytes = 0;
  std::optional<std::uint64_t> modifiedAtUnix;  // a JSON number, unlike job times
  bool operator==(const WtfFile&) const = default;
};

struct SavedVariablesFile : WtfFile {
  SavedVariablesOwner owner;
  bool isBackup = false;
  bool operator==(const SavedVariablesFile&) const = default;
};

struct SavedVariablesSummary {
  std::vector<SavedVariablesFile> globalFiles;
  std::vector<SavedVariablesFile> accountFiles;
  std::vector<SavedVariablesFile> characterFiles;
  std::uint64_t totalFileCount = 0;
  std::uint64_t totalSizeBytes = 0;
  bool operator==(const SavedVariablesSummary&) const = default;
};

struct WtfCharacter {
  std::string characterName;
  std::string profilePath;
  std::optional<std::string> savedVariablesPath;
  std::uint64_t layoutFileCount = 0;
  bool operator==(const WtfCharacter&) const = default;
};

struct WtfRealm {
  std::string realmName;
  std::vector<WtfCharacter> characters;
  bool operator==(const WtfRealm&) const = default;
};

struct WtfAccount {
  std::string accountName;
  std::vector<WtfRealm> realms;
  bool operator==(const WtfAccount&) const = default;
};

struct CharacterProfiles {
  std::vector<WtfAccount> accounts;
  std::uint64_t totalCharacterCount = 0;
  bool operator==(const CharacterProfiles&) const = default;
};

struct LayoutFile : WtfFile {
  bool operator==(const LayoutFile&) const = default;
};

struct LayoutData {
  std::vector<LayoutFile> rootFiles;
  std::vector<LayoutFile> characterFiles;
  std::uint64_t totalFileCount = 0;
  std::uint64_t totalSizeBytes = 0;
  bool operator==(const LayoutData&) const = default;
};

struct WtfScanResult {
  std::string wtfPath;
  SavedVariablesSummary savedVariables;
  CharacterProfiles characterProfiles;
  LayoutData layoutData;
  bool operator==(const WtfScanResult&) const = default;
};

// The installation the page's game path names, or invalidInstallationPath
// with the check's message: where a scan command makes the text the value
// the scan takes.
Result<path_rules::InstallationPath, WtfScanError> check_installation(const std::string& game_path);
// The scan of a checked installation.
Result<WtfScanResult, WtfScanError> scan_wow_wtf(const path_rules::InstallationPath& installation);

// Settings and layout files by name: "layout" anywhere, "-cache.wtf" or
// "-cache.txt" at the end, or "bindings.wtf" / "config.wtf" (without ASCII case).
bool is_layout_file(std::string_view file_name);

struct FileStamp {
  std::uint64_t sizeBytes = 0;
  std::optional<std::uint64_t> modifiedAtUnix;  // absent before 1970
  bool operator==(const FileStamp&) const = default;
};
// Size and last-write time (links followed); nothing, with a warning, when
// the attributes cannot be read.
std::optional<FileStamp> read_file_stamp(const fs::Path& path);

// The *.lua and *.lua.bak files of one SavedVariables folder in listing order
// (subfolders first-met in place when `recursive`), owner not yet set.
std::vector<SavedVariablesFile> scan_saved_variables_dir(const fs::Path& folder,
                                                         std::optional<std::string> account_name,
                                                         std::optional<std::string> realm_name,
                                                         std::optional<std::string> character_name,
                                                         bool recursive);

// The layout files at the root of WTF and directly in each character folder.
Result<LayoutData, WtfScanError> scan_layout_files(const fs::Path& wtf_dir,
                                                   const std::vector<WtfAccount>& accounts);

}  // namespace ondri::wtf_scanner
