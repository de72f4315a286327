// Answer records whose engines are still to come, and the writer's rules for
// text. The records of the engines that exist are checked against the golden
// answers the web interface shares (golden_test.cpp).
#include <gtest/gtest.h>

#include "commands/encode.hpp"

namespace ondri::commands {
namespace {

namespace cl = character_clone;
namespace as = addon_scanner;

BackupEntry backup_entry() {
  return {"/p/Backups/r-1/b.zip", "b.zip", "1700000000", 2048, {"Interface", "WTF"}};
}

const std::string kBackupEntry =
    R"({"backupPath":"/p/Backups/r-1/b.zip","fileName":"b.zip","createdAtUnix":"1700000000",)"
    R"("sizeBytes":2048,"includedPaths":["Interface","WTF"]})";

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

  out.push_back(
      {"CharacterClonePlan",
       ok(cl::CharacterClonePlan{{SettingsCategory::layout}, 1, 2, 3, 4, true, 5, 6, false}),
       R"({"availableCategories":["layout"],"characterFiles":1,"characterBytes":2,"accountFiles":3,)"
       R"("accountBytes":4,"crossesAccounts":true,"overwrittenFiles":5,"profileKeyFiles":6,)"
       R"("profilesStayBehind":false})"});
  cl::CharacterCloneJob clone_job;
  clone_job.jobId = "clone-1-0";
  clone_job.source = {"A", "R", "S"};
  clone_job.target = {"A", "R", "T"};
  clone_job.phase = cl::ClonePhase::switchingProfiles;
  clone_job.startedAtUnix = "1";
  out.push_back(
      {"CharacterCloneJob running", ok(clone_job),
       R"({"jobId":"clone-1-0","gamePath":"","source":{"accountName":"A","realmName":"R","characterName":"S"},)"
       R"("target":{"accountName":"A","realmName":"R","characterName":"T"},"state":"running",)"
       R"("phase":"switchingProfiles","progressPercent":0,"processedBytes":0,"totalBytes":0,)"
       R"("startedAtUnix":"1","finishedAtUnix":null,"result":null,"errorMessage":null,"cancelRequested":false})"});
  clone_job.state = JobState::completed;
  clone_job.phase = cl::ClonePhase::done;
  clone_job.progressPercent = 100;
  clone_job.finishedAtUnix = "2";
  clone_job.result = cl::CharacterCloneResult{3, 1024, 1, backup_entry()};
  out.push_back(
      {"CharacterCloneJob completed with CharacterCloneResult", ok(clone_job),
       R"({"jobId":"clone-1-0","gamePath":"","source":{"accountName":"A","realmName":"R","characterName":"S"},)"
       R"("target":{"accountName":"A","realmName":"R","characterName":"T"},"state":"completed",)"
       R"("phase":"done","progressPercent":100,"processedBytes":0,"totalBytes":0,)"
       R"("startedAtUnix":"1","finishedAtUnix":"2","result":{"copiedFiles":3,"copiedBytes":1024,)"
       R"("profileKeyFiles":1,"backup":)" +
           kBackupEntry + R"(},"errorMessage":null,"cancelRequested":false})"});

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
