#include "commands/decode.hpp"

#include <fmt/format.h>

#include "export_engine/manifest.hpp"

namespace ondri::commands {

using json::decode_bool;
using json::decode_string;
using json::decode_strings;
using json::DecodeError;
using json::RecordReader;
using json::Value;

namespace {

template <typename E, std::size_t N>
E decode_variant(const Value& v, const std::array<std::string_view, N>& names) {
  std::string s = decode_string(v);
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == s) return static_cast<E>(i);
  }
  std::string expected;
  for (std::size_t i = 0; i < N; ++i) {
    expected += fmt::format("{}`{}`", i == 0 ? "" : (i + 1 == N ? " or " : ", "), names[i]);
  }
  throw DecodeError(fmt::format("unknown variant `{}`, expected {}", s, expected));
}

template <typename T, typename F>
std::vector<T> decode_list(const Value& v, F&& element) {
  if (!v.is_array()) {
    throw DecodeError(fmt::format("invalid type: {}, expected a sequence", v.describe()));
  }
  std::vector<T> out;
  for (const auto& e : v.as_array()) out.push_back(element(e));
  return out;
}

const std::vector<std::string_view> kCharacterTargetKeys{"accountName", "realmName",
                                                         "characterName"};
const std::vector<std::string_view> kExportSelectionKeys{"addonDirectories",
                                                         "enabledAddonFolders",
                                                         "savedVariablePaths",
                                                         "includeSettings",
                                                         "excludedCategories",
                                                         "scope",
                                                         "profileName",
                                                         "description",
                                                         "profileId",
                                                         "screenshotPaths",
                                                         "bannerPath",
                                                         "carryPicturesFrom",
                                                         "version",
                                                         "summary",
                                                         "tags",
                                                         "changelog",
                                                         "shareFromCharacter",
                                                         "sharedAddons",
                                                         "settingsAddonCount"};
const std::vector<std::string_view> kProfileScopeKeys{"accountName", "realmName", "characterName"};
const std::vector<std::string_view> kProfileMappingKeys{"source", "target"};
const std::vector<std::string_view> kImportSelectionKeys{"addons",         "savedVariables",
                                                         "settings",       "excludedCategories",
                                                         "profileMapping", "targetCharacter"};
const std::vector<std::string_view> kCloneRequestKeys{"source", "target", "includeAccountSettings",
                                                      "excludedCategories"};
const std::vector<std::string_view> kUploadRequestKeys{"target", "supabaseUrl", "supabaseAnonKey",
                                                       "accessToken", "objectPath"};
const std::vector<std::string_view> kDownloadRequestKeys{"target",  "url",      "profileName",
                                                         "version", "fileName", "sha256"};
const std::vector<std::string_view> kAvatarUploadKeys{
    "supabaseUrl", "supabaseAnonKey", "accessToken", "objectPath", "contentType", "fileBase64"};
const std::vector<std::string_view> kAvatarDeleteKeys{"supabaseUrl", "supabaseAnonKey",
                                                      "accessToken", "objectPath"};
const std::vector<std::string_view> kDiscordReleaseKeys{
    "name",    "version",       "summary",   "url",  "imageUrl",   "authorName", "authorIconUrl",
    "message", "allowMentions", "gameLabel", "tags", "addonCount", "changelog"};

}  // namespace

SettingsCategory decode_settings_category(const Value& v) {
  return decode_variant<SettingsCategory>(v, kSettingsCategoryNames);
}

std::vector<SettingsCategory> decode_settings_categories(const Value& v) {
  return decode_list<SettingsCategory>(v, decode_settings_category);
}

PackageTarget decode_package_target(const Value& v) {
  return decode_variant<PackageTarget>(v, kPackageTargetNames);
}

CharacterTarget decode_character_target(const Value& v) {
  RecordReader r(v, "CharacterTarget", kCharacterTargetKeys);
  CharacterTarget t;
  t.accountName = r.required("accountName", decode_string);
  t.realmName = r.required("realmName", decode_string);
  t.characterName = r.required("characterName", decode_string);
  return t;
}

ExportScope decode_export_scope(const Value& v) {
  // Unlike the other records, a scope array may not leave names out: each
  // position is a folder depth, so a short array is a malformed scope rather
  // than a wider one.
  if (v.is_array() && v.as_array().size() != kCharacterTargetKeys.size()) {
    throw DecodeError(fmt::format("invalid length {}, expected struct ExportScope with 3 elements",
                                  v.as_array().size()));
  }
  RecordReader r(v, "ExportScope", kCharacterTargetKeys);
  ExportScope s;
  s.accountName = r.optional("accountName", decode_string);
  s.realmName = r.optional("realmName", decode_string);
  s.characterName = r.optional("characterName", decode_string);
  return s;
}

