#include "export_engine/manifest.hpp"

#include <algorithm>

namespace ondri::export_engine {
namespace {

const std::vector<std::string_view> kValidationKeys{"requiredRoots", "containsSavedVariables"};
const std::vector<std::string_view> kMetadataKeys{
    "includes", "addonDirectories", "savedVariablesFiles", "savedVariablesBytes",
    "wtfFiles", "wtfDirectories",   "settingsAddonCount",  "validation"};
const std::vector<std::string_view> kSharedAddonKeys{
    "folder", "name", "provider", "projectId", "version", "websiteUrl", "iconUrl"};
const std::vector<std::string_view> kManifestKeys{"formatVersion",
                                                  "packageKind",
                                                  "packageName",
                                                  "createdAtUnix",
                                                  "gameVersionLabel",
                                                  "profileName",
                                                  "description",
                                                  "profileId",
                                                  "screenshots",
                                                  "banner",
                                                  "version",
                                                  "summary",
                                                  "tags",
                                                  "changelog",
                                                  "sharedAddons",
                                                  "enabledAddonFolders",
                                                  "shareProfileKey",
                                                  "metadata"};

std::optional<std::size_t> index_of(const std::vector<std::string_view>& keys,
                                    std::string_view name) {
  auto it = std::find(keys.begin(), keys.end(), name);
  if (it == keys.end()) return std::nullopt;
  return static_cast<std::size_t>(it - keys.begin());
}

}  // namespace

json::Json to_json(const ExportValidationMetadata& v) {
  json::Json j = json::Json::object();
  j["requiredRoots"] = v.requiredRoots;
  j["containsSavedVariables"] = v.containsSavedVariables;
  return j;
}

json::Json to_json(const ExportProfileMetadata& m) {
  json::Json j = json::Json::object();
  j["includes"] = m.includes;
  j["addonDirectories"] = m.addonDirectories;
  j["savedVariablesFiles"] = m.savedVariablesFiles;
  j["savedVariablesBytes"] = m.savedVariablesBytes;
  j["wtfFiles"] = m.wtfFiles;
  j["wtfDirectories"] = m.wtfDirectories;
  j["settingsAddonCount"] = m.settingsAddonCount;
  j["validation"] = to_json(m.validation);
  return j;
}

json::Json to_json(const SharedAddonReference& r) {
  json::Json j = json::Json::object();
  j["folder"] = r.folder;
  j["name"] = r.name;
  j["provider"] = r.provider;
  j["projectId"] = r.projectId;
  j["version"] = r.version;
  j["websiteUrl"] = r.websiteUrl;
  j["iconUrl"] = r.iconUrl;
  return j;
}

ExportValidationMetadata read_export_validation_metadata(const json::Value& v) {
  json::RecordReader r(v, "ExportValidationMetadata", kValidationKeys);
  ExportValidationMetadata out;
  out.requiredRoots = r.required("requiredRoots", json::decode_strings);
  out.containsSavedVariables = r.required("containsSavedVariables", json::decode_bool);
  return out;
}

ExportProfileMetadata read_export_profile_metadata(const json::Value& v) {
  json::RecordReader r(v, "ExportProfileMetadata", kMetadataKeys);
  ExportProfileMetadata out;
  out.includes = r.required("includes", json::decode_strings);
  out.addonDirectories = r.required("addonDirectories", json::decode_u64);
  out.savedVariablesFiles = r.required("savedVariablesFiles", json::decode_u64);
  out.savedVariablesBytes = r.required("savedVariablesBytes", json::decode_u64);
  out.wtfFiles = r.required("wtfFiles", json::decode_u64);
  out.wtfDirectories = r.required("wtfDirectories", json::decode_u64);
  out.settingsAddonCount = r.or_default("settingsAddonCount", std::uint64_t{0}, json::decode_u64);
  out.validation = r.required("validation", read_export_validation_metadata);
  return out;
}

SharedAddonReference read_shared_addon_reference(const json::Value& v) {
  json::RecordReader r(v, "SharedAddonReference", kSharedAddonKeys);
  SharedAddonReference out;
  out.folder = r.required("folder", json::decode_string);
  out.name = r.required("name", json::decode_string);
  out.provider = r.required("provider", json::decode_string);
  out.projectId = r.required("projectId", json::decode_string);
  out.version = r.required("version", json::decode_string);
  out.websiteUrl = r.or_default("websiteUrl", std::string(), json::decode_string);
  out.iconUrl = r.or_default("iconUrl", std::string(), json::decode_string);
  return out;
}

const std::vector<std::string_view>& export_manifest_keys() { return kManifestKeys; }

std::optional<ExportManifestKey> export_manifest_key(std::string_view name) {
  auto i = index_of(kManifestKeys, name);
  if (!i) return std::nullopt;
  return static_cast<ExportManifestKey>(*i);
}

std::optional<std::size_t> export_profile_metadata_key(std::string_view name) {
  return index_of(kMetadataKeys, name);
}

std::optional<std::size_t> shared_addon_reference_key(std::string_view name) {
  return index_of(kSharedAddonKeys, name);
}

bool find_interface_addons_entry(const std::vector<std::string>& entries) {
  return std::find(entries.begin(), entries.end(), "Interface/AddOns") != entries.end();
}

}  // namespace ondri::export_engine
