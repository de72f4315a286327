#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "addon_settings/classification.hpp"
#include "export_engine/internal.hpp"
#include "path_rules/components.hpp"
#include "path_rules/entry_paths.hpp"
#include "support/text/text.hpp"
#include "support/zip/zip.hpp"

namespace ondri::export_engine {

namespace {

std::vector<std::string> normal_texts(const fs::Path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    const std::string& s = c.native();
    if (s.empty() || s == "/" || s == "." || s == "..") continue;
    out.push_back(text::lossy_utf8(s));
  }
  return out;
}

// Canonical paths of files, each folder resolved once for all the files in
// it (resolving every file's path whole, one look-up per component, cost
// more than reading the files).
class CanonicalPaths {
 public:
  // `game` is known to resolve to `canonical_game`: the folders below it
  // are resolved from it one look each.
  CanonicalPaths(const fs::Path& game, const fs::Path& canonical_game) {
    folders_.emplace(game.native(), canonical_game);
  }

  struct Resolved {
    fs::Path path;
    bool is_file = false;                     // links followed
    std::optional<std::uint64_t> plain_size;  // of a file that is no link
  };

  // The canonical path of `full` and whether it is a file; the file
  // system's error when it cannot be resolved.
  std::expected<Resolved, std::error_code> of(const fs::Path& full) {
    const fs::Path name = full.filename();
    if (name.empty() || name == "." || name == "..") return whole(full);
    const fs::Path parent = full.parent_path();
    auto resolved = folder(parent);
    if (!resolved) return std::unexpected(resolved.error());
    const fs::Path& real_parent = **resolved;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0)
      return std::unexpected(std::error_code(errno, std::generic_category()));
    if (S_ISLNK(st.st_mode)) return whole(full);
    if (!S_ISREG(st.st_mode)) return Resolved{real_parent / name, false, std::nullopt};
    return Resolved{real_parent / name, true, static_cast<std::uint64_t>(st.st_size)};
  }

 private:
  // A folder's canonical path: its parent's and its name when it is a
  // folder of its own (no link); anything else, an error included, is
  // resolved whole, as it always was.
  std::expected<const fs::Path*, std::error_code> folder(const fs::Path& dir) {
    if (auto it = folders_.find(dir.native()); it != folders_.end()) return &it->second;
    std::optional<fs::Path> real;
    const fs::Path name = dir.filename();
    const fs::Path up = dir.parent_path();
    if (!name.empty() && name != "." && name != ".." && up != dir) {
      struct stat st {};
      if (auto parent = folder(up); parent && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        real = **parent / name;
    }
    if (!real) {
      auto whole = fs::canonical(dir);
      if (!whole) return std::unexpected(whole.error());
      real = std::move(*whole);
    }
    return &folders_.emplace(dir.native(), std::move(*real)).first->second;
  }

  static std::expected<Resolved, std::error_code> whole(const fs::Path& full) {
    auto canonical = fs::canonical(full);
    if (!canonical) return std::unexpected(canonical.error());
    auto st = fs::status(*canonical, fs::Follow::yes);
    const bool is_file = st && st->is_file();
    return Resolved{std::move(*canonical), is_file, std::nullopt};
  }

  std::unordered_map<std::string, fs::Path> folders_;
};

}  // namespace