namespace {

// A category of an export selection: its name, or an object whose one member
// is named after it with the value null (the form some serializers give a
// plain enumeration value).
SettingsCategory decode_export_category(const Value& v) {
  if (v.is_object()) {
    const auto& members = v.as_object();
    if (members.size() != 1 || !members.front().second.is_null()) {
      throw DecodeError(
          fmt::format("invalid type: {}, expected a settings category name or a map "
                      "of one name to null",
                      v.describe()));
    }
    return decode_settings_category(Value(members.front().first));
  }
  return decode_settings_category(v);
}

}  // namespace

export_engine::ExportSelection decode_export_selection(const Value& v) {
  RecordReader r(v, "ExportSelection", kExportSelectionKeys);
  export_engine::ExportSelection s;
  using Field = RecordReader::Field;
  auto strings = [](std::vector<std::string>& out) {
    return [&out](const Value& x) { out = decode_strings(x); };
  };
  auto text = [](std::string& out) { return [&out](const Value& x) { out = decode_string(x); }; };
  auto nullable_text = [](std::optional<std::string>& out) {
    return [&out](const Value& x) {
      if (!x.is_null()) out = decode_string(x);
    };
  };
  const Field fields[] = {
      {"addonDirectories", true, strings(s.addonDirectories)},
      {"enabledAddonFolders", false, strings(s.enabledAddonFolders)},
      {"savedVariablePaths", true, strings(s.savedVariablePaths)},
      {"includeSettings", true, [&](const Value& x) { s.includeSettings = decode_bool(x); }},
      {"excludedCategories", false,
       [&](const Value& x) {
         s.excludedCategories = decode_list<SettingsCategory>(x, decode_export_category);
       }},
      {"scope", false,
       [&](const Value& x) {
         if (!x.is_null()) s.scope = decode_export_scope(x);
       }},
      {"profileName", true, text(s.profileName)},
      {"description", true, text(s.description)},
      {"profileId", false, text(s.profileId)},
      {"screenshotPaths", false, strings(s.screenshotPaths)},
      {"bannerPath", false, nullable_text(s.bannerPath)},
      {"carryPicturesFrom", false, nullable_text(s.carryPicturesFrom)},
      {"version", false, text(s.version)},
      {"summary", false, text(s.summary)},
      {"tags", false, strings(s.tags)},
      {"changelog", false, text(s.changelog)},
      {"shareFromCharacter", false,
       [&](const Value& x) {
         if (!x.is_null()) s.shareFromCharacter = decode_character_target(x);
       }},
      {"sharedAddons", false,
       [&](const Value& x) {
         s.sharedAddons =
             decode_list<SharedAddonReference>(x, export_engine::read_shared_addon_reference);
       }},
      {"settingsAddonCount", false,
       [&](const Value& x) { s.settingsAddonCount = json::decode_u64(x); }},
  };
  r.read_fields(fields);
  return s;
}

import_engine::ImportConflictResolution decode_conflict_resolution(const Value& v) {
  return decode_variant<import_engine::ImportConflictResolution>(
      v, import_engine::kImportConflictResolutionNames);
}

import_engine::ImportProfileScope decode_import_profile_scope(const Value& v) {
  // In array form the two optional names stand too, as values or null.
  if (v.is_array() && v.as_array().size() != kProfileScopeKeys.size()) {
    throw DecodeError(fmt::format("invalid length {}, expected 3 elements", v.as_array().size()));
  }
  RecordReader r(v, "ImportProfileScope", kProfileScopeKeys);
  import_engine::ImportProfileScope s;
  s.accountName = r.required("accountName", decode_string);
  s.realmName = r.optional("realmName", decode_string);
  s.characterName = r.optional("characterName", decode_string);
  return s;
}

import_engine::ImportProfileMapping decode_import_profile_mapping(const Value& v) {
  RecordReader r(v, "ImportProfileMapping", kProfileMappingKeys);
  import_engine::ImportProfileMapping m;
  m.source = r.required("source", decode_import_profile_scope);
  m.target = r.required("target", decode_import_profile_scope);
  return m;
}

