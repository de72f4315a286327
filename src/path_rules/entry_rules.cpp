/*
 * Answers yes or no questions about relative paths, picks which files an import or export takes,
 * and defines the sort orders for file and AddOn lists. The path questions start from
 * `path_component_strings`, which reduces a path to its readable normal parts, and then compare
 * parts by position without ASCII case. Import selection combines those answers with the caller's
 * flags, while export selection works on real paths and hands a shared character's files to
 * `classify_character_wtf_path`. The orders build on `name_order_less` and break ties by raw
 * bytes.
 */
#include "path_rules/entry_rules.hpp"

#include <algorithm>

#include "addon_settings/classification.hpp"
#include "path_rules/components.hpp"
#include "path_rules/entry_paths.hpp"
#include "support/text/text.hpp"

namespace ondri::path_rules {

// Dropped pieces leave no gap, so an index counts kept parts only: "./WTF/a" has "WTF" at 0.
std::vector<std::string> path_component_strings(std::string_view path) {
  std::vector<std::string> out;
  for (const auto& c : windows_path_components(path)) {
    if (c.kind == ComponentKind::normal && text::is_valid_utf8(c.text)) out.emplace_back(c.text);
  }
  return out;
}

bool is_wtf_path(std::string_view path) {
  const auto parts = path_component_strings(path);
  return !parts.empty() && text::iequals(parts[0], "WTF");
}

bool is_addons_path(std::string_view path) {
  const auto parts = path_component_strings(path);
  return parts.size() >= 2 && text::iequals(parts[0], "Interface") &&
         text::iequals(parts[1], "AddOns");
}

bool has_saved_variables_component(std::string_view path) {
  const auto parts = path_component_strings(path);
  return std::any_of(parts.begin(), parts.end(),
                     [](const std::string& p) { return text::iequals(p, "SavedVariables"); });
}

bool is_account_saved_variables_path(std::string_view path, bool character_to_character) {
  if (!character_to_character) return false;
  const auto parts = path_component_strings(path);
  // Five parts means something below the folder: "WTF/Account/ACC/SavedVariables/x.lua" matches,
  // the folder itself with four parts does not.
  return parts.size() >= 5 && text::iequals(parts[0], "WTF") &&
         text::iequals(parts[1], "Account") && !text::iequals(parts[2], "SavedVariables") &&
         text::iequals(parts[3], "SavedVariables");
}

bool import_path_selected(std::string_view path, bool addons, bool saved_variables, bool settings,
                          std::span<const SettingsCategory> excluded) {
  // The first group that matches decides alone. A file below Interface/AddOns follows the `addons`
  // flag even if a folder in it is called "SavedVariables".
  if (is_addons_path(path)) return addons;
  const bool wtf = is_wtf_path(path);
  // Must come before the settings test, so that SavedVariables files stay out when their own flag
  // is off and `settings` is on.
  if (wtf && has_saved_variables_component(path)) return saved_variables;
  if (!wtf || !settings) return false;
  // The last normal part, valid or not: an invalid one is not selected.
  std::optional<std::string_view> last;
  // Walks the raw components because `path_component_strings` would drop an invalid file name, and
  // the folder above it would be judged in its place.
  for (const auto& c : windows_path_components(path)) {
    if (c.kind == ComponentKind::normal) last = c.text;
  }
  if (!last) return false;
  return addon_settings::settings_file_selected(*last, excluded);
}

std::optional<std::string> addon_folder_key(std::string_view path) {
  const auto parts = path_component_strings(path);
  if (parts.size() < 3 || !text::iequals(parts[0], "Interface") ||
      !text::iequals(parts[1], "AddOns")) {
    return std::nullopt;
  }
  // Lower-casing makes "ElvUI" and "elvui" the same key, so a set holds the folder once.
  return text::ascii_lower(parts[2]);
}

bool is_screenshot_entry(std::string_view entry) {
  // Counts every component, not just the normal ones, so "./screenshots/a.png" has three and is
  // refused.
  const auto parts = windows_path_components(entry);
  if (parts.size() != 2 || parts[0].kind != ComponentKind::normal ||
      parts[1].kind != ComponentKind::normal || !text::iequals(parts[0].text, "screenshots")) {
    return false;
  }
  const auto name = parts[1].text;
  const auto dot = name.rfind('.');
  // A dot at 0 is a name like ".png", which has no stem. "shot.PNG" passes, as its extension is
  // lower-cased first.
  if (dot == std::string_view::npos || dot == 0) return false;
  const auto ext = text::ascii_lower(name.substr(dot + 1));
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp";
}

std::vector<std::string> take_screenshot_entries(std::span<const std::string> paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    // Tested before adding, so the list stops at the limit and keeps the earliest matches; entries
    // that are no screenshots do not count.
    if (out.size() == kMaxScreenshots) break;
    if (is_screenshot_entry(p)) out.push_back(p);
  }
  return out;
}

bool export_wtf_file_kept(const fs::Path& path, const fs::Path& game_path,
                          std::span<const SettingsCategory> excluded,
                          const std::optional<CharacterTarget>& share_from) {
  // Only the part below the game folder counts: the game folder's own
  // location may hold any folder name.
  const fs::Path rel = path.lexically_normal().lexically_relative(game_path.lexically_normal());
  // A path outside the game folder gives a relative path that starts with "..", or an empty one
  // when the two cannot be related. All its parts are then tested for SavedVariables, and it can
  // never be kept for a shared character.
  const bool inside = !rel.empty() && *rel.begin() != "..";
  for (const auto& part : inside ? rel : path) {
    if (text::iequals(part.native(), "SavedVariables")) return false;
  }
  const std::string name = path.filename().native();
  if (name.empty() || !addon_settings::settings_file_selected(name, excluded)) return false;
  if (!share_from) return true;
  if (!inside) return false;
  std::string text = rel.generic_string();
  std::replace(text.begin(), text.end(), '\\', '/');
  return classify_character_wtf_path(text, *share_from).has_value();
}

bool name_order_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where `char` is signed.
    // Lower-casing puts "_x" before "Zed", since 'z' is 0x7A and '_' is 0x5F.
    return static_cast<unsigned char>(text::ascii_lower(x)) <
           static_cast<unsigned char>(text::ascii_lower(y));
  });
}

namespace {
// Case counts here, so "Hero" (0x48) comes before "hero" (0x68). Names that are equal in name
// order thus still get a fixed order.
bool bytes_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}
}  // namespace

bool file_order_less(std::string_view file_a, std::string_view character_a, std::string_view file_b,
                     std::string_view character_b) {
  if (name_order_less(file_a, file_b)) return true;
  // If neither name is less, they are equal apart from case, and only then does the character
  // decide. Equal pairs give false both ways, as sorting requires.
  if (name_order_less(file_b, file_a)) return false;
  return bytes_less(character_a, character_b);
}

bool addon_order_less(std::string_view name_a, std::string_view dir_a, std::string_view name_b,
                      std::string_view dir_b) {
  if (name_order_less(name_a, name_b)) return true;
  if (name_order_less(name_b, name_a)) return false;
  // Two AddOns with the same displayed name are ordered by their folder.
  return bytes_less(dir_a, dir_b);
}

}  // namespace ondri::path_rules