namespace {

// One selected path as read and resolved.
struct SelectedFile {
  std::optional<ExportEngineError> unusable;  // not a SavedVariables path
  std::string key;                            // without ASCII case, for repeats
  fs::Path full;
  std::string text;       // the path's text, for the order
  std::error_code error;  // it could not be resolved
  bool invalid = false;   // outside the game folder, or not a file
};

SelectedFile read_selected_file(const std::string& text_path, const fs::Path& game,
                                const fs::Path& canonical_game, CanonicalPaths& canonical_paths,
                                zip::DeflateAhead* ahead) {
  SelectedFile out;
  // The path below the game folder as text, its components joined by '/'
  // (what joining them as paths one by one made), looked at part by part.
  std::string rel;
  std::vector<std::string_view> parts;
  bool saved_variables = false;
  for (const auto& c : path_rules::windows_path_components(text_path)) {
    if (c.kind == path_rules::ComponentKind::current) continue;
    if (c.kind != path_rules::ComponentKind::normal) {
      out.unusable =
          export_failed_error(fmt::format("Invalid SavedVariables selection path: {}", text_path));
      return out;
    }
    if (!rel.empty()) rel += '/';
    rel += c.text;
    parts.push_back(c.text);
    saved_variables =
        saved_variables || (text::is_valid_utf8(c.text) && text::iequals(c.text, "SavedVariables"));
  }
  if (parts.empty() || !text::is_valid_utf8(parts[0]) || !text::iequals(parts[0], "WTF") ||
      !saved_variables) {
    out.unusable = export_failed_error(
        fmt::format("Selected path is not a SavedVariables file: {}", text_path));
    return out;
  }
  for (const auto& part : parts) {
    if (!out.key.empty()) out.key += '/';
    out.key += text::ascii_lower(text::lossy_utf8(part));
  }
  out.full = game / fs::Path(std::move(rel));
  out.text = path_text(out.full);
  auto canonical = canonical_paths.of(out.full);
  if (!canonical)
    out.error = canonical.error();
  else if (!relative_below(canonical->path, canonical_game) || !canonical->is_file)
    out.invalid = true;
  else if (ahead && canonical->plain_size)
    ahead->add(out.full.native(), *canonical->plain_size);
  return out;
}

// Every selected path read and resolved, spread over a few threads when
// there are many (each resolving its own folders): one after the other they
// came to more than the walk of the settings folders beside them. A
// thread stops at a path that is not a SavedVariables one: nothing after it
// is used.
std::vector<SelectedFile> read_selected_files(const std::vector<std::string>& selected,
                                              const fs::Path& game, const fs::Path& canonical_game,
                                              zip::DeflateAhead* ahead) {
  std::vector<SelectedFile> out(selected.size());
  in_runs(selected.size(), 64, 4, [&](std::size_t from, std::size_t to) {
    CanonicalPaths canonical_paths(game, canonical_game);
    for (std::size_t i = from; i < to; ++i) {
      out[i] = read_selected_file(selected[i], game, canonical_game, canonical_paths, ahead);
      if (out[i].unusable) return;
    }
  });
  return out;
}

}  // namespace

ExportResult<std::vector<fs::Path>> validate_saved_variables_selection(
    const fs::Path& game, const std::vector<std::string>& selected, zip::DeflateAhead* ahead) {
  const auto real_game = fs::canonical(game);
  if (!real_game) return fail(io_error(real_game.error()));
  auto files = read_selected_files(selected, game, *real_game, ahead);
  // The first fault in the selection's order is the answer; a repeat of a
  // path (without ASCII case) is passed over before it is resolved.
  std::unordered_set<std::string> seen;
  seen.reserve(files.size());
  std::vector<std::size_t> taken;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SelectedFile& f = files[i];
    if (f.unusable) return fail(*f.unusable);
    if (!seen.insert(f.key).second) continue;
    if (f.error) return fail(io_error(f.error));
    if (f.invalid)
      return fail(export_failed_error(
          fmt::format("Selected SavedVariables file is invalid: {}", path_text(f.full))));
    taken.push_back(i);
  }
  std::stable_sort(taken.begin(), taken.end(), [&](std::size_t a, std::size_t b) {
    return ascii_folded_less(files[a].text, files[b].text);
  });
  std::vector<fs::Path> sorted;
  sorted.reserve(taken.size());
  for (const std::size_t i : taken) sorted.push_back(std::move(files[i].full));
  return sorted;
}

ExportResult<void> check_selection_path_texts(const ExportSelection& s) {
  using path_rules::path_text_has_nul;
  for (const auto& p : s.savedVariablePaths)
    if (path_text_has_nul(p))
      return fail(export_failed_error(fmt::format("Invalid SavedVariables selection path: {}", p)));
  for (const auto& p : s.screenshotPaths)
    if (path_text_has_nul(p)) return fail(export_failed_error(fmt::format("Not a file: {}", p)));
  if (path_text_has_nul(s.bannerPath))
    return fail(export_failed_error(fmt::format("Not a file: {}", *s.bannerPath)));
  if (path_text_has_nul(s.carryPicturesFrom))
    return fail(invalid_archive_error(
        fmt::format("The export package no longer exists: {}", *s.carryPicturesFrom)));
  if (s.scope) {
    const std::array<std::pair<std::string_view, const std::optional<std::string>*>, 3> names{
        {{"account", &s.scope->accountName},
         {"realm", &s.scope->realmName},
         {"character", &s.scope->characterName}}};
    for (const auto& [label, value] : names)
      if (path_text_has_nul(*value))
        return fail(
            export_failed_error(fmt::format("Invalid export {} selection: {}", label, **value)));
  }
  return {};
}

