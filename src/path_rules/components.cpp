/*
 * Splits text by Windows path syntax with its own parser, and builds name checks and a folder-name
 * cleaner beside it. parse_prefix measures a leading drive, share or device part, then
 * windows_path_components cuts up what follows under the separator rule that prefix sets.
 * validate_character_target combines the splitter with the reserved-stem and unstorable-name
 * checks. Only validate_game_path looks at the disk, after its text checks. Components are views,
 * so the split text must outlive them.
 */
#include "path_rules/components.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "support/fs/fs.hpp"
#include "support/text/text.hpp"

namespace ondri::path_rules {
namespace {

bool is_sep(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the component up to the next separator.
std::size_t next_component_length(std::string_view s, bool verbatim) {
  std::size_t i = 0;
  while (i < s.size() && !is_sep(s[i], verbatim)) ++i;
  return i;
}

struct Prefix {
  // Bytes from the start of the text; 0 means there is no prefix.
  std::size_t length = 0;
  bool verbatim = false;
  bool implicit_root = false;  // shares and devices always stand at a root
};

Prefix parse_prefix(std::string_view s) {
  if (s.size() >= 2 && is_sep(s[0], false) && is_sep(s[1], false)) {
    // Matched with backslashes only: "//?/C:/x" skips this branch and is read below as server "?"
    // with share "C:".
    if (s.size() >= 4 && s.substr(0, 4) == "\\\\?\\") {
      std::string_view rest = s.substr(4);
      if (rest.size() >= 4 && rest.substr(0, 4) == "UNC\\") {
        rest = rest.substr(4);
        const auto server = next_component_length(rest, true);
        // 8 is "\\?\" plus "UNC\". For "\\?\UNC\srv\share\x" the server makes it 11, and the share
        // with its separator 17.
        std::size_t len = 8 + server;
        if (server < rest.size()) {
          // An empty share adds nothing: the separator after the server is the root.
          const auto share = next_component_length(rest.substr(server + 1), true);
          if (share > 0) len += 1 + share;
        }
        return {len, true, true};
      }
      // Only an exact drive ("C:" alone or followed by '') is a verbatim disk.
      if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' &&
          (rest.size() == 2 || rest[2] == '\\')) {
        return {6, true, false};
      }
      // Any other verbatim text takes its whole first piece as prefix, so "\\?\C:x" is one prefix
      // of 7 bytes, not a drive.
      return {4 + next_component_length(rest, true), true, false};
    }
    if (s.size() >= 4 && s[2] == '.' && is_sep(s[3], false)) {
      return {4 + next_component_length(s.substr(4), false), false, true};
    }
    const std::string_view rest = s.substr(2);
    const auto server = next_component_length(rest, false);
    // A share needs both names. "\\srv" alone yields no prefix, so it splits into a root and the
    // normal piece "srv".
    if (server > 0 && server < rest.size()) {
      const auto share = next_component_length(rest.substr(server + 1), false);
      if (share > 0) return {2 + server + 1 + share, false, true};
    }
    return {};
  }
  // The drive brings no root of its own: "C:x" becomes prefix and normal, "C:\x" prefix, root and
  // normal.
  if (s.size() >= 2 && is_ascii_letter(s[0]) && s[1] == ':') return {2, false, false};
  return {};
}

}  // namespace

std::vector<PathComponent> windows_path_components(std::string_view text) {
  std::vector<PathComponent> out;
  // Room for the usual depth at once: the import splits 100,000 entry names.
  out.reserve(8);
  const Prefix prefix = parse_prefix(text);
  std::string_view rest = text.substr(prefix.length);
  if (prefix.length > 0) out.push_back({ComponentKind::prefix, text.substr(0, prefix.length)});
  const bool physical_root = !rest.empty() && is_sep(rest[0], prefix.verbatim);
  if (physical_root) {
    out.push_back({ComponentKind::root, rest.substr(0, 1)});
    rest.remove_prefix(1);
  } else if (prefix.implicit_root && !prefix.verbatim) {
    // The text has no separator to point at, so this root is empty: "\\srv\share" still gives
    // prefix and root.
    out.push_back({ComponentKind::root, std::string_view{}});
  }
  const bool has_root = !out.empty() && out.back().kind == ComponentKind::root;
  bool first = true;
  while (true) {
    const auto len = next_component_length(rest, prefix.verbatim);
    const std::string_view piece = rest.substr(0, len);
    if (piece == "..") {
      out.push_back({ComponentKind::parent, piece});
    } else if (piece == ".") {
      // "./a" keeps its dot, while "a/./b" gives just a and b, and "C:." gives the prefix alone.
      if (prefix.verbatim || (first && prefix.length == 0 && !has_root)) {
        out.push_back({ComponentKind::current, piece});
      }
    } else if (!piece.empty()) {
      out.push_back({ComponentKind::normal, piece});
    }
    first = false;
    // The last piece has no separator after it. Testing before the removal keeps len + 1 within
    // the view, and empty text ends here with no components.
    if (len >= rest.size()) break;
    rest.remove_prefix(len + 1);
  }
  return out;
}

bool is_windows_reserved_name(std::string_view text) {
  for (auto name : kWindowsReservedNames) {
    if (text::iequals(text, name)) return true;
  }
  return false;
}

bool has_reserved_stem(std::string_view name) {
  // Without a dot, find gives npos and substr keeps the whole name; for ".con" the stem is empty
  // and matches nothing.
  return is_windows_reserved_name(name.substr(0, name.find('.')));
}

std::optional<std::string_view> unstorable_name_problem(std::string_view name) {
  // The limit counts bytes, so a UTF-8 name with multi-byte letters reaches it in fewer than 255
  // characters.
  if (name.size() > kMaxNameBytes) return "is longer than 255 bytes";
  // Windows drops a trailing dot or blank, so the name would become another.
  if (!name.empty() && name.back() == '.') return "ends with a dot";
  if (!name.empty() && name.back() == ' ') return "ends with a space";
  return std::nullopt;
}

std::optional<std::string_view> windows_name_problem(std::string_view name) {
  if (has_reserved_stem(name)) return "is a device name Windows reserves";
  for (const char ch : name) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for controls in the test
    // below.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' ||
        c == '|')
      return "holds a character Windows does not allow in names";
  }
  return unstorable_name_problem(name);
}

