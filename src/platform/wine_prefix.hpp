// One Wine prefix seen as a Windows system: its registry from system.reg
// (HKEY_LOCAL_MACHINE) and user.reg (HKEY_CURRENT_USER), its drives from
// dosdevices, its known folders from the registry with Wine's defaults, and
// its Windows paths mapped below the drives' native folders. Files are read
// once per object, on first use; a prefix object lives for one detection.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/wine_registry.hpp"
#include "support/sync/sync.hpp"

namespace ondri::platform {

class WinePrefix : public WindowsSystem {
 public:
  // `user` names the preferred folder under drive_c/users when the registry
  // names no user folders.
  explicit WinePrefix(Path root, std::optional<std::string> user = std::nullopt);

  const Path& root() const { return root_; }
  bool is_64bit() const;

  std::string description() const override;
  Result<std::unique_ptr<RegistryKey>> open_registry_key(Hive hive, std::string_view key_path,
                                                         RegistryView view) const override;
  std::optional<std::string> environment_variable(std::string_view name) const override;
  std::optional<std::string> known_folder(KnownFolder folder) const override;
  std::uint32_t logical_drives() const override;
  std::uint32_t drive_type(std::string_view root) const override;
  std::optional<Path> native_path(std::string_view windows_path) const override;

  // The native folder of a drive letter, resolved through its links.
  std::optional<Path> drive_folder(char letter) const;

 private:
  const Result<RegistryFile>& hive_file(Hive hive) const;
  std::optional<std::string> registry_text(Hive hive, std::string_view key,
                                           std::string_view value) const;
  std::string user_folder() const;

  Path root_;
  std::optional<std::string> user_;
  mutable sync::Mutex mutex_;  // guards the lazily loaded members below
  mutable std::optional<Result<RegistryFile>> system_ ONDRI_GUARDED_BY(mutex_);
  mutable std::optional<Result<RegistryFile>> user_reg_ ONDRI_GUARDED_BY(mutex_);
  mutable std::optional<std::array<std::optional<Path>, 26>> drives_ ONDRI_GUARDED_BY(mutex_);
};

// Whether a folder looks like a Wine prefix: it holds system.reg, user.reg,
// drive_c or dosdevices.
bool looks_like_wine_prefix(const Path& folder);

// The prefix a native path lies in: its nearest ancestor that looks like a
// prefix and holds the path below its drive_c or dosdevices.
std::optional<Path> wine_prefix_of(const Path& path);

// Where to look for prefixes.
struct PrefixSearch {
  std::optional<Path> wineprefix;  // $WINEPREFIX
  std::vector<Path> extra;         // the setting ONDRI_WINE_PREFIXES
  std::optional<Path> home;        // the user's home folder
};

// The prefixes of this machine, each once (by its resolved folder), in this
// order: WINEPREFIX, the extra ones, ~/.wine, Lutris (~/Games/* and the
// prefixes its game files name), Bottles, Steam's Proton prefixes.
std::vector<Path> find_wine_prefixes(const PrefixSearch& search);

}  // namespace ondri::platform