import_engine::ImportSelection decode_import_selection(const Value& v) {
  RecordReader r(v, "ImportSelection", kImportSelectionKeys);
  import_engine::ImportSelection s;
  s.addons = r.required("addons", decode_bool);
  s.savedVariables = r.required("savedVariables", decode_bool);
  s.settings = r.required("settings", decode_bool);
  s.excludedCategories = r.or_default("excludedCategories", std::vector<SettingsCategory>{},
                                      decode_settings_categories);
  s.profileMapping = r.optional("profileMapping", decode_import_profile_mapping);
  s.targetCharacter = r.optional("targetCharacter", decode_character_target);
  return s;
}

character_clone::CharacterCloneRequest decode_clone_request(const Value& v) {
  if (v.is_array() && v.as_array().size() < 2) {
    throw DecodeError(
        fmt::format("invalid length {}, expected 2 to 4 elements", v.as_array().size()));
  }
  RecordReader r(v, "CharacterCloneRequest", kCloneRequestKeys);
  character_clone::CharacterCloneRequest q;
  q.source = r.required("source", decode_character_target);
  q.target = r.required("target", decode_character_target);
  q.includeAccountSettings = r.or_default("includeAccountSettings", false, decode_bool);
  q.excludedCategories = r.or_default("excludedCategories", std::vector<SettingsCategory>{},
                                      decode_settings_categories);
  return q;
}

package_upload::PackageUploadRequest decode_upload_request(const Value& v) {
  RecordReader r(v, "PackageUploadRequest", kUploadRequestKeys);
  package_upload::PackageUploadRequest q;
  q.target = r.required("target", decode_package_target);
  q.supabaseUrl = r.required("supabaseUrl", decode_string);
  q.supabaseAnonKey = r.required("supabaseAnonKey", decode_string);
  q.accessToken = r.required("accessToken", decode_string);
  q.objectPath = r.required("objectPath", decode_string);
  return q;
}

package_download::PackageDownloadRequest decode_download_request(const Value& v) {
  RecordReader r(v, "PackageDownloadRequest", kDownloadRequestKeys);
  package_download::PackageDownloadRequest q;
  q.target = r.required("target", decode_package_target);
  q.url = r.required("url", decode_string);
  q.profileName = r.required("profileName", decode_string);
  q.version = r.required("version", decode_string);
  q.fileName = r.optional("fileName", decode_string);
  q.sha256 = r.optional("sha256", decode_string);
  return q;
}

avatar_storage::AvatarUploadRequest decode_avatar_upload(const Value& v) {
  RecordReader r(v, "AvatarUploadRequest", kAvatarUploadKeys);
  avatar_storage::AvatarUploadRequest q;
  q.supabaseUrl = r.required("supabaseUrl", decode_string);
  q.supabaseAnonKey = r.required("supabaseAnonKey", decode_string);
  q.accessToken = r.required("accessToken", decode_string);
  q.objectPath = r.required("objectPath", decode_string);
  q.contentType = r.required("contentType", decode_string);
  q.fileBase64 = r.required("fileBase64", decode_string);
  return q;
}

avatar_storage::AvatarDeleteRequest decode_avatar_delete(const Value& v) {
  RecordReader r(v, "AvatarDeleteRequest", kAvatarDeleteKeys);
  avatar_storage::AvatarDeleteRequest q;
  q.supabaseUrl = r.required("supabaseUrl", decode_string);
  q.supabaseAnonKey = r.required("supabaseAnonKey", decode_string);
  q.accessToken = r.required("accessToken", decode_string);
  q.objectPath = r.required("objectPath", decode_string);
  return q;
}

discord_webhook::DiscordRelease decode_discord_release(const Value& v) {
  RecordReader r(v, "DiscordRelease", kDiscordReleaseKeys);
  discord_webhook::DiscordRelease d;
  d.name = r.required("name", decode_string);
  d.version = r.required("version", decode_string);
  d.summary = r.required("summary", decode_string);
  d.url = r.required("url", decode_string);
  d.imageUrl = r.optional("imageUrl", decode_string);
  d.authorName = r.optional("authorName", decode_string);
  d.authorIconUrl = r.optional("authorIconUrl", decode_string);
  d.message = r.or_default("message", std::string(), decode_string);
  d.allowMentions = r.or_default("allowMentions", false, decode_bool);
  d.gameLabel = r.optional("gameLabel", decode_string);
  d.tags = r.optional("tags", decode_strings);
  d.addonCount = r.optional("addonCount", json::decode_u32);
  d.changelog = r.optional("changelog", decode_string);
  return d;
}

}  // namespace ondri::commands
