// Which AddOn owns a SavedVariables file, judged from its file name and the
// AddOn folders installed under Interface/AddOns.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wtf_scanner/wtf_scanner.hpp"

namespace ondri::wtf_scanner {

struct SavedVariablesName {
  std::string addonName;  // may be empty (".lua")
  bool isBackup = false;
  bool operator==(const SavedVariablesName&) const = default;
};

// Drops ".bak" (any case), then ".lua" or ".LUA" (only these two forms).
SavedVariablesName saved_variables_addon_name(std::string_view file_name);

// Exact folder (without ASCII case), then the game's own "Blizzard_" names,
// then the longest folder that the name continues with '_' or '-', else
// not installed.
SavedVariablesOwner resolve_saved_variables_owner(
    std::string_view file_name, const std::vector<std::string>& installed_folders);

// The same rules over a folder list indexed once, for scans that resolve
// many files against one installation.
class OwnerResolver {
 public:
  explicit OwnerResolver(std::vector<std::string> installed_folders);
  SavedVariablesOwner resolve(std::string_view file_name) const;

 private:
  std::vector<std::string> folders_;
  // ASCII lower-cased folder name -> position of its first form in folders_
  std::unordered_map<std::string, std::size_t> by_key_;
};

// The real folders under <gamePath>/Interface/AddOns (links are not AddOns),
// in listing order, each name once without ASCII case; empty when the folder
// cannot be listed.
std::vector<std::string> installed_addon_folders(const fs::Path& game);

}  // namespace ondri::wtf_scanner
