/*
 * Checks an account, realm and character name in turn and answers with a message for the first
 * that cannot serve as one Windows folder name. Each name goes through the same chain: blank,
 * outer spaces, path syntax, then reserved device names, and the first failed step decides the
 * message. The verdict depends on the text alone; the disk is not consulted.
 */
#include "addon_scanner/character_names.hpp"

#include <array>
#include <string_view>

#include "support/text/text.hpp"

namespace ondri::addon_scanner {
namespace {

constexpr std::array<std::string_view, 22> kReservedNames{
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether Windows path syntax reads the name as exactly one normal component.
bool is_plain_folder_name(std::string_view name) {
  if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) return false;  // share, device
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return false;      // drive
  if (!name.empty() && is_separator(name[0])) return false;                              // root
  // Counts the named pieces between separators. Empty pieces and a later "." add nothing, so
  // "Name/" and "Name/." count 1 and pass, while "a/b" counts 2 and an empty name 0, and both
  // fail.
  int normal = 0;
  bool first = true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view piece = name.substr(start, end - start);
    if (!piece.empty()) {
      if (piece == "..") return false;
      if (piece == ".") {
        if (first) return false;  // a leading "." is a current-folder component
      } else {
        ++normal;
      }
      first = false;
    }
    start = end + 1;
  }
  return normal == 1;
}

bool is_reserved(std::string_view name) {
  // Only the text before the first dot is compared: "nul.tar.gz" gives "nul" and is reserved,
  // while "COM10" equals no entry.
  const std::string_view stem = name.substr(0, name.find('.'));
  for (const auto r : kReservedNames) {
    if (text::iequals(stem, r)) return true;
  }
  return false;
}

std::optional<std::string> name_problem(std::string_view kind, const std::string& name) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return "A " + std::string(kind) + " name is required.";
  // Trimming can only shorten the name, so differing sizes mean something was cut off.
  if (trimmed.size() != name.size()) {
    return "The " + std::string(kind) + " name has leading or trailing spaces: " + name;
  }
  if (!is_plain_folder_name(name)) {
    return "The " + std::string(kind) + " name is not a plain folder name: " + name;
  }
  if (is_reserved(name)) return "The " + std::string(kind) + " name is reserved by Windows: " + name;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> character_target_problem(const CharacterTarget& target) {
  if (auto p = name_problem("account", target.accountName)) return p;
  if (auto p = name_problem("realm", target.realmName)) return p;
  return name_problem("character", target.characterName);
}

}  // namespace ondri::addon_scanner