PathResult<void> validate_character_target(const CharacterTarget& target) {
  // Holds pointers to the caller's strings, so nothing is copied; the order here decides which
  // failure is reported first.
  const std::pair<std::string_view, const std::string*> names[] = {
      {"account", &target.accountName},
      {"realm", &target.realmName},
      {"character", &target.characterName},
  };
  auto fail = [](std::string message) {
    return std::unexpected(PathRuleError{std::move(message), PathRuleErrorKind::invalidTarget});
  };
  for (const auto& [kind, name_ptr] : names) {
    const std::string& name = *name_ptr;
    const auto trimmed = text::trim(name);
    if (trimmed.empty()) return fail(fmt::format("A {} name is required.", kind));
    if (trimmed.size() != name.size()) {
      return fail(fmt::format("The {} name has leading or trailing spaces: {}", kind, name));
    }
    const auto parts = windows_path_components(name);
    // A NUL would cut the name short at the system call, naming another folder.
    if (parts.size() != 1 || parts[0].kind != ComponentKind::normal ||
        name.find('\0') != std::string::npos) {
      return fail(fmt::format("The {} name is not a plain folder name: {}", kind, name));
    }
    if (has_reserved_stem(name)) {
      return fail(fmt::format("The {} name is reserved by Windows: {}", kind, name));
    }
    // Found now, not once a restore point was written and the folder cannot be made.
    if (const auto problem = unstorable_name_problem(parts[0].text))
      return fail(
          fmt::format("The {} name {}, so it cannot be a folder name: {}", kind, *problem, name));
  }
  return {};
}

std::string safe_folder_name(std::string_view in) {
  std::string out;
  // Each input byte adds at most one output byte, so the loop does not outgrow this.
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    // U+0080–U+009F are encoded C2 80 – C2 9F.
    if (c == 0xC2 && i + 1 < in.size()) {
      const auto d = static_cast<unsigned char>(in[i + 1]);
      if (d >= 0x80 && d <= 0x9F) {
        out += '_';
        // Skips the second byte, so the pair becomes one '_' and no stray continuation byte is
        // left behind.
        ++i;
        continue;
      }
    }
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        out += '_';
        // Inside the switch this continues the for loop, so the character is not appended a second
        // time below.
        continue;
      default:
        break;
    }
    // Bytes from 0x80 up are copied as they are, which keeps other UTF-8 letters whole.
    out += (c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
  }
  // Trimming follows the replacement, so a leading tab is already '_' and stays. The view points
  // into out, hence the copy on return.
  std::string_view trimmed = text::trim(out);
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
  if (trimmed.empty()) return "unknown";
  return std::string(trimmed);
}

bool path_text_has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// True as soon as one text holds a NUL; an empty list gives false.
bool path_text_has_nul(std::span<const std::string> texts) {
  return std::any_of(texts.begin(), texts.end(),
                     [](const std::string& t) { return path_text_has_nul(t); });
}

bool path_text_has_nul(const std::optional<std::string>& text) {
  // An absent text counts as free of NULs.
  return text && path_text_has_nul(*text);
}

std::expected<void, std::string> validate_game_path(std::string_view game_path) {
  auto invalid = [&] {
    return std::unexpected(
        fmt::format("The selected path is not a valid WoW installation directory: {}", game_path));
  };
  // Must come before the status call, which could otherwise check a shorter path than the one
  // given.
  if (game_path.empty() || path_text_has_nul(game_path)) return invalid();
  // Players keep the game on another drive behind a link or junction, so the
  // link's target is what must be a folder; a dangling link fails.
  const auto st = fs::status(fs::Path(std::string(game_path)), fs::Follow::yes);
  // A failed status leaves nothing to dereference, so !st is tested first; both cases give the
  // same message.
  if (!st || !st->is_directory()) return invalid();
  return {};
}

}  // namespace ondri::path_rules
