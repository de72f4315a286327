// One character's enabled-AddOn list, AddOns.txt in its WTF folder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace ondri::addon_scanner {

enum class EnabledAddonsErrorCode : std::uint8_t { invalidCharacter, readFailed };
inline constexpr std::array<std::string_view, 2> kEnabledAddonsErrorCodeNames{"invalidCharacter", "readFailed"};
constexpr std::string_view wire_name(EnabledAddonsErrorCode v) { return kEnabledAddonsErrorCodeNames[static_cast<int>(v)]; }
using EnabledAddonsError = ErrorRecord<EnabledAddonsErrorCode>;

struct EnabledAddon {
  std::string folder;  // lower-cased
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

}  // namespace ondri::addon_scanner
