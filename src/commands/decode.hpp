// Argument records read from the call's JSON, by the strict reader's rules:
// exact keys, unknown keys ignored, a key given twice refused, records also
// accepted as arrays of their members in order. Each throws
// json::DecodeError with the reason.
#pragma once

#include "avatar_storage/avatar_storage.hpp"
#include "character_clone/character_clone.hpp"
#include "discord_webhook/discord_webhook.hpp"
#include "export_engine/records.hpp"
#include "import_engine/records.hpp"
#include "package_download/package_download.hpp"
#include "package_upload/package_upload.hpp"
#include "support/json/json.hpp"
#include "support/json/record_fields.hpp"

// The names the argument contract gives the records and enumerations that
// arguments are read as (json::TypeName).
ONDRI_TYPE_NAME(ondri::SettingsCategory);
ONDRI_TYPE_NAME(ondri::PackageTarget);
ONDRI_TYPE_NAME(ondri::CharacterTarget);
ONDRI_TYPE_NAME(ondri::ExportScope);
ONDRI_TYPE_NAME(ondri::SharedAddonReference);
ONDRI_TYPE_NAME(ondri::export_engine::ExportSelection);
ONDRI_TYPE_NAME(ondri::import_engine::ImportConflictResolution);
ONDRI_TYPE_NAME(ondri::import_engine::ImportProfileScope);
ONDRI_TYPE_NAME(ondri::import_engine::ImportProfileMapping);
ONDRI_TYPE_NAME(ondri::import_engine::ImportSelection);
ONDRI_TYPE_NAME(ondri::character_clone::CharacterCloneRequest);
ONDRI_TYPE_NAME(ondri::package_upload::PackageUploadRequest);
ONDRI_TYPE_NAME(ondri::package_download::PackageDownloadRequest);
ONDRI_TYPE_NAME(ondri::avatar_storage::AvatarUploadRequest);
ONDRI_TYPE_NAME(ondri::avatar_storage::AvatarDeleteRequest);
ONDRI_TYPE_NAME(ondri::discord_webhook::DiscordRelease);

namespace ondri::commands {

SettingsCategory decode_settings_category(const json::Value& v);
std::vector<SettingsCategory> decode_settings_categories(const json::Value& v);
PackageTarget decode_package_target(const json::Value& v);
CharacterTarget decode_character_target(const json::Value& v);
ExportScope decode_export_scope(const json::Value& v);
export_engine::ExportSelection decode_export_selection(const json::Value& v);
import_engine::ImportConflictResolution decode_conflict_resolution(const json::Value& v);
import_engine::ImportProfileScope decode_import_profile_scope(const json::Value& v);
import_engine::ImportProfileMapping decode_import_profile_mapping(const json::Value& v);
import_engine::ImportSelection decode_import_selection(const json::Value& v);
character_clone::CharacterCloneRequest decode_clone_request(const json::Value& v);
package_upload::PackageUploadRequest decode_upload_request(const json::Value& v);
package_download::PackageDownloadRequest decode_download_request(const json::Value& v);
avatar_storage::AvatarUploadRequest decode_avatar_upload(const json::Value& v);
avatar_storage::AvatarDeleteRequest decode_avatar_delete(const json::Value& v);
discord_webhook::DiscordRelease decode_discord_release(const json::Value& v);

// A record that arguments are read as, with its members as the reads above
// take them.
struct ArgRecord {
  std::string name;
  std::vector<json::MemberShape> members;
};
// Every such record, nested ones included: the records half of the argument
// contract (golden/command-arguments.json).
std::vector<ArgRecord> argument_records();

}  // namespace ondri::commands
