// What a package says about AddOns: the folders it carries with the
// packaged and installed versions, its SavedVariables files with what an
// import would meet at their destinations, and the AddOns it expects
// without carrying them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import_engine/errors.hpp"
#include "import_engine/records.hpp"
#include "support/fs/fs.hpp"

namespace ondri::import_engine {

inline constexpr std::uint64_t kMaxPackagedTocBytes = 1'048'576;

struct ImportAddonLists {
  std::vector<ImportAddonEntry> addons;
  std::vector<ImportSavedVariablesEntry> savedVariables;
};

// Reads the packaged .toc files (at most one version per folder); fails
// only when the package cannot be read.
ImportResultOr<ImportAddonLists> check_import_addons(const fs::Path& game,
                                                     const std::string& package_path,
                                                     std::span<const PackageEntry> entries,
                                                     std::span<const ImportConflict> conflicts);
// One record per reference, in the manifest's order. Never fails.
std::vector<RequiredAddon> required_addon_statuses(std::span<const SharedAddonReference> shared,
                                                   const std::string& game_path);
// The first non-empty "## Version:" value of a .toc text.
std::optional<std::string> read_toc_metadata(std::string_view text);
// The version of an installed AddOn folder: its .toc named after the
// folder, else the first in byte order.
std::optional<std::string> installed_addon_version(const fs::Path& addon_folder);

}  // namespace ondri::import_engine
