// Names and relative paths that come from the game's data, the web interface
// or a package are cut into components by Windows path syntax on every
// platform, so a package made here behaves the same for a Windows player.
// This header holds that splitter, the device names Windows reserves, the
// error of the name rules and the character-folder check built on them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace ondri::path_rules {

enum class ComponentKind : std::uint8_t { prefix, root, current, parent, normal };

struct PathComponent {
  ComponentKind kind;
  std::string_view text;  // a view into the text that was split
  bool operator==(const PathComponent&) const = default;
};

// Windows path components of `text`: '/' and '\' both separate; a leading
// "\\server\share", "\\.\device", "\\?\..." (verbatim: only '\' separates and
// "." pieces count everywhere) or "X:" is one prefix component; a separator
// at the start or after the prefix is the root; "." counts only as the first
// piece of a text without prefix or root; empty pieces add nothing.
std::vector<PathComponent> windows_path_components(std::string_view text);

inline constexpr std::array<std::string_view, 22> kWindowsReservedNames{
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// Whether `text` equals a reserved device name without ASCII case.
bool is_windows_reserved_name(std::string_view text);
// Whether the stem of `name` (the text before its first '.') is reserved:
// "CON.txt" and "nul.tar.gz" are, ".con" and "con .lua" are not.
bool has_reserved_stem(std::string_view name);

// The longest file or folder name the file systems below a game folder hold.
inline constexpr std::size_t kMaxNameBytes = 255;

// Why no file system of a game installation keeps `name` as it is, in words
// that follow "the name": longer than 255 bytes, or a trailing dot or blank
// (Windows drops them, so the name would become another). Nothing when it can.
std::optional<std::string_view> unstorable_name_problem(std::string_view name);
// The same, and what else Windows refuses in a name: a reserved device stem,
// `" * : < > ? |` and controls (a colon also makes "WTF/C:x" a drive).
std::optional<std::string_view> windows_name_problem(std::string_view name);

enum class PathRuleErrorKind : std::uint8_t { invalidEntry, invalidTarget };

// The error of the name and path rules; callers wrap the message into their
// own module's error.
struct PathRuleError {
  std::string message;
  PathRuleErrorKind kind = PathRuleErrorKind::invalidEntry;
  const std::string& text() const { return message; }
  bool operator==(const PathRuleError&) const = default;
};

template <typename T>
using PathResult = std::expected<T, PathRuleError>;

// Checks account, realm and character, in that order, for a required
// name, no outer white space, a single plain folder name (no NUL), no
// reserved stem and a name every file system keeps (unstorable_name_problem);
// the first failure is the answer.
PathResult<void> validate_character_target(const CharacterTarget& target);

// One folder name that is valid on Windows: `" * / : < > ? \ |`, controls and
// U+007F–U+009F become '_', white space is trimmed, trailing dots removed;
// "unknown" when nothing is left.
std::string safe_folder_name(std::string_view text);

// Whether text that is to become a disk path holds U+0000. The system reads
// a path only up to its first NUL, so "<game>\0/../x" would name "<game>"
// itself while the rest of the program reasons about the whole text. Every
// engine asks this of each argument text that becomes a path (game paths;
// package, backup, export and picture paths; paths inside request records)
// and refuses a text that holds one with its own invalid-path error, before
// any file-system call.
bool path_text_has_nul(std::string_view text);
inline bool path_text_has_nul(const std::string& text) {
  return path_text_has_nul(std::string_view(text));
}
inline bool path_text_has_nul(const char* text) {
  return path_text_has_nul(std::string_view(text));
}
bool path_text_has_nul(std::span<const std::string> texts);
bool path_text_has_nul(const std::optional<std::string>& text);

// The message of a game path that does not lead to an existing directory;
// links are followed, so a link to a directory passes and one to nothing
// fails. A path text holding a NUL fails without looking at the disk.
std::expected<void, std::string> validate_game_path(std::string_view game_path);

}  // namespace ondri::path_rules
