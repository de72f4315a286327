#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "commands/decode.hpp"
#include "commands/encode.hpp"
#include "commands/handler.hpp"
#include "commands/runtime.hpp"
#include "lib/invoke_handler.hpp"

namespace ondri::commands {
namespace {

class FakeHost : public Host {
 public:
  bool has_channel(std::string_view id) override { return id == "channel-1"; }
  bool send_channel(std::string_view, std::string) override { return true; }
  std::optional<std::filesystem::path> pick_folder(std::string) override {
    return std::filesystem::path("/games/W\xFFoW");
  }
  std::optional<std::filesystem::path> pick_file(std::string, std::vector<FileFilter>) override {
    return std::nullopt;
  }
  std::vector<std::filesystem::path> pick_files(std::string, std::vector<FileFilter>) override {
    return {};
  }
  std::expected<void, std::string> open_signin(std::string) override { return {}; }
  std::expected<void, std::string> show_signin() override { return {}; }
  std::expected<void, std::string> close_signin() override {
    return std::unexpected(std::string("window is gone"));
  }
};

class Commands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_command_runtime(host_); }
  static void TearDownTestSuite() { stop_command_runtime(); }

  static Answer call(std::string name, std::optional<std::string> args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    Invocation inv{std::move(name), std::move(args), "main",
                   [&p](Answer a) { p.set_value(std::move(a)); }};
    EXPECT_TRUE(lib::invoke_handler(std::move(inv)));
    return f.get();
  }

  static inline FakeHost host_;
};

std::string invalid(std::string_view key, std::string_view command, std::string_view reason) {
  return json::quote(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

TEST_F(Commands, BadArgumentsAnswerTheInvalidArgsTextBeforeAnyBodyRuns) {
  struct Case {
    std::string name;
    std::optional<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {"scan_wow_wtf", "{}",
       invalid("gamePath", "scan_wow_wtf", "command scan_wow_wtf missing required key gamePath")},
      {"scan_wow_wtf", R"({"GamePath":"/g"})",
       invalid("gamePath", "scan_wow_wtf", "command scan_wow_wtf missing required key gamePath")},
      {"scan_wow_wtf", R"({"gamePath":null})",
       invalid("gamePath", "scan_wow_wtf", "invalid type: null, expected a string")},
      {"scan_wow_wtf", R"({"gamePath":3})",
       invalid("gamePath", "scan_wow_wtf", "invalid type: integer `3`, expected a string")},
      {"scan_wow_wtf", std::nullopt,
       invalid("gamePath", "scan_wow_wtf",
               "command scan_wow_wtf expected a value for key gamePath but the IPC call used a "
               "bytes payload")},
      {"read_enabled_addons", R"({"gamePath":"/g","realmName":"r"})",
       invalid("accountName", "read_enabled_addons",
               "command read_enabled_addons missing required key accountName")},
      {"match_curseforge_fingerprints", R"({"apiKey":"k","fingerprints":[4294967296]})",
       invalid("fingerprints", "match_curseforge_fingerprints",
               "invalid value: integer `4294967296`, expected u32")},
      {"estimate_wow_export_size", R"({"gamePath":"/g","selection":null})",
       invalid("selection",
               "estimate_wow_export_size",
               "invalid type: null, expected struct ExportSelection")},
      {"fingerprint_wow_addons",
       R"({"gamePath":"/g","directoryNames":[],"jobKey":"k","onProgress":"other"})",
       invalid("onProgress", "fingerprint_wow_addons",
               "invalid value: string \"other\", expected a channel opened for this call")},
  };
  for (const auto& c : cases) {
    Answer a = call(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.json, c.expected) << c.name;
  }
}

TEST_F(Commands, ExtraMembersAreIgnored) {
  Answer a = call("show_blizzard_signin", R"({"unrelated":[1,2]})");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, "null");
}

TEST_F(Commands, SignInWindowFailuresArePlainStrings) {
  Answer a = call("close_blizzard_signin", "{}");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"window is gone\"");
}

TEST_F(Commands, CancelFingerprintAnswersNullAndChecksItsKey) {
  EXPECT_EQ(call("cancel_addon_fingerprint", R"({"jobKey":"nobody"})"), (Answer{true, "null"}));
  EXPECT_FALSE(call("cancel_addon_fingerprint", R"({"jobKey":1})").ok);
  EXPECT_FALSE(call("cancel_addon_fingerprint", "{}").ok);
}

TEST_F(Commands, CancelFingerprintSetsTheRunningFlag) {
  auto flag = addon_scanner::register_fingerprint_cancel_flag("game-a");
  call("cancel_addon_fingerprint", R"({"jobKey":"game-b"})");
  EXPECT_FALSE(flag->load());
  call("cancel_addon_fingerprint", R"({"jobKey":"game-a"})");
  EXPECT_TRUE(flag->load());
  addon_scanner::remove_fingerprint_cancel_flag("game-a");
}

TEST_F(Commands, FolderPickerAnswersLossyUtf8) {
  Answer a = call("pick_wow_installation_directory", "{}");
  EXPECT_EQ(a.json, "\"/games/W\xEF\xBF\xBDoW\"");
  EXPECT_EQ(call("pick_ondri_profile_file", "{}").json, "null");
  EXPECT_EQ(call("pick_profile_screenshots", "{}").json, "[]");
}

