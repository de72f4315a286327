/*
 * Turns a SavedVariables file name into the AddOn name it stands for and looks that up among the
 * installed folders. The folder list is read from disk once, indexed by lower-cased name in an
 * OwnerResolver, and each file is then resolved from memory alone.
 */
#include "wtf_scanner/owners.hpp"

#include <unordered_set>

#include "support/fs/fs.hpp"
#include "support/text/text.hpp"

namespace ondri::wtf_scanner {
namespace {

// Without a match the plain joined path comes back, so a missing folder surfaces later as a failed
// listing.
fs::Path owners_fixed_child(const fs::Path& dir, std::string_view name) {
  return fs::find_child(dir, name, true).value_or(dir / fs::Path(std::string(name)));
}

}  // namespace

SavedVariablesName saved_variables_addon_name(std::string_view file_name) {
  SavedVariablesName out;
  std::string_view stem = file_name;
  // ".bak" has to go first: "Gadget.lua.bak" becomes "Gadget.lua", and only then does the next
  // step see ".lua". The size test keeps size() - 4 from wrapping on short names.
  if (stem.size() >= 4 && text::iequals(stem.substr(stem.size() - 4), ".bak")) {
    out.isBackup = true;
    stem.remove_suffix(4);
  }
  if (stem.size() >= 4 && (stem.ends_with(".lua") || stem.ends_with(".LUA"))) stem.remove_suffix(4);
  out.addonName = std::string(stem);
  return out;
}

OwnerResolver::OwnerResolver(std::vector<std::string> installed_folders)
    : folders_(std::move(installed_folders)) {
  // try_emplace keeps the first position, so with "Gadget" and "gadget" both map to the earlier
  // spelling.
  for (std::size_t i = 0; i < folders_.size(); ++i)
    by_key_.try_emplace(text::ascii_lower(folders_[i]), i);
}

SavedVariablesOwner OwnerResolver::resolve(std::string_view file_name) const {
  const std::string name = saved_variables_addon_name(file_name).addonName;
  const std::string key = text::ascii_lower(name);
  if (auto it = by_key_.find(key); it != by_key_.end()) {
    return {SavedVariablesOwnerKind::installed, folders_[it->second]};
  }
  // "blizzard_" is 9 characters, so a bare "Blizzard_" is not taken as the game's.
  if (name.size() > 9 && text::istarts_with(name, "blizzard_")) {
    return {SavedVariablesOwnerKind::game, std::nullopt};
  }
  // The longest folder that the name continues with '_' or '-': try the
  // prefixes ending before each such character, longest first.
  for (std::size_t p = name.size(); p-- > 1;) {
    // p runs from the last index down to 1, so the prefix is never empty. "Gadget_Extra-Data"
    // tries "gadget_extra" at p = 12 before "gadget" at p = 6.
    if (name[p] != '_' && name[p] != '-') continue;
    if (auto it = by_key_.find(key.substr(0, p)); it != by_key_.end()) {
      return {SavedVariablesOwnerKind::partOfAddon, folders_[it->second]};
    }
  }
  return {SavedVariablesOwnerKind::notInstalled, name};
}

SavedVariablesOwner resolve_saved_variables_owner(
    std::string_view file_name, const std::vector<std::string>& installed_folders) {
  // Copies and indexes the list on each call.
  return OwnerResolver(installed_folders).resolve(file_name);
}

std::vector<std::string> installed_addon_folders(const fs::Path& game) {
  std::vector<std::string> out;
  const fs::Path dir = owners_fixed_child(owners_fixed_child(game, "Interface"), "AddOns");
  auto listing = fs::list_dir(dir, fs::Follow::no);
  if (!listing) return out;
  std::unordered_set<std::string> seen;
  for (const auto& e : *listing) {
    if (!e.status.is_directory() || e.status.is_link) continue;
    std::string name = text::lossy_utf8(e.name);
    // Compared after decoding, so the returned names are unique as the resolver sees them.
    if (!seen.insert(text::ascii_lower(name)).second) continue;
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace ondri::wtf_scanner
