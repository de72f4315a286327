// What every command answers when its blocking task ends abnormally: the
// module's error form with its generic code and prefix, or the success value
// [] for the running-clients list. Bodies are replaced through the run time's
// test hook, so no engine runs.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <regex>
#include <set>

#include "commands/commands.hpp"
#include "commands/dispatch.hpp"
#include "commands/runtime.hpp"
#include "commands/test_host.hpp"

namespace ondri::commands {
namespace {

// How a command answers a failed task; {F} stands for the task failure text
// as it appears inside a JSON string.
enum class Form { record, clone, picture, plain, empty_list, no_task };

// One command with arguments its handler can decode, and the answer it must give when its task
// fails. A row without a prefix expects the message to start with the failure text itself.
struct TaskCase {
  std::string_view name;
  std::string args;
  Form form;
  std::string_view code_or_kind = "";  // record code, picture kind
  std::string_view prefix = "";
};

// These texts are built from one another, so they must stay in this order: kCloneRequest joins
// kTarget twice, and namespace-scope objects in one source file are initialised from top to
// bottom.
const std::string kTarget = R"({"accountName":"A","realmName":"R","characterName":"C"})";
const std::string kCloneRequest = "[" + kTarget + "," + kTarget + "]";
const std::string kUploadRequest =
    R"({"target":"package","supabaseUrl":"u","supabaseAnonKey":"k","accessToken":"t","objectPath":"o"})";
// Spliced into the arguments of estimate_wow_export_size as the value of "selection", so it has to
// remain a complete JSON object.
const std::string kSelection =
    R"({"addonDirectories":[],"savedVariablePaths":[],"includeSettings":true,"profileName":"P","description":""})";
// Shared by import_ondri_profile and start_ondri_import, which take the same arguments.
const std::string kImportArgs =
    R"({"gamePath":"/g","packagePath":"/p.ondri","conflictResolution":"skip","selection":{"addons":true,"savedVariables":true,"settings":true}})";

// Each prefix ends in a colon and a space because expected_answer puts the failure text directly
// behind it.
constexpr std::string_view kDetect = "WoW installation detection task failed: ";
constexpr std::string_view kExport = "Export task failed: ";
constexpr std::string_view kImport = "Import task failed: ";
constexpr std::string_view kBackup = "Backup task failed: ";

// The table is built on the first call, from inside a test, when the namespace-scope strings it
// concatenates are already initialised. Later calls return the same vector.
const std::vector<TaskCase>& cases() {
  // A new command needs a row here, or TheTableCoversEveryCommandOnce fails. The arguments must
  // decode, because the test expects the failed task's answer and not one about bad arguments.
  static const std::vector<TaskCase> all{
      {"open_blizzard_signin", R"({"url":"https://oauth.battle.net/x"})", Form::no_task},
      {"show_blizzard_signin", "{}", Form::no_task},
      {"close_blizzard_signin", "{}", Form::no_task},
      {"detect_wow_installations", "{}", Form::record, "detectionTaskFailed", kDetect},
      {"detect_wow_installations_in_path", R"({"path":"/g"})", Form::record, "detectionTaskFailed",
       kDetect},
      {"pick_wow_installation_directory", "{}", Form::record, "detectionTaskFailed", kDetect},
      {"list_running_wow_clients", "{}", Form::empty_list},
      {"launch_world_of_warcraft", R"({"gamePath":"/g"})", Form::plain, "",
       "World of Warcraft launch task failed: "},
      {"scan_wow_addons", R"({"gamePath":"/g"})", Form::record, "scanFailed",
       "AddOn scan failed: "},
      {"scan_wow_wtf", R"({"gamePath":"/g"})", Form::record, "scanFailed", "WTF scan failed: "},
      {"read_enabled_addons",
       R"({"gamePath":"/g","accountName":"A","realmName":"R","characterName":"C"})", Form::record,
       "readFailed", "Reading the AddOn list failed: "},
      {"estimate_wow_export_size", R"({"gamePath":"/g","selection":)" + kSelection + "}",
       Form::record, "exportFailed", kExport},
      {"start_wow_export_profile", R"({"gamePath":"/g"})", Form::record, "exportFailed", kExport},
      {"export_wow_profile", R"({"gamePath":"/g"})", Form::record, "exportFailed", kExport},
      {"list_wow_export_jobs", R"({"gamePath":"/g"})", Form::record, "exportFailed", kExport},
      {"cancel_wow_export_job", R"({"jobId":"export-1-0"})", Form::record, "exportFailed", kExport},
      {"list_wow_exports", R"({"gamePath":"/g"})", Form::record, "exportFailed", kExport},
      {"delete_wow_export", R"({"gamePath":"/g","exportPath":"/e"})", Form::record, "exportFailed",
       kExport},
      {"open_wow_exports_folder", R"({"gamePath":"/g"})", Form::record, "exportFailed", kExport},
      {"read_wow_export_thumbnail", R"({"gamePath":"/g","exportPath":"/e"})", Form::record,
       "exportFailed", kExport},
      {"read_wow_export_banner", R"({"gamePath":"/g","exportPath":"/e"})", Form::record,
       "exportFailed", kExport},
      {"read_wow_export_screenshots", R"({"gamePath":"/g","exportPath":"/e"})", Form::record,
       "exportFailed", kExport},
      {"read_profile_screenshot_preview", R"({"picturePath":"/p.png"})", Form::record,
       "exportFailed", kExport},
      {"pick_profile_screenshots", "{}", Form::record, "exportFailed", kExport},
      {"pick_ondri_profile_file", "{}", Form::record, "importFailed", kImport},
      {"analyze_ondri_import", R"({"gamePath":"/g","packagePath":"/p.ondri"})", Form::record,
       "importFailed", kImport},
      {"import_ondri_profile", kImportArgs, Form::record, "importFailed", kImport},
      {"start_ondri_import", kImportArgs, Form::record, "importFailed", kImport},
      {"list_ondri_import_jobs", R"({"gamePath":"/g"})", Form::record, "importFailed", kImport},
      {"cancel_ondri_import_job", R"({"jobId":"import-1-0"})", Form::record, "importFailed",
       kImport},
      {"create_wow_backup", R"({"gamePath":"/g"})", Form::record, "restoreFailed", kBackup},
      {"start_wow_backup", R"({"gamePath":"/g"})", Form::record, "restoreFailed", kBackup},
      {"list_wow_backups", R"({"gamePath":"/g"})", Form::record, "restoreFailed", kBackup},
      {"restore_wow_backup", R"({"gamePath":"/g","backupPath":"/b.zip"})", Form::record,
       "restoreFailed", kBackup},
      {"delete_wow_backup", R"({"gamePath":"/g","backupPath":"/b.zip"})", Form::record,
       "restoreFailed", kBackup},
      {"list_wow_backup_jobs", R"({"gamePath":"/g"})", Form::record, "restoreFailed", kBackup},
      {"cancel_wow_backup_job", R"({"jobId":"backup-1-0"})", Form::record, "restoreFailed",
       kBackup},
      {"open_wow_backups_folder", R"({"gamePath":"/g"})", Form::record, "restoreFailed", kBackup},
      {"plan_character_clone", R"({"gamePath":"/g","request":)" + kCloneRequest + "}", Form::clone},
      {"clone_character_ui", R"({"gamePath":"/g","request":)" + kCloneRequest + "}", Form::clone},
      {"start_character_clone", R"({"gamePath":"/g","request":)" + kCloneRequest + "}",
       Form::clone},
      {"list_character_clone_jobs", R"({"gamePath":"/g"})", Form::clone},
      {"cancel_character_clone_job", R"({"jobId":"clone-1-0"})", Form::clone},
      {"start_package_upload",
       R"({"gamePath":"/g","packagePath":"/p","request":)" + kUploadRequest + "}", Form::record,
       "uploadFailed"},
      {"list_package_upload_jobs", R"({"gamePath":"/g"})", Form::record, "uploadFailed"},
      {"cancel_package_upload_job", R"({"jobId":"package-upload-1-0"})", Form::record,
       "uploadFailed"},
      {"delete_package_object", R"({"request":)" + kUploadRequest + "}", Form::record,
       "uploadFailed"},
      {"start_package_download",
       R"({"gamePath":"/g","request":{"target":"backup","url":"u","profileName":"p","version":"v"}})",
       Form::record, "downloadFailed"},
      {"list_package_download_jobs", R"({"gamePath":"/g"})", Form::record, "downloadFailed"},
      {"cancel_package_download_job", R"({"jobId":"package-download-1-0"})", Form::record,
       "downloadFailed"},
      {"upload_user_avatar",
       R"({"request":{"supabaseUrl":"u","supabaseAnonKey":"k","accessToken":"t","objectPath":"o","contentType":"image/png","fileBase64":""}})",
       Form::plain},
      {"delete_user_avatar",
       R"({"request":{"supabaseUrl":"u","supabaseAnonKey":"k","accessToken":"t","objectPath":"o"}})",
       Form::plain},
      {"download_profile_pictures", R"({"gamePath":"/g","profileId":"p","urls":[]})", Form::picture,
       "network"},
      {"extract_package_pictures", R"({"gamePath":"/g","profileId":"p","exportPath":"/e"})",
       Form::picture, "storage"},
      {"fingerprint_wow_addons",
       R"({"gamePath":"/g","directoryNames":[],"jobKey":"k","onProgress":"channel-1"})",
       Form::record, "scanFailed", "AddOn scan failed: "},
      {"cancel_addon_fingerprint", R"({"jobKey":"k"})", Form::no_task},
      {"load_addon_icons", R"({"iconUrls":[]})", Form::record, "cacheUnavailable"},
      {"match_curseforge_fingerprints", R"({"apiKey":"k","fingerprints":[]})", Form::record,
       "requestFailed"},
      {"fetch_curseforge_mods", R"({"apiKey":"k","modIds":[]})", Form::record, "requestFailed"},
      {"search_curseforge_mods", R"({"apiKey":"k"})", Form::record, "requestFailed"},
      {"send_discord_release",
       R"({"webhookUrl":"https://discord.com/api/webhooks/1/x","release":{"name":"n","version":"v","summary":"s","url":"u"}})",
       Form::record, "requestFailed"},
      {"send_discord_test", R"({"webhookUrl":"https://discord.com/api/webhooks/1/x"})",
       Form::record, "requestFailed"},
  };
  return all;
}

// Builds the exact JSON text for one row. For scan_wow_addons and the failure "task # panicked" it
// gives {"code":"scanFailed","message":"AddOn scan failed: task # panicked"}. The failure is
// inserted as it stands, so the caller must pass it already escaped for a JSON string.
std::string expected_answer(const TaskCase& c, std::string_view failure) {
  switch (c.form) {
    case Form::record:
      // Doubled braces are how fmt writes a literal brace; the single pairs take the code, the
      // prefix and the failure in that order.
      return fmt::format(R"({{"code":"{}","message":"{}{}"}})", c.code_or_kind, c.prefix, failure);
    case Form::clone:
      // The clone error uses its kind as the key and the message as the value, so it needs neither
      // a code nor a prefix from the row.
      return fmt::format(R"({{"cloneFailed":"{}"}})", failure);
    case Form::picture:
      return fmt::format(R"({{"kind":"{}","message":"{}"}})", c.code_or_kind, failure);
    case Form::plain:
      // The whole answer is one JSON string, hence the quotes around prefix and failure and no
      // braces.
      return fmt::format(R"("{}{}")", c.prefix, failure);
    case Form::empty_list:
      // The only form that counts as a success: the caller sees an empty list and learns nothing
      // of the failure.
      return "[]";
    case Form::no_task:
      // The test skips these commands before it compares texts, so this value is not compared with
      // an answer.
      return "";
  }
  return "";
}

// Task numbers differ from run to run.
std::string without_task_number(const std::string& text) {
  // Static, so the pattern is compiled once and not for each answer. It needs digits between "task
  // " and the next space, so the words "Export task failed: " in a prefix are left alone.
  static const std::regex number("task [0-9]+ ");
  // The match includes the trailing space, so the replacement puts it back: "task 12 panicked"
  // becomes "task # panicked".
  return std::regex_replace(text, number, "task # ");
}

// One host and one running command runtime serve the whole suite, so a body override set by one
// test would still be in force in the next unless it is cleared.
class FailedTask : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The fingerprint_wow_addons row passes "channel-1" as its onProgress argument, so the host is
    // given that prefix before the runtime starts with it.
    host_.channel_prefix = "channel-1";
    start_command_runtime(host_);
  }
  static void TearDownTestSuite() {
    // Passing an empty function clears the override, also when a test ended before its own reset.
    set_blocking_body_override_for_tests({});
    stop_command_runtime();
  }

