/*
 * Reads one character's AddOns.txt into a list of folders with their enabled state, and builds the
 * text of a new one. Reading validates the names, finds the file, checks that its bytes are UTF-8,
 * parses them and adds the file's modification time; a file that is not found is an empty answer,
 * not an error. Writing goes through two steps: entries are built from the installed and enabled
 * folder names, then formatted as lines. Both directions compare folder names by their ASCII
 * lower-case form and keep the first spelling met.
 */
#include "addon_scanner/enabled_addons.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "path_rules/components.hpp"
#include "support/fs/fs.hpp"
#include "support/text/text.hpp"

namespace ondri::addon_scanner {
namespace {

fs::Path enabled_fixed_child(const fs::Path& dir, std::string_view name) {
  // Without a match the plain joined path is used, so a missing folder surfaces later as a file
  // that is not found.
  return fs::find_child(dir, name, true).value_or(dir / fs::Path(std::string(name)));
}

EnabledAddonsError read_failed(std::string_view detail) {
  return EnabledAddonsError{EnabledAddonsErrorCode::readFailed,
                            "Reading the AddOn list failed: " + std::string(detail)};
}

// The character's AddOns.txt: the exact name first, then the first entry
// named so without ASCII case; only regular files (links followed) count.
std::optional<fs::Path> find_addons_txt(const fs::Path& character_dir) {
  const fs::Path exact = character_dir / "AddOns.txt";
  if (auto st = fs::status(exact, fs::Follow::yes); st && st->is_file()) return exact;
  auto listing = fs::list_dir(character_dir, fs::Follow::yes);
  // A character folder that cannot be listed, for instance because it does not exist, counts as
  // having no AddOns.txt.
  if (!listing) return std::nullopt;
  for (const auto& e : *listing) {
    if (!text::is_valid_utf8(e.name) || !text::iequals(e.name, "addons.txt")) continue;
    // A folder of that name does not end the search; a later entry may still be the file.
    if (e.status.is_file()) return e.path;
  }
  return std::nullopt;
}

}  // namespace

std::vector<EnabledAddon> parse_addons_txt(std::string_view text) {
  std::vector<EnabledAddon> out;
  std::unordered_set<std::string> seen;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line =
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    const bool last = lf == std::string_view::npos;
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // On the last line this steps past the end and stops the loop, also when the line is skipped
    // by a continue below.
    start = last ? text.size() + 1 : lf + 1;
    // Text ending in a line feed leaves an empty rest, which is not a line.
    if (last && line.empty()) break;

    line = text::trim(line);
    // The first colon splits the line: "A: b: enabled" gives folder "A" and state "b: enabled",
    // which counts as disabled.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view folder = text::trim(line.substr(0, colon));
    if (folder.empty()) continue;
    // Claims the folder before its state is looked at, so "Gadget: enabled" followed by "gadget:
    // disabled" stays enabled.
    if (!seen.insert(text::ascii_lower(folder)).second) continue;
    const std::string_view state = text::trim(line.substr(colon + 1));
    out.push_back({std::string(folder), text::iequals(state, "enabled")});
  }
  return out;
}

std::unordered_set<std::string> lowercase_name_set(const std::vector<std::string>& names) {
  std::unordered_set<std::string> out;
  for (const auto& n : names) {
    const std::string_view t = text::trim(n);
    if (!t.empty()) out.insert(text::ascii_lower(t));
  }
  return out;
}

std::vector<EnabledAddon> addons_txt_entries(const std::vector<std::string>& installed_folders,
                                             const std::vector<std::string>& enabled_folders) {
  const auto enable = lowercase_name_set(enabled_folders);
  std::unordered_set<std::string> met;
  std::vector<EnabledAddon> out;
  for (const auto& name : installed_folders) {
    const std::string_view folder = text::trim(name);
    if (folder.empty()) continue;
    // Must be folded the same way as in lowercase_name_set, because this key is also looked up in
    // that set.
    std::string key = text::ascii_lower(folder);
    if (!met.insert(key).second) continue;
    out.push_back({std::string(folder), enable.contains(key)});
  }
  return out;
}

std::string format_addons_txt(const std::vector<EnabledAddon>& entries) {
  std::string out;
  for (const auto& e : entries) {
    out += e.folder;
    out += e.enabled ? ": enabled\r\n" : ": disabled\r\n";
  }
  return out;
}

Result<std::optional<EnabledAddonList>, EnabledAddonsError> read_enabled_addons(
    const std::string& game_path, const CharacterTarget& character) {
  if (auto valid = path_rules::validate_character_target(character); !valid) {
    return std::unexpected(
        EnabledAddonsError{EnabledAddonsErrorCode::invalidCharacter, valid.error().message});
  }
  if (path_rules::path_text_has_nul(game_path)) {
    return std::unexpected(read_failed(
        fmt::format("The selected path is not a valid WoW installation directory: {}", game_path)));
  }
  // WTF and Account are looked up on disk, but the three character names are joined exactly as
  // given, which is why they are validated first.
  const fs::Path character_dir =
      enabled_fixed_child(enabled_fixed_child(fs::Path(game_path), "WTF"), "Account") /
      fs::Path(character.accountName) / fs::Path(character.realmName) /
      fs::Path(character.characterName);
  const auto file = find_addons_txt(character_dir);
  if (!file) return std::optional<EnabledAddonList>{};

  auto bytes = fs::read_file(*file);
  if (!bytes) {
    // The file can vanish between being found and being read; that is answered like a file that
    // was never there.
    if (bytes.error() == std::errc::no_such_file_or_directory) {
      return std::optional<EnabledAddonList>{};
    }
    return std::unexpected(read_failed(fs::error_text(bytes.error())));
  }
  if (!text::is_valid_utf8(*bytes)) {
    return std::unexpected(read_failed("stream did not contain valid UTF-8"));
  }

  EnabledAddonList list;
  list.folders = parse_addons_txt(*bytes);
  // The time is optional: when it is unavailable or before 1970 the list is returned without it.
  if (auto st = fs::status(*file, fs::Follow::yes);
      st && st->exists() && st->modified_unix && *st->modified_unix >= 0) {
    list.recordedAtUnix = std::to_string(*st->modified_unix);
  }
  return std::optional<EnabledAddonList>(std::move(list));
}

}  // namespace ondri::addon_scanner
