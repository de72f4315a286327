// The lists an import analysis builds from a package's accepted entries, its
// conflicts and the installation's folders: SavedVariables candidates, the
// AddOns a package carries or expects, and the small derived lists that
// identity adaptation, apply and the layout merge need. None of them fails;
// a disk look-up that finds nothing counts as absent.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/types.hpp"
#include "import_engine/records.hpp"
#include "path_rules/entry_rules.hpp"
#include "support/fs/fs.hpp"

namespace ondri::import_lists {

using import_engine::ImportAddonEntry;
using import_engine::ImportConflict;
using import_engine::ImportSavedVariablesEntry;
using import_engine::RequiredAddon;

// An accepted package entry as the import engine keeps it: `path` joined
// with '/', `isFolder`, and `sizeBytes` (uncompressed).
template <typename Entry>
concept SizedPackageEntry = path_rules::PackageEntry<Entry> && requires(const Entry& e) {
  {std::uint64_t(e.sizeBytes)};
};

// The game folder joined with the normal parts of an accepted entry path.
fs::Path game_file_path(const fs::Path& game_path, std::string_view entry_path);

// What lies on the disk where a package file would go.
import_engine::ImportFileStatus saved_variables_status(const fs::Path& game_path,
                                                       std::string_view entry_path,
                                                       const std::set<std::string>& conflict_paths);

template <SizedPackageEntry Entry>
std::vector<ImportSavedVariablesEntry> collect_saved_variables_candidates(
    std::span<const Entry> entries, const fs::Path& game_path,
    const std::set<std::string>& conflict_paths) {
  std::vector<ImportSavedVariablesEntry> out;
  for (const auto& e : entries) {
    if (e.isFolder || !path_rules::is_wtf_path(e.path) ||
        !path_rules::has_saved_variables_component(e.path)) {
      continue;
    }
    ImportSavedVariablesEntry item;
    item.path = std::string(std::string_view(e.path));
    for (auto& c : item.path) {
      if (c == '\\') c = '/';
    }
    const auto parts = path_rules::path_component_strings(e.path);
    item.fileName = parts.empty() ? std::string() : parts.back();
    item.sizeBytes = static_cast<std::uint64_t>(e.sizeBytes);
    item.status = saved_variables_status(game_path, e.path, conflict_paths);
    out.push_back(std::move(item));
  }
  return out;
}

// The third part of every Interface/AddOns/<folder>/... entry, folders
// included, distinct exactly (two letter-case forms of one folder both stay).
std::optional<std::string> package_addon_folder(std::string_view entry_path);

template <path_rules::PackageEntry Entry>
std::set<std::string> collect_package_addon_folders(std::span<const Entry> entries) {
  std::set<std::string> out;
  for (const auto& e : entries) {
    if (auto folder = package_addon_folder(e.path)) out.insert(std::move(*folder));
  }
  return out;
}

// One entry per package AddOn folder: installed when the installation has a
// folder of that name; `package_versions` is keyed by the ASCII-lower-cased
// folder name.
std::vector<ImportAddonEntry> collect_addon_compatibility(
    const std::set<std::string>& folders, const fs::Path& game_path,
    const std::map<std::string, std::string>& package_versions);

// One entry per reference, in the manifest's order: missing, versionDiffers
// (both versions known and different without ASCII case) or installed.
std::vector<RequiredAddon> required_addon_statuses(std::span<const SharedAddonReference> references,
                                                   const std::string& game_path);

// The version an installed AddOn folder declares: the .toc file named after
// the folder (without ASCII case), else the first by path; the first
// "## Version:" line with a value. Nothing when there is none or it cannot
// be read.
std::optional<std::string> installed_addon_version(const fs::Path& addon_folder);

// The first "## Version:" value of a .toc text (bytes that are not UTF-8
// replaced), as `installed_addon_version` reads it.
std::optional<std::string> read_toc_version(std::string_view toc_text);

// The source profiles in the set's order.
template <typename Set>
std::vector<typename Set::value_type> collect_import_map_values(const Set& scopes) {
  return std::vector<typename Set::value_type>(scopes.begin(), scopes.end());
}

// The notices of an AddOn-key map, in the map's order.
template <typename Map>
std::vector<typename Map::mapped_type> collect_identity_mapping_entries(const Map& notices) {
  std::vector<typename Map::mapped_type> out;
  out.reserve(notices.size());
  for (const auto& [key, notice] : notices) out.push_back(notice);
  return out;
}

// The paths of the conflicts whose destination is of another type than the
// package entry, in order.
std::vector<std::string> collect_target_paths(std::span<const ImportConflict> conflicts);

// The positions of the names that, fully Unicode lower-cased, are not in
// `lower_names`.
std::vector<std::size_t> filter_new_names(std::span<const std::string> names,
                                          const std::unordered_set<std::string>& lower_names);

template <typename Item, typename Name>
requires std::invocable<Name, const Item&> std::vector<std::size_t> filter_new_names(
    std::span<const Item> items, const std::unordered_set<std::string>& lower_names, Name&& name) {
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const auto& item : items) names.emplace_back(name(item));
  return filter_new_names(std::span<const std::string>(names), lower_names);
}

}  // namespace ondri::import_lists
