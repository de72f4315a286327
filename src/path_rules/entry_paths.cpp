/*
 * Translates between package entry names, WTF paths of one character, and the pair of kind and
 * file name that links the two. `classify_character_wtf_path` turns a WTF path into such a pair,
 * `settings_entry_name` writes it as a neutral entry name, `parse_settings_entry_path` reads that
 * name back, and `settings_entry_target_path` places the file under a chosen character. Splitting
 * and refusing of entry text sits in `split_package_entry_path`, which the parsing, classifying
 * and file name checks share. The functions keep no state between calls.
 */
#include "path_rules/entry_paths.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "support/text/text.hpp"

namespace ondri::path_rules {
namespace {

// Gives every failure raised in this file the kind `invalidEntry`. A caller can thus tell it from
// a bad target, whose error `settings_entry_target_path` passes on unchanged.
std::unexpected<PathRuleError> entry_error(std::string message) {
  return std::unexpected(PathRuleError{std::move(message), PathRuleErrorKind::invalidEntry});
}

}  // namespace

PathResult<std::vector<std::string>> split_package_entry_path(std::string_view entry) {
  std::string copy(entry);
  // Only the copy is changed. The messages below quote `entry`, so `a\..\b` is reported with its
  // backslashes.
  std::replace(copy.begin(), copy.end(), '\\', '/');
  // Trimming serves only this blank test. The parts are cut from the untrimmed copy, so " WTF"
  // keeps its leading space.
  if (text::trim(copy).empty()) return entry_error("Empty package entry.");
  // A NUL would cut the name short at the system call, naming another file.
  if (copy.find('\0') != std::string::npos) {
    return entry_error(fmt::format("Unsupported package entry path: {}", entry));
  }
  std::vector<std::string> parts;
  for (const auto& c : windows_path_components(copy)) {
    switch (c.kind) {
      case ComponentKind::current:
        break;
      case ComponentKind::normal:
        parts.emplace_back(c.text);
        break;
      // Prefix, root and ".." are refused, not resolved: "settings/../account/x.lua" fails instead
      // of turning into "account/x.lua".
      default:
        return entry_error(fmt::format("Unsupported package entry path: {}", entry));
    }
  }
  // An entry such as "." gets here: it is not blank, but its one component was skipped.
  if (parts.empty()) return entry_error(fmt::format("Package entry has no usable path: {}", entry));
  return parts;
}

PathResult<std::string> validate_package_file_name(std::string_view name) {
  auto parts = split_package_entry_path(name);
  if (!parts) return std::unexpected(parts.error());
  // The count refuses "sub/x.lua". The comparison refuses what the cut hides: "./x.lua" and
  // "x.lua/" both give the single part "x.lua", which differs from the name passed in.
  if (parts->size() != 1 || (*parts)[0] != name) {
    return entry_error(fmt::format("Package entry is not a plain file name: {}", name));
  }
  if (has_reserved_stem(name)) {
    return entry_error(fmt::format("Package entry uses a name reserved by Windows: {}", name));
  }
  return std::string(name);
}

bool is_settings_entry(std::string_view entry) {
  std::size_t pos = 0;
  // With `<=`, an empty entry or one ending in a separator gets a last pass over an empty piece.
  // `pos` then becomes size + 1 and the loop ends.
  while (pos <= entry.size()) {
    auto end = entry.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = entry.size();
    const auto piece = entry.substr(pos, end - pos);
    // The first real piece decides alone. ".//settings" skips "." and the empty piece and matches,
    // while "../settings/x" stops at ".." and does not.
    if (!piece.empty() && piece != ".") return text::iequals(piece, "settings");
    pos = end + 1;
  }
  return false;
}

// Classifying and parsing both ask this, so an account file accepted from disk is also accepted
// when its entry name is read back.
bool is_account_cache_file(std::string_view file_name) {
  return text::iequals(file_name, "edit-mode-cache-account.txt") ||
         text::iequals(file_name, "bindings-cache.wtf");
}

std::optional<SettingsEntry> classify_character_wtf_path(std::string_view path,
                                                         const CharacterTarget& target) {
  const auto parts = split_package_entry_path(path);
  if (!parts) return std::nullopt;
  const auto& p = *parts;
  // The size test must come first, as it guards the three index reads after it.
  if (p.size() < 3 || !text::iequals(p[0], "WTF") || !text::iequals(p[1], "Account") ||
      !text::fold_equals(p[2], target.accountName)) {
    return std::nullopt;
  }
  // Reads parts 3 and 4, so it may be called only with at least five parts; the cases for 6 and 7
  // meet that.
  auto is_character = [&] {
    return text::fold_equals(p[3], target.realmName) &&
           text::fold_equals(p[4], target.characterName);
  };
  // The number of parts tells the layouts apart. "WTF/Account/ACC/Realm/Hero/chat-cache.txt" has 6
  // and is a character file; one folder more, "SavedVariables", makes 7. Files in deeper
  // subfolders match no case.
  switch (p.size()) {
    case 4:
      if (is_account_cache_file(p[3])) return SettingsEntry{SettingsFileKind::accountFile, p[3]};
      break;
    case 5:
      if (text::iequals(p[3], "SavedVariables")) {
        return SettingsEntry{SettingsFileKind::accountSavedVariables, p[4]};
      }
      break;
    case 6:
      if (is_character()) return SettingsEntry{SettingsFileKind::characterFile, p[5]};
      break;
    case 7:
      if (is_character() && text::iequals(p[5], "SavedVariables")) {
        return SettingsEntry{SettingsFileKind::characterSavedVariables, p[6]};
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

PathResult<SettingsEntry> parse_settings_entry_path(std::string_view entry) {
  auto parts = split_package_entry_path(entry);
  if (!parts) return std::unexpected(parts.error());
  const auto& p = *parts;
  if (p.size() == 4 && p[0] == "settings" && p[1] == "character" && p[2] == "SavedVariables") {
    return SettingsEntry{SettingsFileKind::characterSavedVariables, p[3]};
  }
  if (p.size() == 3 && p[0] == "settings") {
    // An account file other than the two cache files fails here, matches neither test below, and
    // ends in the error.
    if (p[1] == "account-file" && is_account_cache_file(p[2])) {
      return SettingsEntry{SettingsFileKind::accountFile, p[2]};
    }
    if (p[1] == "character") return SettingsEntry{SettingsFileKind::characterFile, p[2]};
    if (p[1] == "account") return SettingsEntry{SettingsFileKind::accountSavedVariables, p[2]};
  }
  return entry_error(fmt::format("Unsupported package entry: {}", entry));
}

std::string settings_entry_name(SettingsFileKind kind, std::string_view file_name) {
  switch (kind) {
    case SettingsFileKind::accountSavedVariables:
      return fmt::format("settings/account/{}", file_name);
    case SettingsFileKind::characterSavedVariables:
      return fmt::format("settings/character/SavedVariables/{}", file_name);
    case SettingsFileKind::characterFile:
      return fmt::format("settings/character/{}", file_name);
    case SettingsFileKind::accountFile:
      return fmt::format("settings/account-file/{}", file_name);
  }
  // Reached only with a value outside the four kinds. Leaving out a `default` lets the compiler
  // warn when a new kind has no name here.
  return {};
}

PathResult<fs::Path> settings_entry_target_path(SettingsFileKind kind, std::string_view file_name,
                                                const CharacterTarget& target) {
  if (auto ok = validate_character_target(target); !ok) return std::unexpected(ok.error());
  auto file = validate_package_file_name(file_name);
  if (!file) return std::unexpected(file.error());
  // The names are joined as they stand; the target check above is what keeps "/a" or ".." out of
  // the path.
  fs::Path p = fs::Path("WTF") / "Account" / target.accountName;
  switch (kind) {
    case SettingsFileKind::accountSavedVariables:
      p /= "SavedVariables";
      break;
    case SettingsFileKind::characterSavedVariables:
      p = p / target.realmName / target.characterName / "SavedVariables";
      break;
    case SettingsFileKind::characterFile:
      p = p / target.realmName / target.characterName;
      break;
    // Nothing to add: these files lie directly in the account folder.
    case SettingsFileKind::accountFile:
      break;
  }
  return p / *file;
}

}  // namespace ondri::path_rules
