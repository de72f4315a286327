/*
 * Builds the AddOn part of an import analysis from a package's entry list and the game folder. A
 * first pass reads the packaged .toc files for versions, a second gives each carried folder its
 * installed state, and a third gives each SavedVariables file a status. The third pass takes the
 * conflicts found earlier as its input, so they must come from the same entries. The remaining
 * functions hand their work on to import_lists.
 */
#include "import_engine/addons.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "import_engine/destination.hpp"
#include "import_engine/import_lists.hpp"
#include "import_engine/internal.hpp"
#include "import_engine/package.hpp"
#include "path_rules/entry_rules.hpp"
#include "support/text/text.hpp"

namespace ondri::import_engine {

namespace {

bool addons_prefix(const std::vector<std::string_view>& parts) {
  return parts.size() >= 3 && text::iequals(parts[0], "Interface") &&
         text::iequals(parts[1], "AddOns");
}

// A leading dot does not start an extension here, so a file named just ".toc" is refused while
// "X.TOC" passes.
bool has_toc_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && text::iequals(name.substr(dot + 1), "toc");
}

}  // namespace

std::optional<std::string> read_toc_metadata(std::string_view text) {
  return import_lists::read_toc_version(text);
}

std::optional<std::string> installed_addon_version(const fs::Path& addon_folder) {
  return import_lists::installed_addon_version(addon_folder);
}

std::vector<RequiredAddon> required_addon_statuses(std::span<const SharedAddonReference> shared,
                                                   const std::string& game_path) {
  return import_lists::required_addon_statuses(shared, game_path);
}

ImportResultOr<ImportAddonLists> check_import_addons(const fs::Path& game,
                                                     const std::string& package_path,
                                                     std::span<const PackageEntry> entries,
                                                     std::span<const ImportConflict> conflicts) {
  std::map<std::string, std::string> versions;  // ASCII-lower-cased folder -> version
  {
    auto archive = PackageArchive::open(fs::Path(package_path));
    if (!archive) return std::unexpected(archive.error());
    std::string toc;
    // For each folder the first .toc in entry order that gives a version wins. One without a
    // version leaves the key free, so a later .toc of that folder can still supply it.
    for (const auto& e : entries) {
      // An oversized .toc is passed over, which leaves the folder without a packaged version
      // instead of failing the call.
      if (e.isDirectory || e.sizeBytes > kMaxPackagedTocBytes) continue;
      const auto parts = detail::plain_components(e.relativePath);
      // Four parts are needed because a .toc lying directly in AddOns has three and belongs to no
      // folder.
      if (parts.size() < 4 || !addons_prefix(parts) || !has_toc_extension(parts.back())) continue;
      std::string key = text::ascii_lower(parts[2]);
      if (versions.contains(key)) continue;
      if (auto r = archive->read_into(e, toc, kMaxPackagedTocBytes); !r)
        return std::unexpected(r.error());
      if (auto v = read_toc_metadata(text::lossy_utf8(toc))) versions.emplace(std::move(key), *v);
    }
  }

  DestinationResolver resolver{game};
  ImportAddonLists out;
  // Spelling is kept exactly, so "Foo" and "foo" give two records, while both find the same
  // version under the lower-cased key "foo".
  std::set<std::string> folders;
  for (const auto& e : entries) {
    const auto parts = detail::plain_components(e.relativePath);
    if (addons_prefix(parts)) folders.emplace(parts[2]);
  }
  for (const auto& folder : folders) {
    ImportAddonEntry a;
    a.name = folder;
    a.path = "Interface/AddOns/" + folder;
    const std::string_view parts[] = {"Interface", "AddOns", folder};
    const fs::Path installed = resolver.resolve(parts);
    auto st = fs::status(installed, fs::Follow::yes);
    if (st && st->is_directory()) {
      a.status = ImportAddonStatus::installed;
      a.localVersion = installed_addon_version(installed);
    } else {
      a.status = ImportAddonStatus::missing;
    }
    if (auto it = versions.find(text::ascii_lower(folder)); it != versions.end())
      a.packageVersion = it->second;
    out.addons.push_back(std::move(a));
  }
  path_rules::sort_by_name_order(
      out.addons, [](const ImportAddonEntry& a) -> std::string_view { return a.name; });

  std::set<std::string> conflict_paths;
  for (const auto& c : conflicts) conflict_paths.insert(c.path);
  for (const auto& e : entries) {
    if (e.isDirectory || !path_rules::is_wtf_path(e.relativePath) ||
        !path_rules::has_saved_variables_component(e.relativePath))
      continue;
    ImportSavedVariablesEntry s;
    s.path = path_to_slash_string(e.relativePath);
    const auto parts = detail::plain_components(e.relativePath);
    s.fileName =
        !parts.empty() && text::is_valid_utf8(parts.back()) ? std::string(parts.back()) : s.path;
    s.sizeBytes = e.sizeBytes;
    // The conflict list has to be asked first: the file check below compares no bytes, and would
    // call a differing file unchanged.
    if (conflict_paths.contains(s.path)) {
      s.status = ImportFileStatus::conflict;
    } else {
      auto st = fs::status(resolver.resolve(parts), fs::Follow::yes);
      // A directory where the file should go counts as a conflict. A file there that is not in the
      // conflict list counts as unchanged.
      s.status = st && st->is_directory() ? ImportFileStatus::conflict
                 : st && st->is_file()    ? ImportFileStatus::unchanged
                                          : ImportFileStatus::new_;
    }
    out.savedVariables.push_back(std::move(s));
  }
  // Names are compared without regard to ASCII case, and the path then separates files of the same
  // name in different folders.
  std::stable_sort(out.savedVariables.begin(), out.savedVariables.end(),
                   [](const ImportSavedVariablesEntry& a, const ImportSavedVariablesEntry& b) {
                     const std::string la = text::ascii_lower(a.fileName);
                     const std::string lb = text::ascii_lower(b.fileName);
                     if (la != lb) return la < lb;
                     return a.path < b.path;
                   });
  return out;
}

}  // namespace ondri::import_engine
