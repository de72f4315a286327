// What every clone operation shares: the folders of the two characters, the
// checks made before anything else, the files a clone copies and the plan of
// the profile-key switch.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "character_clone/character_clone.hpp"
#include "support/fs/fs.hpp"

namespace ondri::character_clone {

// The largest SavedVariables file the profile-key switch reads (it holds the
// text and its rewritten copy in memory); a larger one keeps its bindings and
// is still copied whole.
inline constexpr std::uint64_t kMaxProfileKeyFileBytes = 256ull << 20;

// A folder below the game folder, as a disk path and as the relative text
// (with '/') that a restore point names it by. The game's fixed folders
// (WTF, Account, SavedVariables) take the installation's own spelling; the
// names of accounts, realms and characters are used exactly as given.
struct GameFolder {
  fs::Path path;
  std::string relative;
  GameFolder child(std::string_view name) const;
  // The child by one of the game's fixed names, spelled as on disk.
  GameFolder fixed_child(std::string_view name) const;
};

GameFolder account_settings_dir(const fs::Path& game, std::string_view account_name);
GameFolder character_settings_dir(const fs::Path& game, const CharacterTarget& target);

// One planned copy; `size` is 0 when the source's metadata cannot be read.
struct CloneFile {
  fs::Path source;
  fs::Path target;
  std::string targetRelative;
  std::uint64_t size = 0;
  bool operator==(const CloneFile&) const = default;
};

struct CloneFileSet {
  std::vector<CloneFile> characterFiles;
  std::vector<CloneFile> accountFiles;
};

struct CloneProfileKeyPlan {
  GameFolder savedVariablesDir;  // the target account's SavedVariables
  std::string sourceKey;         // "<character> - <realm>"
  std::string targetKey;
};

bool same_account(const CharacterCloneRequest& request);

// The checks every clone starts with (the names, that they are two
// characters, the source's settings folder); the first failure is the answer.
CloneResult<void> check_clone_request(const path_rules::InstallationPath& installation,
                                      const CharacterCloneRequest& request);

// The regular files directly in `folder` (links followed) with a name the
// game could have written, that are no backup copies or checksum file and
// are not of an excluded category; sorted by name bytes. Empty when the
// folder cannot be listed.
std::vector<fs::Path> list_clone_settings_files(const fs::Path& folder,
                                                std::span<const SettingsCategory> excluded);
// The same without the category test: every AddOn's SavedVariables travel.
std::vector<fs::Path> list_saved_variables_files(const fs::Path& folder);

CloneFileSet collect_clone_files(const path_rules::InstallationPath& installation,
                                 const CharacterCloneRequest& request);
std::optional<CloneProfileKeyPlan> clone_profile_key_plan(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request);

// The components of `folder` (a folder at or below the game folder) from
// the installation's real folder down, links inside the installation
// resolved; a link that leads anywhere else (or nowhere) on the way is
// refused with the sentence the restore uses, and nothing is written.
CloneResult<std::vector<std::string>> target_folder_components(const fs::Path& game,
                                                               const fs::Path& folder);
// Every folder a clone writes in (the copies, the profile switch, the Edit
// Mode caches).
std::set<fs::Path> clone_target_folders(const path_rules::InstallationPath& installation,
                                        const CharacterCloneRequest& request,
                                        const CloneFileSet& set);
// Every folder a clone writes in, checked so before its restore point.
CloneResult<void> check_clone_targets(const path_rules::InstallationPath& installation,
                                      const CharacterCloneRequest& request,
                                      const CloneFileSet& set);
// A folder a clone writes in, made where missing and opened from the
// installation's real folder down without following links.
CloneResult<fs::Dir> open_target_folder(const fs::Path& game, const fs::Path& folder);

}  // namespace ondri::character_clone
