// Answer records whose engines are still to come, and the writer's rules for
// text. The records of the engines that exist are checked against the golden
// answers the web interface shares (golden_test.cpp).
#include <gtest/gtest.h>

#include "commands/encode.hpp"

namespace ondri::commands {
namespace {

namespace ex = export_engine;
namespace im = import_engine;
namespace cl = character_clone;
namespace as = addon_scanner;

BackupEntry backup_entry() {
  return {"/p/Backups/r-1/b.zip", "b.zip", "1700000000", 2048, {"Interface", "WTF"}};
}

ex::ExportProfileMetadata metadata() {
  ex::ExportProfileMetadata m;
  m.includes = {"Interface/AddOns", "WTF"};
  m.addonDirectories = 1;
  m.savedVariablesFiles = 2;
  m.savedVariablesBytes = 3;
  m.wtfFiles = 4;
  m.wtfDirectories = 5;
  m.settingsAddonCount = 6;
  m.validation = {{"Interface", "WTF"}, true};
  return m;
}
const std::string kMetadata =
    R"({"includes":["Interface/AddOns","WTF"],"addonDirectories":1,"savedVariablesFiles":2,)"
    R"("savedVariablesBytes":3,"wtfFiles":4,"wtfDirectories":5,"settingsAddonCount":6,)"
    R"("validation":{"requiredRoots":["Interface","WTF"],"containsSavedVariables":true}})";
const std::string kBackupEntry =
    R"({"backupPath":"/p/Backups/r-1/b.zip","fileName":"b.zip","createdAtUnix":"1700000000",)"
    R"("sizeBytes":2048,"includedPaths":["Interface","WTF"]})";

im::ImportValidation validation() {
  im::ImportValidation v;
  v.valid = true;
  v.formatVersion = 2;
  v.packageKind = "full";
  v.createdAtUnix = "1700000001";
  v.gameVersionLabel = "11.0.2";
  v.entryCount = 7;
  v.fileCount = 6;
  v.directoryCount = 1;
  v.uncompressedSizeBytes = 900;
  v.compressedSizeBytes = 300;
  v.metadata = metadata();
  return v;
}
const std::string kValidation =
    R"({"valid":true,"formatVersion":2,"packageKind":"full","createdAtUnix":"1700000001",)"
    R"("gameVersionLabel":"11.0.2","entryCount":7,"fileCount":6,"directoryCount":1,)"
    R"("uncompressedSizeBytes":900,"compressedSizeBytes":300,"metadata":)" +
    kMetadata + "}";

im::ImportProfileMapping mapping() {
  return {{"A", "R", std::nullopt}, {"B", std::nullopt, std::nullopt}};
}
const std::string kMapping =
    R"({"source":{"accountName":"A","realmName":"R","characterName":null},)"
    R"("target":{"accountName":"B","realmName":null,"characterName":null}})";

im::ImportResult import_result() {
  im::ImportResult r;
  r.packagePath = "/p.ondri";
  r.startedAtUnix = "10";
  r.completedAtUnix = "11";
  r.conflictResolution = im::ImportConflictResolution::overwrite;
  r.validation = validation();
  r.conflicts = {{"WTF/x.wtf", im::ImportConflictKind::typeMismatch, std::nullopt, 5}};
  r.backup = backup_entry();
  r.importedFiles = 3;
  r.skippedFiles = 1;
  r.unchangedFiles = 2;
  r.importedBytes = 1024;
  r.profileMapping = mapping();
  r.addonCompatibility = {{"Plater", im::IdentityStatus::manualReview, "check"}};
  r.editModeLayout = "Ondri";
  return r;
}
const std::string kImportResult =
    R"({"packagePath":"/p.ondri","startedAtUnix":"10","completedAtUnix":"11",)"
    R"("conflictResolution":"overwrite","validation":)" +
    kValidation +
    R"(,"conflicts":[{"path":"WTF/x.wtf","kind":"typeMismatch","existingSizeBytes":null,"packageSizeBytes":5}],)"
    R"("backup":)" +
    kBackupEntry +
    R"(,"importedFiles":3,"skippedFiles":1,"unchangedFiles":2,"importedBytes":1024,"profileMapping":)" +
    kMapping +
    R"(,"addonCompatibility":[{"addonName":"Plater","status":"manualReview","message":"check"}],)"
    R"("editModeLayout":"Ondri"})";

struct Case {
  std::string_view record;
  Answer answer;
  std::string expected;
};

std::vector<Case> cases() {
  std::vector<Case> out;

  out.push_back({"EnabledAddonList absent", ok(std::optional<as::EnabledAddonList>()), "null"});
  out.push_back({"AddonFingerprint", ok(std::vector{as::AddonFingerprint{"Details", 4294967295u}}),
                 R"([{"directoryName":"Details","fingerprint":4294967295}])"});
  out.push_back({"FingerprintProgress", ok(as::FingerprintProgress{0, 2, "DBM-Core"}),
                 R"({"completed":0,"total":2,"currentDirectory":"DBM-Core"})"});
  out.push_back(
      {"AddonIcon",
       ok(std::vector{addon_icons::AddonIcon{"https://m/i.png", "data:image/png;base64,AA=="}}),
       R"([{"iconUrl":"https://m/i.png","dataUri":"data:image/png;base64,AA=="}])"});

  out.push_back({"picture", ok(std::optional<std::string>()), "null"});

  out.push_back({"ImportResult", ok(import_result()), kImportResult});
  im::ImportJob import_job;
  import_job.jobId = "import-10-0";
  import_job.gamePath = "/g";
  import_job.state = JobState::completed;
  import_job.phase = im::ImportPhase::finalizing;
  import_job.progressPercent = 100;
  import_job.startedAtUnix = "10";
  import_job.finishedAtUnix = "11";
  import_job.result = import_result();
  import_job.activity = {{"10", im::ImportActivityKind::active, "Validating profile package"}};
  out.push_back(
      {"ImportJob", ok(import_job),
       R"({"jobId":"import-10-0","gamePath":"/g","state":"completed","phase":"finalizing",)"
       R"("progressPercent":100,"startedAtUnix":"10","finishedAtUnix":"11","result":)" +
           kImportResult +
           R"(,"errorMessage":null,"activity":[{"timestampUnix":"10","kind":"active",)"
           R"("message":"Validating profile package"}],"cancelRequested":false})"});

  out.push_back({"escaped text", ok(std::string("q\" b\\ t\t \x01 / \xC3\xA9 \x7F \b\f\n\r")),
                 "\"q\\\" b\\\\ t\\t \\u0001 / \xC3\xA9 \x7F \\b\\f\\n\\r\""});
  out.push_back(
      {"invalid UTF-8 in a path", ok(std::string("/g/W\xFFoW")), "\"/g/W\xEF\xBF\xBDoW\""});
  return out;
}

TEST(Encode, EveryRecordWritesItsMembersInDeclarationOrder) {
  for (const auto& c : cases()) {
    EXPECT_TRUE(c.answer.ok) << c.record;
    EXPECT_EQ(c.answer.json, c.expected) << c.record;
  }
}

TEST(Encode, WireNamesOfEnumerations) {
  EXPECT_EQ(to_json(JobState::cancelled), "cancelled");
  EXPECT_EQ(to_json(character_clone::ClonePhase::switchingProfiles), "switchingProfiles");
  EXPECT_EQ(to_json(wtf_scanner::SavedVariablesOwnerKind::notInstalled), "notInstalled");
  EXPECT_EQ(to_json(import_engine::ImportFileStatus::new_), "new");
  EXPECT_EQ(to_json(WowFlavor::classicEra), "classicEra");
}

TEST(Encode, ErrorForms) {
  EXPECT_EQ(error(addon_scanner::EnabledAddonsError{
                      addon_scanner::EnabledAddonsErrorCode::readFailed, ""})
                .json,
            R"({"code":"readFailed","message":""})");
  EXPECT_EQ(wire_name(wow_detection::WowDetectionErrorCode{0}), "detectionTaskFailed");
  EXPECT_EQ(error_text("No supported World of Warcraft executable was found in /g.").json,
            R"("No supported World of Warcraft executable was found in /g.")");
  EXPECT_EQ(wire_name(addon_icons::AddonIconErrorCode{0}), "cacheUnavailable");
  EXPECT_EQ(wire_name(package_upload::PackageUploadErrorCode{2}), "uploadFailed");
  EXPECT_EQ(wire_name(package_download::PackageDownloadErrorCode{2}), "downloadFailed");
  EXPECT_EQ(wire_name(package_download::PackageDownloadErrorCode{4}), "jobMissing");
  EXPECT_EQ(wire_name(backup_engine::BackupEngineErrorCode{10}), "openFolderFailed");
  EXPECT_EQ(wire_name(import_engine::ImportEngineErrorCode{9}), "rollbackFailed");
  EXPECT_EQ(wire_name(export_engine::ExportEngineErrorCode{7}), "validationFailed");
}

}  // namespace
}  // namespace ondri::commands
