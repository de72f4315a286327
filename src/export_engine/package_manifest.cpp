/*
 * Turns the whole manifest record into JSON text and back. Writing builds one object and leaves
 * the nested records to their own to_json; reading parses the text, then takes each member by name
 * through one RecordReader, with decode errors handed back as reason text. Only form and types are
 * settled here; whether the values suit a package is for the package check.
 */
#include <fmt/format.h>

#include "export_engine/manifest.hpp"
#include "export_engine/package.hpp"
#include "support/json/json.hpp"

namespace ondri::export_engine {

namespace {

// Passed as the decoder for sharedAddons. One bad element fails the whole list, so no partial list
// is returned.
std::vector<SharedAddonReference> read_shared_addons(const json::Value& v) {
  if (!v.is_array())
    throw json::DecodeError(fmt::format("invalid type: {}, expected a sequence", v.describe()));
  std::vector<SharedAddonReference> out;
  out.reserve(v.as_array().size());
  for (const auto& item : v.as_array()) out.push_back(read_shared_addon_reference(item));
  return out;
}

}  // namespace

// The order of these assignments is the order in the text and has to follow ExportManifestKey.
// Empty strings and lists are written too.
std::string write_export_manifest(const ExportManifest& m) {
  json::Json j = json::Json::object();
  j["formatVersion"] = m.formatVersion;
  j["packageKind"] = m.packageKind;
  j["packageName"] = m.packageName;
  j["createdAtUnix"] = m.createdAtUnix;
  j["gameVersionLabel"] = m.gameVersionLabel;
  j["profileName"] = m.profileName;
  j["description"] = m.description;
  j["profileId"] = m.profileId;
  j["screenshots"] = m.screenshots;
  j["banner"] = m.banner;
  j["version"] = m.version;
  j["summary"] = m.summary;
  j["tags"] = m.tags;
  j["changelog"] = m.changelog;
  // Starting from an array makes a record without addons write [] here.
  json::Json addons = json::Json::array();
  for (const auto& a : m.sharedAddons) addons.push_back(to_json(a));
  j["sharedAddons"] = std::move(addons);
  j["enabledAddonFolders"] = m.enabledAddonFolders;
  j["shareProfileKey"] = m.shareProfileKey;
  j["metadata"] = to_json(m.metadata);
  return json::indented(j);
}

std::expected<ExportManifest, std::string> parse_export_manifest(std::string_view text) {
  // Refused before parsing, so the reason names the mark itself.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected("expected value at line 1 column 1 (byte-order mark)");
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  try {
    json::RecordReader r(*value, "ExportManifest", export_manifest_keys());
    ExportManifest m;
    // Required although the record defaults to 1: a manifest without a version fails instead of
    // passing as format 1.
    m.formatVersion = r.required("formatVersion", json::decode_u32);
    m.packageKind = r.required("packageKind", json::decode_string);
    m.packageName = r.required("packageName", json::decode_string);
    m.createdAtUnix = r.required("createdAtUnix", json::decode_u64);
    m.gameVersionLabel = r.required("gameVersionLabel", json::decode_string);
    // From here to shareProfileKey an absent member becomes empty, so a manifest with just the
    // five members above and metadata still reads.
    m.profileName = r.or_default("profileName", std::string(), json::decode_string);
    m.description = r.or_default("description", std::string(), json::decode_string);
    m.profileId = r.or_default("profileId", std::string(), json::decode_string);
    m.screenshots = r.or_default("screenshots", std::vector<std::string>(), json::decode_strings);
    m.banner = r.or_default("banner", std::string(), json::decode_string);
    m.version = r.or_default("version", std::string(), json::decode_string);
    m.summary = r.or_default("summary", std::string(), json::decode_string);
    m.tags = r.or_default("tags", std::vector<std::string>(), json::decode_strings);
    m.changelog = r.or_default("changelog", std::string(), json::decode_string);
    m.sharedAddons =
        r.or_default("sharedAddons", std::vector<SharedAddonReference>(), read_shared_addons);
    m.enabledAddonFolders =
        r.or_default("enabledAddonFolders", std::vector<std::string>(), json::decode_strings);
    m.shareProfileKey = r.or_default("shareProfileKey", std::string(), json::decode_string);
    m.metadata = r.required("metadata", read_export_profile_metadata);
    return m;
  } catch (const json::DecodeError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace ondri::export_engine
