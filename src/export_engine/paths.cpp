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

std::optional<fs::Path> relative_below(const fs::Path& p, const fs::Path& base) {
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

ExportResult<fs::Path> resolve_export_package(const InstallationPath& installation,
                                              const std::string& package_path) {
  if (path_rules::path_text_has_nul(package_path))
    return fail(invalid_archive_error(
        fmt::format("The export package no longer exists: {}", package_path)));
  auto dir = installation_exports_dir(installation);
  if (!dir) return fail(dir.error());
  std::error_code ec;
  fs::Path folder = std::filesystem::canonical(*dir, ec);
  if (ec) return fail(io_error(ec));
  fs::Path package = std::filesystem::canonical(fs::Path(package_path), ec);
  if (ec) return fail(io_error(ec));
  if (!relative_below(package, folder))
    return fail(
        invalid_archive_error("The export package is outside this installation's export folder."));
  return package;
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
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const fs::Path& x, const fs::Path& y) { return x.native() < y.native(); });
}

// Byte by byte, as the folded texts would compare, without making them:
// sorting thousands of SavedVariables paths made two texts per comparison.
bool ascii_folded_less(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(text::ascii_lower(a[i]));
    const auto y = static_cast<unsigned char>(text::ascii_lower(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace ondri::export_engine
