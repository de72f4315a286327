// Result records as the JSON the web interface reads: every member in
// declaration order, absent values as null, empty lists as [], enumerations
// by their wire names, times and transfer byte counts as decimal text where
// the record holds them as text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "addon_icons/addon_icons.hpp"
#include "addon_scanner/addon_scanner.hpp"
#include "addon_scanner/enabled_addons.hpp"
#include "addon_scanner/fingerprint/fingerprint.hpp"
#include "backup_engine/backup_engine.hpp"
#include "character_clone/character_clone.hpp"
#include "commands/invocation.hpp"
#include "curseforge/curseforge.hpp"
#include "discord_webhook/discord_webhook.hpp"
#include "export_engine/export_engine.hpp"
#include "export_engine/manifest.hpp"
#include "import_engine/import_engine.hpp"
#include "package_download/package_download.hpp"
#include "package_upload/package_upload.hpp"
#include "profile_pictures/profile_pictures.hpp"
#include "support/json/json.hpp"
#include "wow_detection/wow_detection.hpp"
#include "wtf_scanner/wtf_scanner.hpp"

namespace ondri::commands {

using json::Json;

// Enumerations travel by their wire names.
template <typename E>
requires std::is_enum_v<E> Json to_json(E v) { return std::string(wire_name(v)); }
Json to_json(const std::string& v);
Json to_json(bool v);
Json to_json(std::uint8_t v);
Json to_json(std::uint32_t v);
Json to_json(std::uint64_t v);
Json to_json(const WowInstallation& v);
Json to_json(const CharacterTarget& v);
Json to_json(const BackupEntry& v);
Json to_json(const BackupsFolder& v);

Json to_json(const wtf_scanner::SavedVariablesOwner& v);
Json to_json(const wtf_scanner::SavedVariablesFile& v);
Json to_json(const wtf_scanner::SavedVariablesSummary& v);
Json to_json(const wtf_scanner::WtfCharacter& v);
Json to_json(const wtf_scanner::WtfRealm& v);
Json to_json(const wtf_scanner::WtfAccount& v);
Json to_json(const wtf_scanner::CharacterProfiles& v);
Json to_json(const wtf_scanner::LayoutFile& v);
Json to_json(const wtf_scanner::LayoutData& v);
Json to_json(const wtf_scanner::WtfScanResult& v);
Json to_json(const addon_scanner::InstalledAddon& v);
Json to_json(const addon_scanner::EnabledAddon& v);
Json to_json(const addon_scanner::EnabledAddonList& v);
Json to_json(const addon_scanner::AddonFingerprint& v);
Json to_json(const addon_scanner::FingerprintProgress& v);
Json to_json(const addon_icons::AddonIcon& v);

Json to_json(const export_engine::ExportJob& v);
Json to_json(const export_engine::ExportFileInfo& v);
Json to_json(const export_engine::ExportSizeEstimate& v);
Json to_json(const export_engine::ExportEntry& v);
Json to_json(const export_engine::DeletedExport& v);
using export_engine::to_json;

Json to_json(const import_engine::ImportProfileScope& v);
Json to_json(const import_engine::ImportProfileMapping& v);
Json to_json(const import_engine::ImportValidation& v);
Json to_json(const import_engine::ImportConflict& v);
Json to_json(const import_engine::ImportAddonEntry& v);
Json to_json(const import_engine::ImportSavedVariablesEntry& v);
Json to_json(const import_engine::IdentityNotice& v);
Json to_json(const import_engine::RequiredAddon& v);
Json to_json(const import_engine::ImportAnalysis& v);
Json to_json(const import_engine::ImportResult& v);
Json to_json(const import_engine::ImportActivity& v);
Json to_json(const import_engine::ImportJob& v);

Json to_json(const backup_engine::BackupJob& v);
Json to_json(const backup_engine::BackupSummary& v);
Json to_json(const backup_engine::RestoreResult& v);
Json to_json(const backup_engine::BackupDeletion& v);

Json to_json(const character_clone::CharacterClonePlan& v);
Json to_json(const character_clone::CharacterCloneResult& v);
Json to_json(const character_clone::CharacterCloneJob& v);

Json to_json(const package_upload::PackageUploadResult& v);
Json to_json(const package_upload::PackageUploadJob& v);
Json to_json(const package_download::PackageDownloadResult& v);
Json to_json(const package_download::PackageDownloadJob& v);

template <typename T>
Json to_json(const std::optional<T>& v) {
  return v ? to_json(*v) : Json(nullptr);
}

template <typename T>
Json to_json(const std::vector<T>& list) {
  Json out = Json::array();
  for (const auto& e : list) out.push_back(to_json(e));
  return out;
}

// Success answers. Writing cannot fail for these records (invalid UTF-8 is
// replaced); should the writer throw all the same, the answer is its message.
template <typename T>
Answer ok(const T& value) {
  try {
    return Answer{true, json::compact(to_json(value))};
  } catch (const Json::exception& e) {
    return Answer{false, json::quote(std::string("JSON error: ") + e.what())};
  }
}
// The WTF scan's answer, megabytes on a large installation, is written
// straight into its text without a JSON tree between (the same bytes).
Answer ok(const wtf_scanner::WtfScanResult& result);
inline Answer ok_null() { return Answer{true, "null"}; }

// Error answers: {"code","message"}, {kind: message}, {"kind","message"}, or
// a plain JSON string.
template <typename Code>
Answer error(const ErrorRecord<Code>& e) {
  try {
    Json j = Json::object();
    j["code"] = std::string(wire_name(e.code));
    j["message"] = e.message;
    return Answer{false, json::compact(j)};
  } catch (const Json::exception& x) {
    return Answer{false, json::quote(x.what())};
  }
}
Answer error(const character_clone::CharacterCloneError& e);
Answer error(const profile_pictures::ProfilePictureError& e);
Answer error_text(std::string_view message);

// The body's value or its module's error.
template <typename T, typename E>
Answer answer(const Result<T, E>& r) {
  if (!r) return error(r.error());
  if constexpr (std::is_void_v<T>) {
    return ok_null();
  } else {
    return ok(*r);
  }
}

}  // namespace ondri::commands
