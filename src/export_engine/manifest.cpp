// The package manifest ("ondri-export-metadata.json") and the records nested
// in it, each described once by its member list: the keys its reader
// accepts, the reader, and the writer that serves the indented manifest and
// the compact command answers alike.
#include "export_engine/manifest.hpp"

#include <algorithm>

#include "export_engine/package.hpp"
#include "support/json/record_fields.hpp"

namespace ondri::export_engine {

namespace {

using json::decode;
using json::to_json;
using json::Value;
// The nested records' writers, declared in the header.
using export_engine::to_json;

ONDRI_MEMBER_DEFAULTS();

// Reading and writing both go through this list, so a member left out of it is neither written nor
// read.
ONDRI_RECORD_FIELDS(ValidationFields, ExportValidationMetadata, requiredRoots,
                    containsSavedVariables);

// Lets the metadata's field list read its nested `validation` member with the same reader that
// outside callers use. The other decode overloads here do this for their own types.
void decode(const Value& v, ExportValidationMetadata& out) {
  out = read_export_validation_metadata(v);
}

// The only member of the metadata given a default here, so a package without this count can still
// be read.
ONDRI_DEFAULT_WHEN_ABSENT(ExportProfileMetadata, settingsAddonCount);
ONDRI_RECORD_FIELDS(MetadataFields, ExportProfileMetadata, includes, addonDirectories,
                    savedVariablesFiles, savedVariablesBytes, wtfFiles, wtfDirectories,
                    settingsAddonCount, validation);

void decode(const Value& v, ExportProfileMetadata& out) { out = read_export_profile_metadata(v); }

// The two addresses of an addon may be missing from its record; the other members are given no
// default.
ONDRI_DEFAULT_WHEN_ABSENT(SharedAddonReference, websiteUrl);
ONDRI_DEFAULT_WHEN_ABSENT(SharedAddonReference, iconUrl);
ONDRI_RECORD_FIELDS(SharedAddonFields, SharedAddonReference, folder, name, provider, projectId,
                    version, websiteUrl, iconUrl);

void decode(const Value& v, std::vector<SharedAddonReference>& out) {
  out = read_shared_addon_references(v);
}

// Keeps the order of the list. An empty list is written as an empty array and not as null, because
// the value starts out as an array.
json::Json to_json(const std::vector<SharedAddonReference>& list) {
  json::Json out = json::Json::array();
  for (const auto& a : list) out.push_back(to_json(a));
  return out;
}

// Every member but the package's identity, its time, its game and its
// metadata may be left out.
ONDRI_DEFAULT_WHEN_ABSENT(ExportManifest, profileName);
ONDRI_DEFAULT_WHEN_ABSENT(ExportManifest, description);
ONDRI_DEFAULT_WHEN_ABSENT(ExportManifest, profileId);
ONDRI_DEFAULT_WHEN_ABSENT(ExportManifest, screenshots);
ONDRI_DEFAULT_WHEN_ABSENT(ExportManifest, banner);
ONDRI_DEFAULT_WHEN_ABSENT(ExportManifest, version);
ONDRI_DEFAULT_WHEN_ABSENT(ExportManifest, summary);
ONDRI_DEFAULT_WHEN_ABSENT(ExportManifest, tags);
ONDRI_DEFAULT_WHEN_ABSENT(ExportManifest, changelog);
ONDRI_DEFAULT_WHEN_ABSENT(ExportManifest, sharedAddons);
ONDRI_DEFAULT_WHEN_ABSENT(ExportManifest, enabledAddonFolders);
ONDRI_DEFAULT_WHEN_ABSENT(ExportManifest, shareProfileKey);
// The order of the names matters as well: export_manifest_key turns a key's position into an
// enumerator. A member added in the middle shifts all that follow, so ExportManifestKey has to
// change with it.
ONDRI_RECORD_FIELDS(ManifestFields, ExportManifest, formatVersion, packageKind, packageName,
                    createdAtUnix, gameVersionLabel, profileName, description, profileId,
                    screenshots, banner, version, summary, tags, changelog, sharedAddons,
                    enabledAddonFolders, shareProfileKey, metadata);

// Matches the whole name exactly, case included, and gives its position counted from 0. An unknown
// name gives nullopt.
std::optional<std::size_t> index_of(const std::vector<std::string_view>& keys,
                                    std::string_view name) {
  auto it = std::find(keys.begin(), keys.end(), name);
  if (it == keys.end()) return std::nullopt;
  return static_cast<std::size_t>(it - keys.begin());
}

}  // namespace

json::Json to_json(const ExportValidationMetadata& v) { return ValidationFields::object(v); }
json::Json to_json(const ExportProfileMetadata& m) { return MetadataFields::object(m); }
json::Json to_json(const SharedAddonReference& r) { return SharedAddonFields::object(r); }

ExportValidationMetadata read_export_validation_metadata(const json::Value& v) {
  return ValidationFields::from(v, "ExportValidationMetadata");
}

ExportProfileMetadata read_export_profile_metadata(const json::Value& v) {
  return MetadataFields::from(v, "ExportProfileMetadata");
}

SharedAddonReference read_shared_addon_reference(const json::Value& v) {
  return SharedAddonFields::from(v, "SharedAddonReference");
}

// Each element goes through the reader for a single reference, so a list and a lone record follow
// the same rules.
std::vector<SharedAddonReference> read_shared_addon_references(const json::Value& v) {
  return json::decode_list<SharedAddonReference>(v, read_shared_addon_reference);
}

std::vector<json::MemberShape> shared_addon_reference_shape() { return SharedAddonFields::shape(); }

std::string write_export_manifest(const ExportManifest& m) {
  return json::indented(ManifestFields::object(m));
}

std::expected<ExportManifest, std::string> parse_export_manifest(std::string_view text) {
  // A leading byte-order mark is refused before the parser sees the text, with a message that
  // names it as the cause.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected("expected value at line 1 column 1 (byte-order mark)");
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  // Bad JSON comes back as a value above, but a missing or mistyped member is thrown as a
  // DecodeError. It is caught here so that callers get both as the error text; other exceptions
  // pass through.
  try {
    return ManifestFields::from(*value, "ExportManifest");
  } catch (const json::DecodeError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

const std::vector<std::string_view>& export_manifest_keys() { return ManifestFields::keys; }

std::optional<ExportManifestKey> export_manifest_key(std::string_view name) {
  auto i = index_of(ManifestFields::keys, name);
  if (!i) return std::nullopt;
  // The position becomes the enumerator's value without a check: `formatVersion` gives 0 and
  // `packageKind` gives 1. The enumerators must therefore stand in the order of ManifestFields.
  return static_cast<ExportManifestKey>(*i);
}

// Gives the bare position, from 0 for `includes` to 7 for `validation`. Since 0 is a match, test
// whether the optional holds a value and not the number in it.
std::optional<std::size_t> export_profile_metadata_key(std::string_view name) {
  return index_of(MetadataFields::keys, name);
}

std::optional<std::size_t> shared_addon_reference_key(std::string_view name) {
  return index_of(SharedAddonFields::keys, name);
}

// Only an entry of exactly this text counts. `Interface/AddOns/Foo`, a trailing slash or another
// case does not match, so a list naming only files below the folder gives false.
bool find_interface_addons_entry(const std::vector<std::string>& entries) {
  return std::find(entries.begin(), entries.end(), "Interface/AddOns") != entries.end();
}

}  // namespace ondri::export_engine