ExportResult<void> validate_export_selection(const fs::Path& game, const ExportSelection& s) {
  if (auto r = check_selection_path_texts(s); !r) return r;
  if (s.addonDirectories.empty() && s.savedVariablePaths.empty() && !s.includeSettings)
    return fail(
        export_failed_error("Select at least one AddOn, SavedVariables file, or settings scope."));
  const std::size_t name_chars = char_count(text::trim(s.profileName));
  if (name_chars < 1 || name_chars > 80)
    return fail(export_failed_error("Profile name must contain between 1 and 80 characters."));
  if (char_count(s.description) > 600)
    return fail(export_failed_error("Profile description cannot exceed 600 characters."));
  if (auto r = validate_saved_variables_selection(game, s.savedVariablePaths); !r)
    return fail(r.error());
  if (s.scope) {
    const auto& sc = *s.scope;
    if (!sc.accountName && (sc.realmName || sc.characterName))
      return fail(
          export_failed_error("An export realm or character requires an account selection."));
    if (sc.accountName && !sc.realmName && sc.characterName)
      return fail(export_failed_error("An export character requires a realm selection."));
    fs::Path wtf = wtf_folder(game);
    fs::Path folder = fs::find_child(wtf, "Account", true).value_or(wtf / "Account");
    const std::array<std::pair<std::string_view, const std::optional<std::string>*>, 3> names{
        {{"account", &sc.accountName}, {"realm", &sc.realmName}, {"character", &sc.characterName}}};
    for (const auto& [label, value] : names) {
      if (!*value) continue;
      auto parts = path_rules::windows_path_components(**value);
      if (parts.size() != 1 || parts[0].kind != path_rules::ComponentKind::normal ||
          parts[0].text != **value)
        return fail(
            export_failed_error(fmt::format("Invalid export {} selection: {}", label, **value)));
      folder /= fs::Path(**value);
      auto st = fs::status(folder, fs::Follow::no);
      if (!st || !st->is_directory())
        return fail(export_failed_error(
            fmt::format("Selected export {} folder does not exist: {}", label, path_text(folder))));
    }
  }
  return {};
}

bool path_in_export_scope(const fs::Path& path, const fs::Path& wtf,
                          const std::optional<ExportScope>& scope) {
  if (!scope || !scope->accountName) return true;
  auto rel = relative_below(path, wtf);
  if (!rel) return false;
  const auto c = normal_texts(*rel);
  if (c.empty() || !text::iequals(c[0], "Account")) return true;
  if (c.size() < 2 || !text::iequals(c[1], *scope->accountName)) return false;
  if (!scope->realmName || c.size() < 4) return true;
  if (!text::iequals(c[2], *scope->realmName)) return false;
  if (!scope->characterName || c.size() == 4) return true;
  return text::iequals(c[3], *scope->characterName);
}

bool path_in_shared_character(const fs::Path& path, const fs::Path& game,
                              const std::optional<CharacterTarget>& character) {
  if (!character) return true;
  auto rel = relative_below(path, game);
  if (!rel) return false;
  return path_rules::classify_character_wtf_path(slash_text(*rel), *character).has_value();
}

bool settings_file_taken(const fs::Path& path, const fs::Path& game, const fs::Path& wtf,
                         const ExportSelection& s) {
  if (path_has_saved_variables(path)) return false;
  if (!path_in_export_scope(path, wtf, s.scope)) return false;
  const std::string name = path.filename().native();
  if (name.empty() || !text::is_valid_utf8(name)) return false;
  if (addon_settings::is_backup_or_old_file(name) || addon_settings::is_cache_md5(name))
    return false;
  if (auto cat = addon_settings::classify_wtf_file(name)) {
    if (std::find(s.excludedCategories.begin(), s.excludedCategories.end(), *cat) !=
        s.excludedCategories.end())
      return false;
  }
  return path_in_shared_character(path, game, s.shareFromCharacter);
}

}  // namespace ondri::export_engine
