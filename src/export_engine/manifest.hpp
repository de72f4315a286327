// The records nested in a package manifest ("ondri-export-metadata.json"):
// `metadata` (ExportProfileMetadata with its `validation`) and the elements
// of `sharedAddons`. The same writer serves the indented manifest and the
// compact command answers; the readers serve export validation and import.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "export_engine/records.hpp"
#include "support/json/json.hpp"
#include "support/json/record_fields.hpp"

namespace ondri::export_engine {

json::Json to_json(const ExportValidationMetadata& v);
json::Json to_json(const ExportProfileMetadata& m);
json::Json to_json(const SharedAddonReference& r);

// Readers: exact member names, unknown names skipped, a name given twice,
// null or a wrong type fails, defaults only for settingsAddonCount (0) and
// websiteUrl/iconUrl (""); also accepted as an array of the values in member
// order. Throw json::DecodeError with a reason naming the member.
ExportValidationMetadata read_export_validation_metadata(const json::Value& v);
ExportProfileMetadata read_export_profile_metadata(const json::Value& v);
SharedAddonReference read_shared_addon_reference(const json::Value& v);
// An array of them.
std::vector<SharedAddonReference> read_shared_addon_references(const json::Value& v);
// Its members as the read above takes them, for the argument contract.
std::vector<json::MemberShape> shared_addon_reference_shape();

// Members of the manifest record, in writing order.
enum class ExportManifestKey : std::uint8_t {
  formatVersion,
  packageKind,
  packageName,
  createdAtUnix,
  gameVersionLabel,
  profileName,
  description,
  profileId,
  screenshots,
  banner,
  version,
  summary,
  tags,
  changelog,
  sharedAddons,
  enabledAddonFolders,
  shareProfileKey,
  metadata
};
// The member names, in that order.
const std::vector<std::string_view>& export_manifest_keys();
std::optional<ExportManifestKey> export_manifest_key(std::string_view name);
std::optional<std::size_t> export_profile_metadata_key(std::string_view name);
std::optional<std::size_t> shared_addon_reference_key(std::string_view name);

// True when one entry is exactly "Interface/AddOns".
bool find_interface_addons_entry(const std::vector<std::string>& entries);

}  // namespace ondri::export_engine
