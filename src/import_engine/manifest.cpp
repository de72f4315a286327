/*
 * Turns manifest text into a record, then checks that record against the entries of its package.
 * Reading reports trouble as a plain string, while the check returns a coded import error for the
 * first rule that fails. The statistics are counted again from the entry paths, which are split
 * into components and compared without regard to ASCII case. A package that requires a target
 * character passes the identity and root checks only.
 */
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "export_engine/manifest.hpp"
#include "export_engine/package.hpp"
#include "import_engine/internal.hpp"
#include "import_engine/package.hpp"
#include "support/json/json.hpp"
#include "support/json/record_fields.hpp"
#include "support/text/text.hpp"

namespace ondri::import_engine {

using detail::fail;

namespace {

using json::decode;
using json::Value;

// Hands the value to the export engine's reader, so the import has no second set of rules for this
// shape.
void decode(const Value& v, std::vector<SharedAddonReference>& out) {
  out = export_engine::read_shared_addon_references(v);
}

void decode(const Value& v, ExportProfileMetadata& out) {
  out = export_engine::read_export_profile_metadata(v);
}

// What the import reads of a manifest; its array form takes the members in
// this order.
ONDRI_MEMBER_DEFAULTS();
// These three members may be absent and are then empty. Absent is not the same as null: a null
// shareProfileKey is still refused.
ONDRI_DEFAULT_WHEN_ABSENT(ImportManifest, shareProfileKey);
ONDRI_DEFAULT_WHEN_ABSENT(ImportManifest, sharedAddons);
ONDRI_DEFAULT_WHEN_ABSENT(ImportManifest, enabledAddonFolders);
// A listed member without a default above must be present, so a manifest lacking createdAtUnix
// fails to decode.
ONDRI_RECORD_FIELDS(ManifestFields, ImportManifest, formatVersion, packageKind, packageName,
                    createdAtUnix, gameVersionLabel, shareProfileKey, sharedAddons,
                    enabledAddonFolders, metadata);

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_addons_entry(const std::vector<std::string_view>& parts) {
  return parts.size() >= 2 && text::iequals(parts[0], "Interface") &&
         text::iequals(parts[1], "AddOns");
}

bool is_wtf_entry(const std::vector<std::string_view>& parts) {
  return !parts.empty() && text::iequals(parts[0], "WTF");
}

// The name may stand at any depth but must be a whole component.
bool has_saved_variables(const std::vector<std::string_view>& parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [](std::string_view p) { return text::iequals(p, "SavedVariables"); });
}

}  // namespace

std::expected<ImportManifest, std::string> read_import_manifest(std::string_view text) {
  // nlohmann would skip a byte-order mark; the manifest is written without one.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected("expected value at line 1 column 1 (byte-order mark)");
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  // Decoding signals a wrong or missing member by throwing; it is caught here so that callers see
  // one kind of failure, the returned string.
  try {
    return ManifestFields::from(*value, "ImportManifest");
  } catch (const json::DecodeError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Counts distinct third components below Interface/AddOns, in lower case, so Foo and foo are one.
// Entries of files and directories count alike: a file lying directly in AddOns adds its own name.
std::uint64_t count_addon_directories(std::span<const PackageEntry> entries) {
  std::set<std::string> keys;
  for (const auto& e : entries) {
    const auto parts = detail::plain_components(e.relativePath);
    if (parts.size() >= 3 && is_addons_entry(parts)) keys.insert(text::ascii_lower(parts[2]));
  }
  return keys.size();
}

// Counts the distinct folders below WTF, including those that only a file's path implies; WTF
// itself is left out. The file WTF/Account/A/SavedVariables/x.lua gives wtf/account, wtf/account/a
// and wtf/account/a/savedvariables, so 3.
std::uint64_t count_wtf_directories(std::span<const PackageEntry> entries) {
  std::set<std::string> keys;
  for (const auto& e : entries) {
    auto parts = detail::plain_components(e.relativePath);
    if (!is_wtf_entry(parts)) continue;
    if (!e.isDirectory) parts.pop_back();
    // A file entry named just WTF has no component left after its own name is dropped, hence the
    // test for empty.
    std::string key = text::ascii_lower(parts.empty() ? std::string_view() : parts[0]);
    for (std::size_t n = 2; n <= parts.size(); ++n) {
      key += '/';
      key += text::ascii_lower(parts[n - 1]);
      keys.insert(key);
    }
  }
  return keys.size();
}

// The version is tested first, so a manifest of another format gets the version message even if
// its other fields differ too. The strings in the manifest's lists must match in exact case,
// unlike the entry paths.
ImportResultOr<void> validate_import_manifest(const ImportManifest& manifest,
                                              std::span<const PackageEntry> entries,
                                              bool requires_target_character) {
  if (manifest.formatVersion != 1)
    return fail(
        error_of(ImportEngineErrorCode::unsupportedPackage,
                 fmt::format("Unsupported profile format version: {}", manifest.formatVersion)));
  if (manifest.packageKind != "ondri-profile" ||
      !export_engine::is_package_file_name(manifest.packageName))
    return fail(error_of(ImportEngineErrorCode::unsupportedPackage,
                         "The selected archive is not a Ondri profile package."));
  const auto& meta = manifest.metadata;
  if (!contains(meta.includes, "Interface/AddOns") || !contains(meta.includes, "WTF"))
    return fail(invalid_package_error("Manifest must include Interface/AddOns and WTF."));
  if (!contains(meta.validation.requiredRoots, "Interface") ||
      !contains(meta.validation.requiredRoots, "WTF"))
    return fail(invalid_package_error("Manifest validation roots must include Interface and WTF."));
  // From here on the entries are read; such a package is accepted without comparing its contents
  // or statistics.
  if (requires_target_character) return {};

  bool has_addons = false;
  bool has_wtf = false;
  std::uint64_t wtf_files = 0;
  std::uint64_t saved_variables_files = 0;
  std::uint64_t saved_variables_bytes = 0;
  for (const auto& e : entries) {
    const auto parts = detail::plain_components(e.relativePath);
    // A directory entry is enough to count as content, so empty AddOns and WTF folders satisfy the
    // test below.
    has_addons = has_addons || is_addons_entry(parts);
    if (!is_wtf_entry(parts)) continue;
    has_wtf = true;
    if (e.isDirectory) continue;
    ++wtf_files;
    if (has_saved_variables(parts)) {
      ++saved_variables_files;
      saved_variables_bytes += e.sizeBytes;
    }
  }
  if (!has_addons || !has_wtf)
    return fail(invalid_package_error("Package must contain Interface/AddOns and WTF content."));
  // Each figure must match exactly, and the flag must agree with the number of SavedVariables
  // files; an empty SavedVariables folder does not set it.
  if (meta.addonDirectories != count_addon_directories(entries) || meta.wtfFiles != wtf_files ||
      meta.wtfDirectories != count_wtf_directories(entries) ||
      meta.savedVariablesFiles != saved_variables_files ||
      meta.savedVariablesBytes != saved_variables_bytes ||
      meta.validation.containsSavedVariables != (saved_variables_files > 0))
    return fail(invalid_package_error("Manifest statistics do not match package contents."));
  return {};
}

}  // namespace ondri::import_engine
