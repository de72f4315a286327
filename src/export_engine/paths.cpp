// Paths as the export engine sees them: their text, the game's fixed folders
// found without case, the per-installation exports folder and the packages in
// it, and the tests and orderings of paths below the game folder.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "export_engine/internal.hpp"
#include "export_engine/package.hpp"
#include "path_rules/components.hpp"
#include "path_rules/storage.hpp"
#include "support/text/text.hpp"

namespace ondri::export_engine {

std::string path_text(const fs::Path& p) { return text::lossy_utf8(p.native()); }
std::string slash_text(const fs::Path& p) {
  std::string s = path_text(p);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

fs::Path wtf_folder(const fs::Path& game) {
  if (auto p = fs::find_child(game, "WTF", true)) return *p;
  return game / "WTF";
}

fs::Path addons_folder(const fs::Path& game) {
  const std::array<std::string_view, 2> parts{"Interface", "AddOns"};
  if (auto p = fs::find_path(game, parts, true)) return *p;
  return game / "Interface" / "AddOns";
}

ExportResult<void> require_export_directory(const fs::Path& dir) {
  auto st = fs::status(dir, fs::Follow::no);
  if (!st || !st->is_directory()) return fail(missing_directory_error(dir));
  return {};
}

ExportResult<fs::Path> installation_exports_dir(const InstallationPath& installation) {
  auto dir = path_rules::installation_storage_dir(installation, path_rules::StorageKind::exports);
  if (!dir) return fail(export_failed_error(dir.error()));
  return *dir;
}

bool plain_text(std::string_view s) {
  if (s.empty() || s.back() == '/') return false;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i] == '/' && s[i - 1] == '/') return false;
  return true;
}

bool plain_component_less(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const std::size_t i = static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
      a.begin());
  if (i == n) return a.size() < b.size();
  if (a[i] == '/') return true;
  if (b[i] == '/') return false;
  return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
}

std::optional<fs::Path> relative_below(const fs::Path& p, const fs::Path& base) {
  // The walk's paths are their folder's text and a name: the text's prefix
  // tells what the component walk would, without a path made per component.
  const std::string& pt = p.native();
  const std::string& bt = base.native();
  if (plain_text(bt) && plain_text(pt) && pt.starts_with(bt)) {
    if (pt.size() == bt.size()) return fs::Path();
    if (pt[bt.size()] == '/') return fs::Path(pt.substr(bt.size() + 1));
  }
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi) {
    if (bi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *bi) return std::nullopt;
    ++pi;
  }
  fs::Path rel;
  for (; pi != p.end(); ++pi)
    if (!pi->empty()) rel /= *pi;
  return rel;
}

std::optional<std::string> relative_slash_text(const fs::Path& p, const fs::Path& base) {
  const std::string& pt = p.native();
  const std::string& bt = base.native();
  std::string out;
  if (plain_text(bt) && plain_text(pt) && pt.starts_with(bt) &&
      (pt.size() == bt.size() || pt[bt.size()] == '/')) {
    out = text::lossy_utf8(std::string_view(pt).substr(std::min(pt.size(), bt.size() + 1)));
  } else {
    auto rel = relative_below(p, base);
    if (!rel) return std::nullopt;
    out = path_text(*rel);
  }
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

ExportResult<fs::Path> resolve_export_package(const InstallationPath& installation,
                                              const std::string& package_path) {
  if (path_rules::path_text_has_nul(package_path))
    return fail(invalid_archive_error(
        fmt::format("The export package no longer exists: {}", package_path)));
  auto dir = installation_exports_dir(installation);
  if (!dir) return fail(dir.error());
  const auto folder = fs::canonical(*dir);
  if (!folder) return fail(io_error(folder.error()));
  auto package = fs::canonical(fs::Path(package_path));
  if (!package) return fail(io_error(package.error()));
  if (!relative_below(*package, *folder))
    return fail(
        invalid_archive_error("The export package is outside this installation's export folder."));
  return std::move(*package);
}

bool path_starts_with_wtf(std::string_view path) {
  auto parts = path_rules::windows_path_components(path);
  return !parts.empty() && parts[0].kind == path_rules::ComponentKind::normal &&
         text::iequals(parts[0].text, "WTF");
}

bool path_has_saved_variables(const fs::Path& p) {
  for (const auto& c : p) {
    const std::string& s = c.native();
    if (s.empty() || s == "/" || s == "." || s == "..") continue;
    if (text::is_valid_utf8(s) && text::iequals(s, "SavedVariables")) return true;
  }
  return false;
}

bool is_lua_backup_file(const fs::Path& p) {
  const std::string name = p.filename().native();
  return !name.empty() && text::is_valid_utf8(name) && text::iends_with(name, ".lua.bak");
}

bool component_less(const fs::Path& a, const fs::Path& b) {
  // Plain texts of the same kind (both absolute or both relative) compare as
  // their components do when a separator counts below every byte of a name.
  const std::string& at = a.native();
  const std::string& bt = b.native();
  if (plain_text(at) && plain_text(bt) && (at.front() == '/') == (bt.front() == '/'))
    return plain_component_less(at, bt);
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const fs::Path& x, const fs::Path& y) { return x.native() < y.native(); });
}

// Byte by byte, as the folded texts would compare, without making them:
// sorting thousands of SavedVariables paths made two texts per comparison.
bool ascii_folded_less(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  // The same bytes fold the same: the shared start is passed at once.
  const std::size_t same = static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
      a.begin());
  for (std::size_t i = same; i < n; ++i) {
    const auto x = static_cast<unsigned char>(text::ascii_lower(a[i]));
    const auto y = static_cast<unsigned char>(text::ascii_lower(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace ondri::export_engine