TEST_F(Commands, BackupScopeIsCheckedBeforeTheGamePath) {
  const std::string scope_error =
      R"({"code":"restoreFailed","message":"Backup task failed: Invalid backup scope. Expected full, wtf, account, realm, or character."})";
  for (std::string scope : {"\"realms\"", "\"files\"", "\"wtf.\"", "\"full backup\""}) {
    Answer a = call("start_wow_backup", R"({"gamePath":"/no/such","scope":)" + scope + "}");
    EXPECT_EQ(a.json, scope_error) << scope;
  }
  for (std::string scope : {"null", "\"\"", "\"  \"", "\" realm \"", "\"REALM\"", "\"Wtf\""}) {
    Answer a = call("start_wow_backup", R"({"gamePath":"/no/such","scope":)" + scope + "}");
    EXPECT_NE(a.json, scope_error) << scope;
  }
}

// --- answers ---

TEST(Encode, BackupJobWritesEveryMemberWithNumbersForBytes) {
  backup_engine::BackupJob job;
  job.jobId = "backup-1700000000-0";
  job.gamePath = "/g/_retail_";
  job.scope = "Full";
  job.startedAtUnix = "1700000000";
  job.processedBytes = 1024;
  EXPECT_EQ(ok(job).json,
            R"({"jobId":"backup-1700000000-0","gamePath":"/g/_retail_","scope":"Full","state":"running",)"
            R"("startedAtUnix":"1700000000","finishedAtUnix":null,"result":null,"errorMessage":null,)"
            R"("progressPercent":0,"processedBytes":1024,"totalBytes":0,"outputSizeBytes":0})");
}

TEST(Encode, UploadJobWritesByteCountsAsText) {
  package_upload::PackageUploadJob job;
  job.jobId = "package-upload-1-0";
  job.processedBytes = "1024";
  job.startedAtUnix = "1";
  job.state = JobState::cancelled;
  EXPECT_EQ(ok(job).json,
            R"({"jobId":"package-upload-1-0","gamePath":"","packagePath":"","fileName":"",)"
            R"("state":"cancelled","phase":"checking","progressPercent":0,"processedBytes":"1024",)"
            R"("totalBytes":"0","startedAtUnix":"1","finishedAtUnix":null,"result":null,"errorMessage":null})");
}

TEST(Encode, CloneJobCarriesTargetsPhaseAndCancelFlag) {
  character_clone::CharacterCloneJob job;
  job.jobId = "clone-1-0";
  job.source = {"A", "R", "S"};
  job.target = {"A", "R", "T"};
  job.phase = character_clone::ClonePhase::switchingProfiles;
  job.startedAtUnix = "1";
  EXPECT_EQ(ok(job).json,
            R"({"jobId":"clone-1-0","gamePath":"","source":{"accountName":"A","realmName":"R","characterName":"S"},)"
            R"("target":{"accountName":"A","realmName":"R","characterName":"T"},"state":"running",)"
            R"("phase":"switchingProfiles","progressPercent":0,"processedBytes":0,"totalBytes":0,)"
            R"("startedAtUnix":"1","finishedAtUnix":null,"result":null,"errorMessage":null,"cancelRequested":false})");
}

TEST(Encode, AddonWithoutOptionalsWritesNullsAndEmptyLists) {
  addon_scanner::InstalledAddon addon;
  addon.name = "Details";
  addon.directoryName = "Details";
  addon.tocPath = "/g/Interface/AddOns/Details/Details.toc";
  EXPECT_EQ(ok(std::vector{addon}).json,
            R"([{"name":"Details","version":null,"author":null,"dependencies":[],"directoryName":"Details",)"
            R"("tocPath":"/g/Interface/AddOns/Details/Details.toc","wagoId":null,"curseProjectId":null}])");
}

TEST(Encode, WireNamesOfEnumerations) {
  EXPECT_EQ(to_json(JobState::cancelled), "cancelled");
  EXPECT_EQ(to_json(character_clone::ClonePhase::switchingProfiles), "switchingProfiles");
  EXPECT_EQ(to_json(wtf_scanner::SavedVariablesOwnerKind::notInstalled), "notInstalled");
  EXPECT_EQ(to_json(import_engine::ImportFileStatus::new_), "new");
  EXPECT_EQ(to_json(WowFlavor::classicEra), "classicEra");
}

TEST(Encode, ErrorForms) {
  EXPECT_EQ(error(addon_scanner::EnabledAddonsError{addon_scanner::EnabledAddonsErrorCode::readFailed, ""}).json,
            R"({"code":"readFailed","message":""})");
  EXPECT_EQ(wire_name(wow_detection::WowDetectionErrorCode{0}), "detectionTaskFailed");
  EXPECT_EQ(error(character_clone::CharacterCloneError{character_clone::CharacterCloneErrorKind::cancelled, "a\"b\nc"}).json,
            R"({"cancelled":"a\"b\nc"})");
  EXPECT_EQ(error(profile_pictures::ProfilePictureError{profile_pictures::ProfilePictureErrorKind::network, "x"}).json,
            R"({"kind":"network","message":"x"})");
  EXPECT_EQ(wire_name(package_upload::PackageUploadErrorCode{2}), "uploadFailed");
  EXPECT_EQ(wire_name(package_download::PackageDownloadErrorCode{2}), "downloadFailed");
  EXPECT_EQ(wire_name(package_download::PackageDownloadErrorCode{4}), "jobMissing");
}

