// Finding the game's installations on this machine, the running game clients
// and the game launch. Everything here reads afresh on every call and keeps
// no state; the operating system is reached through ondri::platform (the
// overloads without a platform use platform::current()).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace ondri::platform {
class Platform;
}

namespace ondri::wow_detection {

ONDRI_WIRE_ENUM(WowDetectionErrorCode, detectionTaskFailed, invalidInstallationPath);
using WowDetectionError = ErrorRecord<WowDetectionErrorCode>;

// One game product: its folder in the game's root, the executables that make
// it an installation (the first found decides), its product codes in
// `.build.info`.
struct WowProduct {
  std::string_view folder;
  std::span<const std::string_view> executables;
  std::span<const std::string_view> buildInfoProducts;
  WowFlavor flavor;
};
extern const std::array<WowProduct, 5> WOW_PRODUCTS;

// "Retail", "Classic", "ClassicEra", "Anniversary", "Ptr".
std::string_view flavor_log_name(WowFlavor flavor);
// Place in lists: retail, anniversary, classic, classicEra, ptr.
int flavor_priority(WowFlavor flavor);
// Whether `a` comes before `b`: by flavor priority, then gamePath bytes.
bool compare_installations(const WowInstallation& a, const WowInstallation& b);

// Identifies a folder for de-duplication: trailing separators cut, '/' as
// '\', ASCII lower case.
std::string installation_key(const std::filesystem::path& path);
// The folders that may hold product folders for one candidate: the
// candidate (its parent when it is a file or a product folder) and its
// "World of Warcraft" child when that is a folder.
std::vector<std::filesystem::path> installation_roots(const std::filesystem::path& candidate);
// Appends the installations of one root whose product folders are new.
void detect_product_installations(const std::filesystem::path& root,
                                  std::set<std::string>& seen_products,
                                  std::vector<WowInstallation>& found);

// Every product folder found, ordered retail, anniversary, classic,
// classicEra, ptr, then by gamePath. Never fails.
Result<std::vector<WowInstallation>, WowDetectionError> detect_wow_installations();
Result<std::vector<WowInstallation>, WowDetectionError> detect_wow_installations(
    platform::Platform& platform);
// The same detection limited to one folder (the game's root or a product
// folder); a non-empty list or invalidInstallationPath.
Result<std::vector<WowInstallation>, WowDetectionError> detect_wow_installations_in_path(
    const std::string& path);

// The names that count as a running game client, compared without ASCII case.
inline constexpr std::array<std::string_view, 6> WOW_CLIENT_PROCESS_NAMES{
    "wow.exe", "wowt.exe", "wowb.exe", "wow-64.exe", "wowclassic.exe", "worldofwarcraft.exe"};
// Executable names of running game clients, as the process list spells them.
std::vector<std::string> list_running_wow_clients();
std::vector<std::string> list_running_wow_clients(platform::Platform& platform);

// Starts the first of Wow.exe, WowClassic.exe, WowT.exe found in the folder;
// the error is the plain message the command answers.
Result<std::string, std::string> launch_world_of_warcraft(const std::string& game_path);
Result<std::string, std::string> launch_world_of_warcraft(platform::Platform& platform,
                                                          const std::string& game_path);

// The shell's folder dialog: the title in, the chosen folder or nullopt
// (cancelled) out; it blocks the calling thread until the dialog closes.
using FolderPicker = std::function<std::optional<std::filesystem::path>(std::string title)>;
inline constexpr std::string_view kPickFolderTitle = "Select World of Warcraft folder";
// The chosen folder as text (invalid UTF-8 replaced), or nullopt.
Result<std::optional<std::string>, WowDetectionError> pick_wow_installation_directory(
    const FolderPicker& pick_folder);

}  // namespace ondri::wow_detection
