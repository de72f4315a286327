/*
 * Checks the command layer at two levels. The Commands tests pass a command name and raw JSON
 * argument text through call() to invoke_handler, wait for the Answer, and look at its ok flag and
 * JSON text, often down to the last character because that text is what the caller receives. They
 * share one run time and one fake host, both set up once for the suite, and the host's fields
 * decide what the folder and window commands answer. The Decode tests need neither: they parse
 * JSON text, hand it straight to the decode functions, and treat a thrown DecodeError as the
 * refusal, whose wording some cases also check.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <future>

#include "commands/decode.hpp"
#include "commands/dispatch.hpp"
#include "commands/encode.hpp"
#include "commands/handler.hpp"
#include "commands/runtime.hpp"
#include "commands/test_host.hpp"

namespace ondri::commands {
namespace {

// The run time is started once for the whole suite, not once per test, so whatever a test leaves
// behind in it or in host_ is still there for the next one. A test that registers something has to
// remove it again.
class Commands : public ::testing::Test {
 protected:
  // The host is filled in before the run time starts, as commands may read it from then on.
  // Several expected texts below depend on these values, so a change here has to be matched there.
  static void SetUpTestSuite() {
    host_.channel_prefix = "channel-1";
    // The byte 0xFF can't occur in UTF-8, so this folder name has no exact JSON form.
    // FolderPickerAnswersLossyUtf8 relies on it to see the replacement character.
    host_.folder = std::filesystem::path("/games/W\xFFoW");
    // Closing the sign-in window is made to fail with this text, which
    // SignInWindowFailuresArePlainStrings expects back as the whole answer.
    host_.windows.close = std::unexpected(std::string("window is gone"));
    start_command_runtime(host_);
  }
  static void TearDownTestSuite() { stop_command_runtime(); }

  // Turns the callback style of a command into a plain function call: the reply callback fulfils a
  // promise and the caller blocks on its future. With args as std::nullopt the call carries no
  // JSON text at all, which is a different case from "{}".
  static Answer call(std::string name, std::optional<std::string> args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    // The callback holds a reference to p on this stack frame. That works because the function
    // doesn't return before f.get() has the answer, even when a handler replies from another
    // thread. A promise takes one value, so one answer per call is expected.
    Invocation inv{std::move(name), std::move(args), "main",
                   [&p](Answer a) { p.set_value(std::move(a)); }};
    // EXPECT_ and not ASSERT_, since the ASSERT_ macros return without a value and can't be used
    // in a function that returns an Answer.
    EXPECT_TRUE(commands::invoke_handler(std::move(inv)));
    return f.get();
  }

  // Static because SetUpTestSuite runs without a fixture object, and inline so that it can be
  // defined inside the class.
  static inline FakeHost host_;
};

// Builds the complete answer for a refused argument. The text is itself a JSON string, so
// json::quote adds the outer quotes and escapes inner ones: a reason holding "other" in quotes
// appears with backslashes in the answer. Key and command stand between backticks, which need no
// escaping.
std::string invalid(std::string_view key, std::string_view command, std::string_view reason) {
  return json::quote(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

// The paths and keys in these calls are made up, yet each answer speaks only of the argument,
// which shows that decoding comes before the command's own work.
TEST_F(Commands, BadArgumentsAnswerTheInvalidArgsTextBeforeAnyBodyRuns) {
  struct Case {
    std::string name;
    std::optional<std::string> args;
    std::string expected;
  };
  // Each row breaks one rule. Key names are case-sensitive, so "GamePath" counts as a missing
  // gamePath. A missing key, a null and a wrong type have different texts, and a call without JSON
  // text has its own. Numbers must fit u32: 4294967296 is 2^32, one above the largest value, and
  // is an invalid value like -1, while 1.5 is an invalid type. Faults inside a record are reported
  // under the outer key: a release without summary names release as the argument and summary as
  // the missing field.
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
       invalid("selection", "estimate_wow_export_size",
               "invalid type: null, expected struct ExportSelection")},
      {"match_curseforge_fingerprints", R"({"apiKey":"k","fingerprints":[-1]})",
       invalid("fingerprints", "match_curseforge_fingerprints",
               "invalid value: integer `-1`, expected u32")},
      {"fetch_curseforge_mods", R"({"apiKey":"k","modIds":[1.5]})",
       invalid("modIds", "fetch_curseforge_mods",
               "invalid type: floating point `1.5`, expected u32")},
      {"download_profile_pictures", R"({"gamePath":"/g","profileId":"p","urls":null})",
       invalid("urls", "download_profile_pictures", "invalid type: null, expected a sequence")},
      {"start_package_upload", R"({"packagePath":"/p"})",
       invalid("gamePath", "start_package_upload",
               "command start_package_upload missing required key gamePath")},
      {"send_discord_release",
       R"({"webhookUrl":"u","release":{"name":"n","version":"v","url":"u"}})",
       invalid("release", "send_discord_release", "missing field `summary`")},
      {"plan_character_clone", R"({"gamePath":"/g","request":{"source":["A","R","C"]}})",
       invalid("request", "plan_character_clone", "missing field `target`")},
      {"list_wow_backups", "[]",
       invalid("gamePath", "list_wow_backups",
               "invalid type: sequence, expected a map of arguments")},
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

// Unknown keys don't make a call fail, so a caller may send more than the handler reads. A command
// with nothing to return answers the JSON text null with ok set.
TEST_F(Commands, ExtraMembersAreIgnored) {
  Answer a = call("show_blizzard_signin", R"({"unrelated":[1,2]})");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, "null");
}

// This failure is a bare JSON string, unlike the backup and game path failures below, which are
// records with a code and a message. The quotes in the expected text belong to the JSON.
TEST_F(Commands, SignInWindowFailuresArePlainStrings) {
  Answer a = call("close_blizzard_signin", "{}");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"window is gone\"");
}

// Cancelling a job that isn't running is no error: no job is registered as "nobody", and the
// answer is still ok with null. The key itself is checked all the same, so a number or a missing
// jobKey is refused.
TEST_F(Commands, CancelFingerprintAnswersNullAndChecksItsKey) {
  EXPECT_EQ(call("cancel_addon_fingerprint", R"({"jobKey":"nobody"})"), (Answer{true, "null"}));
  EXPECT_FALSE(call("cancel_addon_fingerprint", R"({"jobKey":1})").ok);
  EXPECT_FALSE(call("cancel_addon_fingerprint", "{}").ok);
}

// The flag is registered directly, in place of a real fingerprint run, so the test can watch it.
// Cancelling "game-b" has to leave the flag of "game-a" alone, and only the matching key sets it.
TEST_F(Commands, CancelFingerprintSetsTheRunningFlag) {
  auto flag = addon_scanner::register_fingerprint_cancel_flag("game-a");
  call("cancel_addon_fingerprint", R"({"jobKey":"game-b"})");
  EXPECT_FALSE(flag->load());
  call("cancel_addon_fingerprint", R"({"jobKey":"game-a"})");
  EXPECT_TRUE(flag->load());
  // The registration isn't tied to this test's lifetime, so it's taken out by hand. Otherwise a
  // later test in the process could still find "game-a".
  addon_scanner::remove_fingerprint_cancel_flag("game-a");
}

// The invalid byte 0xFF of the host's folder comes back as EF BF BD, the UTF-8 form of U+FFFD, and
// the bytes around it are kept. The host has no file or screenshots set, which shows the two empty
// forms: null for a picker of one path, and an empty array for a picker of several.
TEST_F(Commands, FolderPickerAnswersLossyUtf8) {
  Answer a = call("pick_wow_installation_directory", "{}");
  EXPECT_EQ(a.json, "\"/games/W\xEF\xBF\xBDoW\"");
  EXPECT_EQ(call("pick_ondri_profile_file", "{}").json, "null");
  EXPECT_EQ(call("pick_profile_screenshots", "{}").json, "[]");
}

// Both arguments are bad in the first loop, as /no/such is no game folder either. Getting the
// scope message therefore proves which check runs first.
TEST_F(Commands, BackupScopeIsCheckedBeforeTheGamePath) {
  const std::string scope_error =
      R"({"code":"restoreFailed","message":"Backup task failed: Invalid backup scope. Expected full, wtf, account, realm, or character."})";
  // The values already carry their JSON quotes, so that the second loop can also pass a bare null.
  // A scope has to match a whole word: "realms", "wtf." and "full backup" contain or resemble
  // valid ones and are still refused.
  for (std::string scope : {"\"realms\"", "\"files\"", "\"wtf.\"", "\"full backup\""}) {
    Answer a = call("start_wow_backup", R"({"gamePath":"/no/such","scope":)" + scope + "}");
    EXPECT_EQ(a.json, scope_error) << scope;
  }
  // These scopes are accepted: null, empty and blank text, any letter case, and surrounding white
  // space, including the non-ASCII spaces U+00A0 and U+2003. The calls go on to the game path, so
  // the test only asks that the answer isn't the scope error.
  for (std::string scope : {"null", "\"\"", "\"  \"", "\" realm \"", "\"REALM\"", "\"Wtf\"",
                            "\"\\u00a0realm\\u2003\""}) {
    Answer a = call("start_wow_backup", R"({"gamePath":"/no/such","scope":)" + scope + "}");
    EXPECT_NE(a.json, scope_error) << scope;
  }
}

// The game path is checked once, at the command's edge; the answer is the
// engine's own record with the message the engines gave before.
TEST_F(Commands, AGamePathThatNamesNoFolderIsAnsweredWithTheEnginesRecord) {
  // This text starts with the key name, ready to be put inside an argument object, whereas
  // export_selection below is only the value and its rows write the key themselves.
  const std::string selection =
      R"("selection":{"addons":true,"savedVariables":true,"settings":true})";
  const std::string export_selection =
      R"({"addonDirectories":[],"savedVariablePaths":[],"includeSettings":true,"profileName":"P","description":""})";
  const std::string game = "/no/such/World of Warcraft/_retail_";
  // The quoted form goes into the JSON arguments. The plain form is needed for the expected
  // message, where json::compact does the escaping.
  const std::string quoted = json::quote(game);
  struct Case {
    std::string name, args;
  };
  // Every row has to decode fully, or the answer would be the invalid args string and not the
  // engine's record. Commands with optional arguments appear twice, for example
  // start_wow_export_profile with and without a selection, because the game path must be refused
  // in the same way on both paths. A new command that takes a game path belongs in this list.
  const Case cases[] = {
      {"analyze_ondri_import", R"({"gamePath":)" + quoted + R"(,"packagePath":"/p.ondri"})"},
      {"import_ondri_profile", R"({"gamePath":)" + quoted +
                                   R"(,"packagePath":"/p.ondri","conflictResolution":"skip",)" +
                                   selection + "}"},
      {"start_ondri_import", R"({"gamePath":)" + quoted +
                                 R"(,"packagePath":"/p.ondri","conflictResolution":"skip",)" +
                                 selection + "}"},
      {"list_ondri_import_jobs", R"({"gamePath":)" + quoted + "}"},
      {"restore_wow_backup", R"({"gamePath":)" + quoted + R"(,"backupPath":"/b.zip"})"},
      {"delete_wow_backup", R"({"gamePath":)" + quoted + R"(,"backupPath":"/b.zip"})"},
      {"create_wow_backup", R"({"gamePath":)" + quoted + "}"},
      {"start_wow_backup", R"({"gamePath":)" + quoted + R"(,"scope":"wtf"})"},
      {"list_wow_backups", R"({"gamePath":)" + quoted + "}"},
      {"list_wow_backup_jobs", R"({"gamePath":)" + quoted + "}"},
      {"open_wow_backups_folder", R"({"gamePath":)" + quoted + "}"},
      {"scan_wow_addons", R"({"gamePath":)" + quoted + "}"},
      {"scan_wow_wtf", R"({"gamePath":)" + quoted + "}"},
      {"estimate_wow_export_size",
       R"({"gamePath":)" + quoted + R"(,"selection":)" + export_selection + "}"},
      {"start_wow_export_profile",
       R"({"gamePath":)" + quoted + R"(,"selection":)" + export_selection + "}"},
      {"start_wow_export_profile", R"({"gamePath":)" + quoted + "}"},
      {"export_wow_profile", R"({"gamePath":)" + quoted + "}"},
      {"list_wow_export_jobs", R"({"gamePath":)" + quoted + "}"},
      {"list_wow_exports", R"({"gamePath":)" + quoted + "}"},
      {"delete_wow_export", R"({"gamePath":)" + quoted + R"(,"exportPath":"/e.ondri"})"},
      {"open_wow_exports_folder", R"({"gamePath":)" + quoted + "}"},
      {"open_wow_exports_folder", R"({"gamePath":)" + quoted + R"(,"exportPath":"/e.ondri"})"},
      {"read_wow_export_thumbnail", R"({"gamePath":)" + quoted + R"(,"exportPath":"/e.ondri"})"},
      {"read_wow_export_banner", R"({"gamePath":)" + quoted + R"(,"exportPath":"/e.ondri"})"},
      {"read_wow_export_screenshots", R"({"gamePath":)" + quoted + R"(,"exportPath":"/e.ondri"})"},
  };
  const std::string expected = json::compact(json::Json{
      {"code", "invalidInstallationPath"},
      {"message", "The selected path is not a valid WoW installation directory: " + game}});
  for (const auto& c : cases) {
    const Answer a = call(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.json, expected) << c.name;
  }
}

// --- argument records ---

template <typename F>
bool decodes(F&& decode, std::string_view text) {
  // Only DecodeError counts as a refusal. Any other exception leaves the helper and fails the
  // test, so a fault in a decoder isn't mistaken for a rejected input.
  try {
    decode(*json::parse(text));
    return true;
  } catch (const json::DecodeError&) {
    return false;
  }
}

// The refusal's reason, or "" when `text` decodes.
template <typename F>
std::string refusal(F&& decode, const std::string& text) {
  auto v = json::parse(text);
  // A typing mistake in a table's JSON comes back as a reason of its own, so a row that should
  // decode fails with the parser's message next to it.
  if (!v) return "unparsable test text: " + v.error();
  try {
    decode(*v);
    return "";
  } catch (const json::DecodeError& e) {
    return e.what();
  }
}

TEST(Decode, ExportSelection) {
  // The members stand without braces. with_base adds the opening one, and each row appends its
  // extra members and closes the object.
  const std::string base =
      R"("addonDirectories":[],"savedVariablePaths":[],"includeSettings":true,"profileName":"P","description":"")";
  const std::string with_base = "{" + base;
  struct Case {
    std::string text;
    bool ok;
    std::string_view reason = "";  // a part of the refusal's reason
  };
  const Case cases[] = {
      {with_base + "}", true},
      {with_base + R"(,"profileId":null})", false},
      {with_base +
           R"(,"bannerPath":null,"carryPicturesFrom":null,"scope":null,"shareFromCharacter":null})",
       true},
      {with_base + R"(,"settingsAddonCount":-1})", false},
      {with_base + R"(,"settingsAddonCount":1.5})", false},
      {with_base + R"(,"excludedCategories":["Layout"]})", false},
      {with_base + R"(,"excludedCategories":["layouts"]})", false},
      {with_base + R"(,"excludedCategories":["layout","gameSettings"]})", true},
      {with_base + R"(,"excludedCategories":[{"macros":null},"chat"]})", true},
      {with_base + R"(,"excludedCategories":[{"macros":1}]})", false},
      {with_base + R"(,"excludedCategories":[{"macros":null,"chat":null}]})", false},
      {with_base + R"(,"excludedCategories":[{"Macros":null}]})", false},
      {with_base + R"(,"excludedCategories":[{}]})", false},
      {with_base +
           R"(,"sharedAddons":[{"folder":"a","name":"b","provider":"c","projectId":"d","version":"e"}]})",
       true},
      {with_base + R"(,"sharedAddons":[{"folder":"a","name":"b","provider":"c","version":"e"}]})",
       false},
      {with_base + R"(,"sharedAddons":[["a","b","c","d","e"]]})", true},
      {with_base + R"(,"sharedAddons":[["a","b","c","d"]]})", false},
      {with_base + R"(,"scope":{"accountName":"A","unknown":1}})", true},
      {with_base + R"(,"scope":{}})", true},
      {with_base + R"(,"scope":["A",null,null]})", true},
      {with_base + R"(,"scope":["A","R"]})", false, "invalid length 2"},
      {with_base + R"(,"scope":["A","R","C","D"]})", false, "invalid length 4"},
      {with_base + R"(,"shareFromCharacter":{"accountName":"A","realmName":"R"}})", false},
      {with_base + R"(,"shareFromCharacter":["A","R"]})", false},
      {with_base + R"(,"shareFromCharacter":["A","R","C"]})", true},
      {with_base + R"(,"enabledAddonFolders":null})", false},
      {with_base + R"(,"tags":["a"],"summary":"s","unknown":{"x":[1]}})", true},
      {with_base + R"(,"settingsAddonCount":18446744073709551615})", true},
      {with_base + R"(,"settingsAddonCount":18446744073709551616})", false},
      {with_base + R"(,"settingsAddonCount":-0})", false},
      {R"({"addonDirectories":[],"savedVariablePaths":[],"includeSettings":true,"description":""})",
       false, "missing field `profileName`"},
      {R"({"addonDirectories":[],"savedVariablePaths":[],"includeSettings":true,"ProfileName":"P","description":""})",
       false, "missing field `profileName`"},
      // Present members are read in key byte order before missing ones count.
      {R"({"addonDirectories":[],"savedVariablePaths":[],"includeSettings":true,"description":1})",
       false, "member `description`"},
      {R"({"tags":1,"addonDirectories":[],"savedVariablePaths":[],"includeSettings":true,"description":1})",
       false, "member `description`"},
      {R"({"profileName":1,"profileId":1,"addonDirectories":[],"savedVariablePaths":[],"includeSettings":true,"description":""})",
       false, "member `profileId`"},
      {R"([["Details"],[],[],false,[],null,"P",""])", true},
      {R"([["Details"],[],[],false,[{"chat":null}],["A",null,null],"P",""])", true},
      {R"([["Details"],[],[],false,[],null,"P"])", false, "`description`"},
      {R"([["Details"],[],[],false,[],["A","R"],"P",""])", false, "invalid length 2"},
      {R"([[],[],[],false,[],null,"P","","",[],null,null,"","",[],"",null,[],0])", true},
      {R"([[],[],[],false,[],null,"P","","",[],null,null,"","",[],"",null,[],0,1])", false,
       "invalid length 20"},
  };
  for (const auto& c : cases) {
    const std::string reason = refusal(decode_export_selection, c.text);
    // An empty reason means the text decoded, so this one comparison covers accepted and refused
    // rows.
    EXPECT_EQ(reason.empty(), c.ok) << c.text << ": " << reason;
    // A row without a reason passes here whatever the message, because find("") returns 0 on every
    // string.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
  }
  // Looks at the decoded values, not just at acceptance: members left out get an empty string,
  // zero or no value, and the object form {"macros":null} gives the same category as the plain
  // name.
  auto s = decode_export_selection(
      *json::parse(with_base + R"(,"excludedCategories":[{"macros":null}]})"));
  EXPECT_EQ(s.profileId, "");
  EXPECT_EQ(s.settingsAddonCount, 0u);
  EXPECT_FALSE(s.scope);
  EXPECT_EQ(s.excludedCategories, std::vector<SettingsCategory>{SettingsCategory::macros});
}

TEST(Decode, CloneRequestAndCharacterTarget) {
  // One character target serves as both source and target, since decoding doesn't compare the two.
  const std::string t = R"({"accountName":"A","realmName":"R","characterName":"C"})";
  struct Case {
    std::string text;
    bool ok;
  };
  // As an array the request takes two to four values: source, target, then a flag and a category
  // list that may be left off. One value or five are refused. As an object, the last two may be
  // absent but not null. A repeated source is refused even though both copies are equal.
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

TEST(Decode, SmallerRecordsFollowTheirMemberRules) {
  struct Case {
    std::string_view what;
    std::function<void(const json::Value&)> decode;
    std::string text;
    bool ok;
    std::string_view reason = "";  // a part of the refusal's reason
  };
  // The lambdas drop the decoded record, which gives decoders with different result types the one
  // signature the table stores.
  auto conflict = [](const json::Value& v) { decode_conflict_resolution(v); };
  auto selection = [](const json::Value& v) { decode_import_selection(v); };
  auto scope = [](const json::Value& v) { decode_import_profile_scope(v); };
  auto target = [](const json::Value& v) { decode_character_target(v); };
  auto upload = [](const json::Value& v) { decode_upload_request(v); };
  auto download = [](const json::Value& v) { decode_download_request(v); };
  auto avatar = [](const json::Value& v) { decode_avatar_upload(v); };
  auto release = [](const json::Value& v) { decode_discord_release(v); };
  // The four members a release can't do without, again without braces, so that rows can add to
  // them or repeat one.
  const std::string r = R"("name":"n","version":"v","summary":"s","url":"u")";
  // The rules differ by record. This scope needs accountName, although the export selection's
  // scope accepts an empty object. Several missing members are reported by the first:
  // {"settings":true} names addons, not savedVariables. A known key given twice is refused, but an
  // unknown one may repeat. In a release, message and allowMentions may be absent but not null,
  // while imageUrl or tags may be null. addonCount ends at 4294967295, the largest u32, so
  // 4294967296 is refused.
  const Case cases[] = {
      {"overwrite", conflict, R"("overwrite")", true},
      {"skip", conflict, R"("skip")", true},
      {"capital resolution", conflict, R"("Overwrite")", false, "unknown variant `Overwrite`"},
      {"selection flags", selection, R"({"addons":true,"savedVariables":false,"settings":true})",
       true},
      {"selection names the first missing flag", selection, R"({"settings":true})", false,
       "`addons`"},
      {"selection categories null", selection,
       R"({"addons":true,"savedVariables":false,"settings":true,"excludedCategories":null})",
       false},
      {"selection mapping and target null", selection,
       R"({"addons":true,"savedVariables":false,"settings":true,"profileMapping":null,"targetCharacter":null})",
       true},
      {"selection as an array", selection, R"([true,false,true,["chat"]])", true},
      {"selection target without character", selection,
       R"({"addons":true,"savedVariables":false,"settings":true,"targetCharacter":{"accountName":"A","realmName":"R","characterName":null}})",
       false, "characterName"},
      {"account scope", scope, R"({"accountName":"A"})", true},
      {"realm scope without account", scope, R"({"realmName":"R"})", false, "`accountName`"},
      {"scope as three values", scope, R"(["A",null,null])", true},
      {"scope as one value", scope, R"(["A"])", false, "invalid length 1"},
      {"scope as four values", scope, R"(["A","R","C","D"])", false},
      {"target as three strings", target, R"(["A","R","C"])", true},
      {"target as four strings", target, R"(["A","R","C","D"])", false},
      {"target key twice", target,
       R"({"accountName":"A","accountName":"B","realmName":"R","characterName":"C"})", false,
       "duplicate"},
      {"target unknown key twice", target,
       R"({"accountName":"A","x":1,"realmName":"R","x":2,"characterName":"C"})", true},
      {"upload target capital", upload,
       R"({"target":"Package","supabaseUrl":"u","supabaseAnonKey":"k","accessToken":"t","objectPath":"o"})",
       false},
      {"upload names target first", upload, "{}", false, "missing field `target`"},
      {"download file name null", download,
       R"({"target":"backup","url":"u","profileName":"p","version":"v","fileName":null})", true},
      {"download without version", download, R"({"target":"package","url":"u","profileName":"p"})",
       false, "`version`"},
      {"avatar without payload", avatar,
       R"({"supabaseUrl":"u","supabaseAnonKey":"k","accessToken":"t","objectPath":"o","contentType":"image/png"})",
       false, "`fileBase64`"},
      {"release defaults", release, "{" + r + "}", true},
      {"release message null", release, "{" + r + R"(,"message":null})", false},
      {"release mentions null", release, "{" + r + R"(,"allowMentions":null})", false},
      {"release key twice", release, "{" + r + R"(,"name":"again"})", false,
       "duplicate field `name`"},
      {"release unknown key twice", release, "{" + r + R"(,"extra":1,"extra":"again"})", true},
      {"release nullable members null", release,
       "{" + r +
           R"(,"imageUrl":null,"authorName":null,"authorIconUrl":null,"gameLabel":null,"tags":null,"addonCount":null,"changelog":null})",
       true},
      {"release largest count", release, "{" + r + R"(,"addonCount":4294967295})", true},
      {"release count too large", release, "{" + r + R"(,"addonCount":4294967296})", false},
      {"release without url", release, R"({"name":"n","version":"v","summary":"s"})", false,
       "`url`"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    // ASSERT_ ends the test here, because the next step dereferences the parse result and would
    // have no value to read.
    ASSERT_TRUE(v) << c.what;
    try {
      c.decode(*v);
      // Reached only when the decoder didn't throw, so a row that should be refused fails here.
      // The catch below covers the opposite mistake and checks the reason.
      EXPECT_TRUE(c.ok) << c.what;
    } catch (const json::DecodeError& e) {
      EXPECT_FALSE(c.ok) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
  // A release with just the four required members gets an empty message and mentions switched off,
  // so mentions have to be asked for explicitly.
  auto d = decode_discord_release(*json::parse("{" + r + "}"));
  EXPECT_EQ(d.message, "");
  EXPECT_FALSE(d.allowMentions);
}

}  // namespace
}  // namespace ondri::commands