// --- argument records ---

template <typename F>
bool decodes(F&& decode, std::string_view text) {
  try {
    decode(*json::parse(text));
    return true;
  } catch (const json::DecodeError&) {
    return false;
  }
}

TEST(Decode, ExportSelection) {
  const std::string base = R"("addonDirectories":[],"savedVariablePaths":[],"includeSettings":true,"profileName":"P","description":"")";
  struct Case {
    std::string members;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {R"(,"profileId":null)", false},
      {R"(,"bannerPath":null,"carryPicturesFrom":null,"scope":null,"shareFromCharacter":null)", true},
      {R"(,"settingsAddonCount":-1)", false},
      {R"(,"settingsAddonCount":1.5)", false},
      {R"(,"excludedCategories":["Layout"])", false},
      {R"(,"excludedCategories":["layout","gameSettings"])", true},
      {R"(,"sharedAddons":[{"folder":"a","name":"b","provider":"c","projectId":"d","version":"e"}])", true},
      {R"(,"sharedAddons":[{"folder":"a","name":"b","provider":"c","version":"e"}])", false},
      {R"(,"scope":{"accountName":"A","unknown":1})", true},
      {R"(,"shareFromCharacter":{"accountName":"A","realmName":"R"})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodes(decode_export_selection, "{" + base + c.members + "}"), c.ok) << c.members;
  }
  auto s = decode_export_selection(*json::parse("{" + base + "}"));
  EXPECT_EQ(s.profileId, "");
  EXPECT_EQ(s.settingsAddonCount, 0u);
}

TEST(Decode, CloneRequestAndCharacterTarget) {
  const std::string t = R"({"accountName":"A","realmName":"R","characterName":"C"})";
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"source":)" + t + R"(,"target":)" + t + "}", true},
      {"[" + t + "," + t + "]", true},
      {R"([["A","R","C"],["A","R","D"],true,["chat"]])", true},
      {"[" + t + "]", false},
      {"[" + t + "," + t + ",false,[],1]", false},
      {R"({"source":)" + t + R"(,"target":)" + t + R"(,"includeAccountSettings":null})", false},
      {R"({"source":)" + t + R"(,"target":)" + t + R"(,"excludedCategories":null})", false},
      {R"({"source":)" + t + R"(,"source":)" + t + R"(,"target":)" + t + "}", false},
      {R"({"source":{"accountName":"A","realmName":"R"},"target":)" + t + "}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes(decode_clone_request, c.text), c.ok) << c.text;
}

TEST(Decode, ImportAndTransferRecords) {
  EXPECT_TRUE(decodes(decode_conflict_resolution, R"("overwrite")"));
  EXPECT_FALSE(decodes(decode_conflict_resolution, R"("Overwrite")"));
  EXPECT_TRUE(decodes(decode_import_selection, R"({"addons":true,"savedVariables":false,"settings":true})"));
  EXPECT_FALSE(decodes(decode_import_selection,
                       R"({"addons":true,"savedVariables":false,"settings":true,"excludedCategories":null})"));
  EXPECT_TRUE(decodes(decode_import_profile_scope, R"({"accountName":"A"})"));
  EXPECT_FALSE(decodes(decode_import_profile_scope, R"({"realmName":"R"})"));
  EXPECT_FALSE(decodes(decode_upload_request, R"({"target":"Package","supabaseUrl":"u","supabaseAnonKey":"k","accessToken":"t","objectPath":"o"})"));
  EXPECT_TRUE(decodes(decode_download_request, R"({"target":"backup","url":"u","profileName":"p","version":"v","fileName":null})"));
  try {
    decode_upload_request(*json::parse("{}"));
    FAIL();
  } catch (const json::DecodeError& e) {
    EXPECT_STREQ(e.what(), "missing field `target`");
  }
}

TEST(Decode, DiscordReleaseDefaultsAndRefusals) {
  const std::string base = R"("name":"n","version":"v","summary":"s","url":"u")";
  auto r = decode_discord_release(*json::parse("{" + base + "}"));
  EXPECT_EQ(r.message, "");
  EXPECT_FALSE(r.allowMentions);
  EXPECT_FALSE(decodes(decode_discord_release, "{" + base + R"(,"message":null})"));
  EXPECT_FALSE(decodes(decode_discord_release, "{" + base + R"(,"name":"again"})"));
  EXPECT_TRUE(decodes(decode_discord_release, "{" + base + R"(,"addonCount":4294967295,"tags":null})"));
  EXPECT_FALSE(decodes(decode_discord_release, "{" + base + R"(,"addonCount":4294967296})"));
}

}  // namespace
}  // namespace ondri::commands
