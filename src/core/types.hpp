// Records and enumerations that several modules share. Engines fill them,
// the command layer writes them; wire names are the camelCase names that
// travel in answers and arguments.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/wire_enum.hpp"

namespace ondri {

ONDRI_WIRE_ENUM(JobState, running, completed, failed, cancelled);

ONDRI_WIRE_ENUM(WowFlavor, retail, classic, classicEra, anniversary, ptr);

ONDRI_WIRE_ENUM(SettingsCategory, layout, keybindings, macros, chat, gameSettings, enabledAddons);

// Where a character's settings file lives in the WTF tree.
ONDRI_WIRE_ENUM(SettingsFileKind, accountSavedVariables, characterSavedVariables, characterFile,
                accountFile);

// One detected game product folder (for example `_retail_`).
struct WowInstallation {
  std::string gamePath;
  std::string version;
  WowFlavor type = WowFlavor::retail;
  bool operator==(const WowInstallation&) const = default;
};

// One character folder: WTF/Account/<account>/<realm>/<character>.
struct CharacterTarget {
  std::string accountName;
  std::string realmName;
  std::string characterName;
  bool operator==(const CharacterTarget&) const = default;
};

// Optional narrowing of an export's settings to one account, realm or character.
struct ExportScope {
  std::optional<std::string> accountName;
  std::optional<std::string> realmName;
  std::optional<std::string> characterName;
  bool operator==(const ExportScope&) const = default;
};

// An AddOn that a package or restore point expects but does not carry.
struct SharedAddonReference {
  std::string folder;
  std::string name;
  std::string provider;
  std::string projectId;
  std::string version;
  std::string websiteUrl;
  std::string iconUrl;
  bool operator==(const SharedAddonReference&) const = default;
};

// The {code, message} error every engine module answers with; Code is the
// module's own enumeration.
template <typename Code>
struct ErrorRecord {
  Code code;
  std::string message;
  bool operator==(const ErrorRecord&) const = default;
};

// Whether a transfer moves a profile package or a restore point: selects the
// local folder, the file extension and the storage bucket.
ONDRI_WIRE_ENUM(PackageTarget, package, backup);

// One backup archive just written (also the automatic restore point that
// import and clone take before they write).
struct BackupEntry {
  std::string backupPath;
  std::string fileName;
  std::string createdAtUnix;  // decimal seconds
  std::uint64_t sizeBytes = 0;
  std::vector<std::string> includedPaths;
  bool operator==(const BackupEntry&) const = default;
};

// The folder shown in the file manager (exports or backups).
struct BackupsFolder {
  std::string folderPath;
  bool operator==(const BackupsFolder&) const = default;
};

template <typename T, typename E>
using Result = std::expected<T, E>;

}  // namespace ondri
