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

namespace ondri {

// Looks a wire name up in a table of names ordered like the enumeration.
template <typename Enum, std::size_t N>
constexpr std::optional<Enum> enum_from_wire(const std::array<std::string_view, N>& names,
                                             std::string_view wire) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == wire) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

enum class JobState : std::uint8_t { running, completed, failed, cancelled };
inline constexpr std::array<std::string_view, 4> kJobStateNames{"running", "completed", "failed",
                                                                "cancelled"};
constexpr std::string_view wire_name(JobState v) { return kJobStateNames[static_cast<int>(v)]; }

enum class WowFlavor : std::uint8_t { retail, classic, classicEra, anniversary, ptr };
inline constexpr std::array<std::string_view, 5> kWowFlavorNames{"retail", "classic", "classicEra",
                                                                 "anniversary", "ptr"};
constexpr std::string_view wire_name(WowFlavor v) { return kWowFlavorNames[static_cast<int>(v)]; }

enum class SettingsCategory : std::uint8_t {
  layout,
  keybindings,
  macros,
  chat,
  gameSettings,
  enabledAddons
};
inline constexpr std::array<std::string_view, 6> kSettingsCategoryNames{
    "layout", "keybindings", "macros", "chat", "gameSettings", "enabledAddons"};
constexpr std::string_view wire_name(SettingsCategory v) {
  return kSettingsCategoryNames[static_cast<int>(v)];
}
constexpr std::optional<SettingsCategory> settings_category_from_wire(std::string_view s) {
  return enum_from_wire<SettingsCategory>(kSettingsCategoryNames, s);
}

// Where a character's settings file lives in the WTF tree.
enum class SettingsFileKind : std::uint8_t {
  accountSavedVariables,
  characterSavedVariables,
  characterFile,
  accountFile
};
inline constexpr std::array<std::string_view, 4> kSettingsFileKindNames{
    "accountSavedVariables", "characterSavedVariables", "characterFile", "accountFile"};
constexpr std::string_view wire_name(SettingsFileKind v) {
  return kSettingsFileKindNames[static_cast<int>(v)];
}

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
enum class PackageTarget : std::uint8_t { package, backup };
inline constexpr std::array<std::string_view, 2> kPackageTargetNames{"package", "backup"};
constexpr std::string_view wire_name(PackageTarget v) {
  return kPackageTargetNames[static_cast<int>(v)];
}
constexpr std::optional<PackageTarget> package_target_from_wire(std::string_view s) {
  return enum_from_wire<PackageTarget>(kPackageTargetNames, s);
}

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

// The message of a body whose engine this build does not carry yet.
inline std::string unavailable_message(std::string_view command) {
  return std::string(command) + " is not available in this build.";
}

template <typename Code>
ErrorRecord<Code> unavailable_error(Code code, std::string_view command) {
  return ErrorRecord<Code>{code, unavailable_message(command)};
}

template <typename T, typename E>
using Result = std::expected<T, E>;

}  // namespace ondri
