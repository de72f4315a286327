#include "commands/decode.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "export_engine/manifest.hpp"
#include "support/json/record_fields.hpp"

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

// The selection's members in declaration order, the order of its array form.
#define ONDRI_EXPORT_SELECTION_MEMBERS                                                            \
  addonDirectories, enabledAddonFolders, savedVariablePaths, includeSettings, excludedCategories, \
      scope, profileName, description, profileId, screenshotPaths, bannerPath, carryPicturesFrom, \
      version, summary, tags, changelog, shareFromCharacter, sharedAddons, settingsAddonCount
const std::vector<std::string_view> kExportSelectionKeys{ONDRI_FOR_EACH_MEMBER(
    ONDRI_MEMBER_KEY, export_engine::ExportSelection, ONDRI_EXPORT_SELECTION_MEMBERS)};

// A member that an absent key leaves at the record's default.
ONDRI_MEMBER_DEFAULTS();

// Request<T>: the record's accepted keys, in declaration order (the order of
// the array form too), and the read of its members in that order, each by the
// decode overload of its type. ONDRI_REQUEST(T, a, b) defines it and
// decode(const Value&, T&); ONDRI_REQUEST_MEMBERS(T, a, b) only the former,
// for a record whose decode adds a rule of its own before the read.
template <typename T>
struct Request;
#define ONDRI_REQUEST_MEMBERS(T, ...)                                         \
  template <>                                                                 \
  struct Request<T> {                                                         \
    ONDRI_RECORD_FIELDS(Fields, T, __VA_ARGS__);                              \
    static inline const std::vector<std::string_view>& keys = Fields::keys;   \
    static std::vector<json::MemberShape> shape() { return Fields::shape(); } \
    static void read(const Value& v, T& out) {                                \
      Fields::read(RecordReader(v, json::record_name(#T), keys), out);        \
    }                                                                         \
  }
#define ONDRI_REQUEST(T, ...)                                       \
  ONDRI_REQUEST_MEMBERS(T, __VA_ARGS__);                            \
  void decode(const Value& v, T& out) { Request<T>::read(v, out); } \
  static_assert(true)

// Member types. Each decode throws DecodeError with the reason; the record
// reader adds the member and record it happened in.
using json::decode;
void decode(const Value& v, PackageTarget& out) {
  out = decode_variant<PackageTarget>(v, kPackageTargetNames);
}
void decode(const Value& v, std::vector<SettingsCategory>& out) {
  out = json::decode_list<SettingsCategory>(v, [](const Value& x) {
    return decode_variant<SettingsCategory>(x, kSettingsCategoryNames);
  });
}

ONDRI_REQUEST(CharacterTarget, accountName, realmName, characterName);

// Unlike the other records, a scope array may not leave names out: each
// position is a folder depth, so a short array is a malformed scope rather
// than a wider one.
ONDRI_REQUEST_MEMBERS(ExportScope, accountName, realmName, characterName);
void decode(const Value& v, ExportScope& out) {
  const std::size_t members = Request<ExportScope>::keys.size();
  if (v.is_array() && v.as_array().size() != members) {
    throw DecodeError(fmt::format("invalid length {}, expected struct ExportScope with {} elements",
                                  v.as_array().size(), members));
  }
  Request<ExportScope>::read(v, out);
}

// In array form the two optional names stand too, as values or null.
ONDRI_REQUEST_MEMBERS(import_engine::ImportProfileScope, accountName, realmName, characterName);
void decode(const Value& v, import_engine::ImportProfileScope& out) {
  const std::size_t members = Request<import_engine::ImportProfileScope>::keys.size();
  if (v.is_array() && v.as_array().size() != members) {
    throw DecodeError(
        fmt::format("invalid length {}, expected {} elements", v.as_array().size(), members));
  }
  Request<import_engine::ImportProfileScope>::read(v, out);
}

ONDRI_REQUEST(import_engine::ImportProfileMapping, source, target);

ONDRI_DEFAULT_WHEN_ABSENT(import_engine::ImportSelection, excludedCategories);
ONDRI_REQUEST(import_engine::ImportSelection, addons, savedVariables, settings, excludedCategories,
              profileMapping, targetCharacter);

// The array form must carry the two characters at least.
ONDRI_DEFAULT_WHEN_ABSENT(character_clone::CharacterCloneRequest, includeAccountSettings);
ONDRI_DEFAULT_WHEN_ABSENT(character_clone::CharacterCloneRequest, excludedCategories);
ONDRI_REQUEST_MEMBERS(character_clone::CharacterCloneRequest, source, target,
                      includeAccountSettings, excludedCategories);
void decode(const Value& v, character_clone::CharacterCloneRequest& out) {
  if (v.is_array() && v.as_array().size() < 2) {
    throw DecodeError(fmt::format("invalid length {}, expected 2 to {} elements",
                                  v.as_array().size(),
                                  Request<character_clone::CharacterCloneRequest>::keys.size()));
  }
  Request<character_clone::CharacterCloneRequest>::read(v, out);
}

ONDRI_REQUEST(package_upload::PackageUploadRequest, target, supabaseUrl, supabaseAnonKey,
              accessToken, objectPath);
ONDRI_REQUEST(package_download::PackageDownloadRequest, target, url, profileName, version, fileName,
              sha256);
ONDRI_REQUEST(avatar_storage::AvatarUploadRequest, supabaseUrl, supabaseAnonKey, accessToken,
              objectPath, contentType, fileBase64);
ONDRI_REQUEST(avatar_storage::AvatarDeleteRequest, supabaseUrl, supabaseAnonKey, accessToken,
              objectPath);

ONDRI_DEFAULT_WHEN_ABSENT(discord_webhook::DiscordRelease, message);
ONDRI_DEFAULT_WHEN_ABSENT(discord_webhook::DiscordRelease, allowMentions);
ONDRI_REQUEST(discord_webhook::DiscordRelease, name, version, summary, url, imageUrl, authorName,
              authorIconUrl, message, allowMentions, gameLabel, tags, addonCount, changelog);

template <typename T>
T decoded(const Value& v) {
  T out{};
  decode(v, out);
  return out;
}

}  // namespace

SettingsCategory decode_settings_category(const Value& v) {
  return decode_variant<SettingsCategory>(v, kSettingsCategoryNames);
}

std::vector<SettingsCategory> decode_settings_categories(const Value& v) {
  return decoded<std::vector<SettingsCategory>>(v);
}

PackageTarget decode_package_target(const Value& v) { return decoded<PackageTarget>(v); }

CharacterTarget decode_character_target(const Value& v) { return decoded<CharacterTarget>(v); }

ExportScope decode_export_scope(const Value& v) { return decoded<ExportScope>(v); }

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

// The selection's members, each read into `s`. Written out rather than by
// ONDRI_REQUEST: the selection reads its present members in key order before
// it names a missing one, several members take null for absent, its
// categories take a second form, and its shared AddOns are the package
// manifest's own records.
std::vector<RecordReader::Field> export_selection_fields(export_engine::ExportSelection& s) {
  auto strings = [](std::vector<std::string>& out) {
    return [&out](const Value& x) { out = decode_strings(x); };
  };
  auto text = [](std::string& out) { return [&out](const Value& x) { out = decode_string(x); }; };
  auto nullable_text = [](std::optional<std::string>& out) {
    return [&out](const Value& x) {
      if (!x.is_null()) out = decode_string(x);
    };
  };
  return {
      {"addonDirectories", true, strings(s.addonDirectories)},
      {"enabledAddonFolders", false, strings(s.enabledAddonFolders)},
      {"savedVariablePaths", true, strings(s.savedVariablePaths)},
      {"includeSettings", true, [&s](const Value& x) { s.includeSettings = decode_bool(x); }},
      {"excludedCategories", false,
       [&s](const Value& x) {
         s.excludedCategories = json::decode_list<SettingsCategory>(x, decode_export_category);
       }},
      {"scope", false,
       [&s](const Value& x) {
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
       [&s](const Value& x) {
         if (!x.is_null()) s.shareFromCharacter = decode_character_target(x);
       }},
      {"sharedAddons", false,
       [&s](const Value& x) { s.sharedAddons = export_engine::read_shared_addon_references(x); }},
      {"settingsAddonCount", false,
       [&s](const Value& x) { s.settingsAddonCount = json::decode_u64(x); }},
  };
}

#define ONDRI_SELECTION_MEMBER_SHAPE(T, member) \
  json::member_shape<decltype(T::member), false>(#member),

// Each member's type by the record's own, its presence by the read above: a
// member that may be left out takes "=", unless it also takes null ("?").
std::vector<json::MemberShape> export_selection_shape() {
  const std::vector<json::MemberShape> types{ONDRI_FOR_EACH_MEMBER(ONDRI_SELECTION_MEMBER_SHAPE,
                                                                   export_engine::ExportSelection,
                                                                   ONDRI_EXPORT_SELECTION_MEMBERS)};
  export_engine::ExportSelection unused;
  const auto fields = export_selection_fields(unused);
  if (fields.size() != types.size()) {
    throw std::logic_error("the export selection reads another number of members than it declares");
  }
  std::vector<json::MemberShape> out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    json::MemberShape member = types.at(i);
    if (member.key != fields[i].key) {
      throw std::logic_error("the export selection reads " + std::string(fields[i].key) +
                             " where its record declares " + member.key);
    }
    if (!fields[i].required && !member.type.ends_with('?')) member.type += '=';
    out.push_back(std::move(member));
  }
  return out;
}

}  // namespace

export_engine::ExportSelection decode_export_selection(const Value& v) {
  RecordReader r(v, "ExportSelection", kExportSelectionKeys);
  export_engine::ExportSelection s;
  r.read_fields(export_selection_fields(s));
  return s;
}

import_engine::ImportConflictResolution decode_conflict_resolution(const Value& v) {
  return decode_variant<import_engine::ImportConflictResolution>(
      v, import_engine::kImportConflictResolutionNames);
}

import_engine::ImportProfileScope decode_import_profile_scope(const Value& v) {
  return decoded<import_engine::ImportProfileScope>(v);
}

import_engine::ImportProfileMapping decode_import_profile_mapping(const Value& v) {
  return decoded<import_engine::ImportProfileMapping>(v);
}

import_engine::ImportSelection decode_import_selection(const Value& v) {
  return decoded<import_engine::ImportSelection>(v);
}

character_clone::CharacterCloneRequest decode_clone_request(const Value& v) {
  return decoded<character_clone::CharacterCloneRequest>(v);
}

package_upload::PackageUploadRequest decode_upload_request(const Value& v) {
  return decoded<package_upload::PackageUploadRequest>(v);
}

package_download::PackageDownloadRequest decode_download_request(const Value& v) {
  return decoded<package_download::PackageDownloadRequest>(v);
}

avatar_storage::AvatarUploadRequest decode_avatar_upload(const Value& v) {
  return decoded<avatar_storage::AvatarUploadRequest>(v);
}

avatar_storage::AvatarDeleteRequest decode_avatar_delete(const Value& v) {
  return decoded<avatar_storage::AvatarDeleteRequest>(v);
}

discord_webhook::DiscordRelease decode_discord_release(const Value& v) {
  return decoded<discord_webhook::DiscordRelease>(v);
}

namespace {

template <typename T>
ArgRecord described() {
  return {json::TypeName<T>::name(), Request<T>::shape()};
}

}  // namespace

std::vector<ArgRecord> argument_records() {
  return {
      described<CharacterTarget>(),
      described<ExportScope>(),
      {json::TypeName<export_engine::ExportSelection>::name(), export_selection_shape()},
      {json::TypeName<SharedAddonReference>::name(), export_engine::shared_addon_reference_shape()},
      described<import_engine::ImportProfileScope>(),
      described<import_engine::ImportProfileMapping>(),
      described<import_engine::ImportSelection>(),
      described<character_clone::CharacterCloneRequest>(),
      described<package_upload::PackageUploadRequest>(),
      described<package_download::PackageDownloadRequest>(),
      described<avatar_storage::AvatarUploadRequest>(),
      described<avatar_storage::AvatarDeleteRequest>(),
      described<discord_webhook::DiscordRelease>(),
  };
}

}  // namespace ondri::commands
