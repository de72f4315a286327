/*
 * Answers what importing a package into an installation would do. It checks the game's folders,
 * validates the package, compares the game flavor, maps the entries onto the target profile,
 * narrows them to a selection if there is one, and then compares them with what is installed. Each
 * step works on the result of the one before, and the first error ends the analysis. The smaller
 * checks at the top are steps of that sequence.
 */
#include <fmt/format.h>

#include <algorithm>

#include "addon_settings/classification.hpp"
#include "import_engine/import_engine.hpp"
#include "import_engine/internal.hpp"
#include "import_engine/run.hpp"
#include "path_rules/components.hpp"
#include "path_rules/entry_rules.hpp"
#include "support/text/text.hpp"

namespace ondri::import_engine {

using detail::fail;

// Looks for Interface, then AddOns inside it, then WTF, and reports the first one absent. AddOns
// is searched for under the path actually found for Interface.
ImportResultOr<void> check_import_folders(const Installation& installation) {
  const fs::Path& game = installation.path();
  auto require = [](const fs::Path& parent, std::string_view name) -> ImportResultOr<fs::Path> {
    if (auto found = fs::find_child(parent, name, true)) return *found;
    return fail(error_of(ImportEngineErrorCode::backupFailed,
                         fmt::format("Automatic backup requires the existing directory: {}",
                                     detail::path_text(parent / fs::Path(std::string(name))))));
  };
  auto interface = require(game, "Interface");
  if (!interface) return std::unexpected(interface.error());
  if (auto addons = require(*interface, "AddOns"); !addons) return std::unexpected(addons.error());
  if (auto wtf = require(game, "WTF"); !wtf) return std::unexpected(wtf.error());
  return {};
}

// Takes the last path piece that is neither empty nor ".", so "/games/_retail_/" and
// "/games/_retail_/." both give "_retail_". The path is handled as text and no link is followed,
// so a link's own name is the label.
std::string installation_label(const std::string& game_path) {
  std::string_view last;
  std::size_t pos = 0;
  // The bound includes size() itself; that last round sees an empty piece, which is ignored, and
  // moves pos past the end.
  while (pos <= game_path.size()) {
    std::size_t end = game_path.find('/', pos);
    if (end == std::string::npos) end = game_path.size();
    const std::string_view piece = std::string_view(game_path).substr(pos, end - pos);
    if (!piece.empty() && piece != ".") last = piece;
    pos = end + 1;
  }
  if (last.empty() || last == ".." || !text::is_valid_utf8(last)) return "unknown";
  return std::string(last);
}

// The installation's label comes from its folder name and is compared without regard to ASCII
// case.
ImportResultOr<void> check_game_flavor(const Installation& installation,
                                       std::string_view package_label) {
  const std::string label = installation_label(installation.text());
  if (!text::iequals(label, package_label))
    return fail(error_of(ImportEngineErrorCode::unsupportedPackage,
                         fmt::format("Profile targets {}, but the selected installation is {}.",
                                     package_label, label)));
  return {};
}

// Lists the categories in the order in which the entries first show them, each once.
// SavedVariables files are left out even if their name would match a category.
std::vector<SettingsCategory> available_import_categories(std::span<const PackageEntry> entries) {
  std::vector<SettingsCategory> out;
  for (const auto& e : entries) {
    if (!path_rules::is_wtf_path(e.relativePath) ||
        path_rules::has_saved_variables_component(e.relativePath))
      continue;
    const auto parts = detail::plain_components(e.relativePath);
    if (parts.empty() || !text::is_valid_utf8(parts.back())) continue;
    const auto category = addon_settings::classify_wtf_file(parts.back());
    if (category && std::find(out.begin(), out.end(), *category) == out.end())
      out.push_back(*category);
  }
  return out;
}

ImportResultOr<ImportAnalysis> analyze_ondri_import(
    const Installation& installation, const std::string& package_path,
    const std::optional<ImportProfileMapping>& profile_mapping,
    const std::optional<CharacterTarget>& target_character,
    const std::optional<ImportSelection>& selection) {
  if (auto r = check_import_folders(installation); !r) return std::unexpected(r.error());
  auto package = validate_import_package(package_path, target_character);
  if (!package) return std::unexpected(package.error());
  if (auto r = check_game_flavor(installation, package->validation.gameVersionLabel); !r)
    return std::unexpected(r.error());
  // Source profiles are collected before the mapping, from the paths as the package has them; the
  // mapping needs them and the result reports them.
  auto sources = collect_source_profiles(package->entries);
  auto mapped =
      apply_profile_mapping(installation.path(), package->entries, profile_mapping, sources);
  if (!mapped) return std::unexpected(mapped.error());

  // With a selection, only what that import writes, compared under the mapping it derives.
  std::vector<PackageEntry> chosen;
  // Without a selection the caller's mapping is used as it is.
  std::optional<ImportProfileMapping> compared_as = profile_mapping;
  if (selection) {
    for (const auto& e : *mapped)
      if (path_rules::import_path_selected(e.relativePath, selection->addons,
                                           selection->savedVariables, selection->settings,
                                           selection->excludedCategories))
        chosen.push_back(e);
    // The mapping and target passed to this call replace those inside the selection, so both ways
    // of giving them cannot disagree.
    ImportSelection as_run = *selection;
    as_run.profileMapping = profile_mapping;
    as_run.targetCharacter = target_character;
    compared_as = effective_profile_mapping(as_run, package->shareProfileKey);
  }
  // A view into one of the two vectors above, which must stay unchanged while it is in use.
  const std::span<const PackageEntry> entries =
      selection ? std::span<const PackageEntry>(chosen) : std::span<const PackageEntry>(*mapped);

  auto notices = adapt_character_identity(package_path, entries, compared_as);
  if (!notices) return std::unexpected(notices.error());
  auto destination =
      check_import_destination(installation.path(), package_path, entries, compared_as);
  if (!destination) return std::unexpected(destination.error());
  // Gets the same entries as the destination check together with its conflicts, because the
  // SavedVariables statuses rely on the two matching. It must run before the conflicts are moved
  // into the result.
  auto lists =
      check_import_addons(installation.path(), package_path, entries, destination->conflicts);
  if (!lists) return std::unexpected(lists.error());

  ImportAnalysis a;
  a.packagePath = package_path;
  a.validation = std::move(package->validation);
  a.conflicts = std::move(destination->conflicts);
  a.identicalFiles = destination->identicalFiles;
  a.newFiles = destination->newFiles;
  a.addons = std::move(lists->addons);
  a.savedVariables = std::move(lists->savedVariables);
  a.sourceProfiles = std::move(sources);
  // Reports the mapping the caller gave, not one derived for the comparison.
  a.profileMapping = profile_mapping;
  a.addonCompatibility = std::move(*notices);
  a.requiredAddons = required_addon_statuses(package->sharedAddons, installation.text());
  a.requiresTargetCharacter = package->requiresTargetCharacter;
  // Uses all mapped entries, not the selected ones, so a category that was switched off is still
  // offered.
  a.availableCategories = available_import_categories(*mapped);
  a.shareProfileKey = package->shareProfileKey;
  return a;
}

}  // namespace ondri::import_engine
