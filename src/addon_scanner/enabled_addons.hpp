// One character's enabled-AddOn list, AddOns.txt in its WTF folder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/types.hpp"

namespace ondri::addon_scanner {

ONDRI_WIRE_ENUM(EnabledAddonsErrorCode, invalidCharacter, readFailed);
using EnabledAddonsError = ErrorRecord<EnabledAddonsErrorCode>;

struct EnabledAddon {
  std::string folder;  // as written in the file, trimmed, letter case kept
  bool enabled = false;
  bool operator==(const EnabledAddon&) const = default;
};

struct EnabledAddonList {
  std::vector<EnabledAddon> folders;
  std::optional<std::string> recordedAtUnix;  // decimal seconds
  bool operator==(const EnabledAddonList&) const = default;
};

// nullopt when the character has no AddOns.txt.
Result<std::optional<EnabledAddonList>, EnabledAddonsError> read_enabled_addons(
    const std::string& game_path, const CharacterTarget& character);

// The entries of an AddOns.txt text: one per folder (the first line of a
// folder wins, whatever its letter case), in file order.
std::vector<EnabledAddon> parse_addons_txt(std::string_view text);

// The names trimmed and ASCII lower-cased; names blank after trimming are left out.
std::unordered_set<std::string> lowercase_name_set(const std::vector<std::string>& names);

// The entries of a new AddOns.txt: every distinct installed folder once, in
// the given order, enabled when it is among `enabled_folders` (without case).
std::vector<EnabledAddon> addons_txt_entries(const std::vector<std::string>& installed_folders,
                                             const std::vector<std::string>& enabled_folders);

// "<folder>: enabled\r\n" or "<folder>: disabled\r\n" per entry.
std::string format_addons_txt(const std::vector<EnabledAddon>& entries);

}  // namespace ondri::addon_scanner