  // Turns a command that answers through a callback into a plain call. The callback holds the
  // promise by reference, and get() keeps this frame in place until the answer arrives. A command
  // must answer exactly once: without an answer the call waits on, and a second set_value on the
  // same promise would throw.
  static Answer call(std::string_view name, const std::string& args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    Invocation inv{std::string(name), args, "main", [&p](Answer a) { p.set_value(std::move(a)); }};
    // ASSERT_TRUE cannot be used here because it returns without a value, and this function has to
    // return an Answer.
    EXPECT_TRUE(commands::invoke_handler(std::move(inv))) << name;
    return f.get();
  }

  // Static because the suite's set-up and tear-down are static too. It also outlives the runtime,
  // which holds on to it until TearDownTestSuite.
  static inline FakeHost host_;
};

TEST_F(FailedTask, TheTableCoversEveryCommandOnce) {
  std::set<std::string_view> table;
  for (const auto& c : command_table()) table.insert(c.name);
  std::set<std::string_view> covered;
  // insert() reports false for a name already in the set, so a command listed twice fails here
  // with its name.
  for (const auto& c : cases()) EXPECT_TRUE(covered.insert(c.name).second) << c.name;
  // Comparing whole sets catches both directions: a command without a row, and a row whose command
  // no longer exists.
  EXPECT_EQ(covered, table);
}

TEST_F(FailedTask, EachCommandAnswersItsModulesFailedTaskError) {
  struct Fault {
    std::function<Answer()> body;
    std::string failure;  // as written inside a JSON string
  };
  // The first body throws an exception with a text, the second an int, which has no text to
  // report. The text is quoted twice: the failure message shows the quotes as \" and the line
  // break as \n, then JSON doubles each backslash and escapes each quote, giving \\\"D\\\" and
  // \\n.
  const Fault faults[] = {
      {[]() -> Answer { throw std::runtime_error("disk \"D\" gone\n"); },
       R"(task # panicked with message \"disk \\\"D\\\" gone\\n\")"},
      {[]() -> Answer { throw 7; }, "task # panicked"},
  };
  for (const auto& fault : faults) {
    // The override stays in force for all the calls of the inner loop, until the next fault
    // replaces it.
    set_blocking_body_override_for_tests(fault.body);
    for (const auto& c : cases()) {
      Answer a = call(c.name, c.args);
      // These commands do not run through a blocking task, so the throwing body must leave no
      // trace: the answer is a success and does not mention a panic.
      if (c.form == Form::no_task) {
        EXPECT_TRUE(a.ok) << c.name << ": " << a.json;
        EXPECT_EQ(a.json.find("panicked"), std::string::npos) << c.name;
        continue;
      }
      // Only the running-clients list may report success here; the other forms must come back as
      // errors.
      EXPECT_EQ(a.ok, c.form == Form::empty_list) << c.name;
      // The real answer carries a task number, so it is replaced by # before the comparison with
      // the expected text, which is written that way.
      EXPECT_EQ(without_task_number(a.json), expected_answer(c, fault.failure)) << c.name;
    }
  }
  set_blocking_body_override_for_tests({});
}

}  // namespace
}  // namespace ondri::commands
