// Round trips through the real command dispatcher on fixture installations:
// a character's interface exported from one installation and imported onto
// another character and account of another installation, and an account's
// interface imported onto another account; what the page sees and what the
// disk holds afterwards.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "addon_scanner/addon_scanner.hpp"
#include "commands/dispatch.hpp"
#include "commands/invocation.hpp"
#include "commands/test_host.hpp"
#include "edit_mode/edit_mode.hpp"
#include "export_engine/export_engine.hpp"
#include "fixtures/fixtures.hpp"
#include "import_engine/import_engine.hpp"
#include "import_engine/run.hpp"
#include "path_rules/storage.hpp"
#include "support/jobs/jobs.hpp"
#include "support/text/text.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::import_engine {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;
using Json = nlohmann::json;

// One command's answer as the page gets it. When ok is false, value holds the error, such as an
// object with a code, instead of the result.
struct Reply {
  bool ok = false;
  Json value;
};

// Turns the dispatcher's callback into a blocking call: the responder fulfils a promise and the
// caller waits on its future. The wait has no time limit, so the name must be a command the
// dispatcher knows and the run time must be started.
Reply call(const std::string& name, const Json& args) {
  std::promise<commands::Answer> answered;
  auto answer = answered.get_future();
  commands::Invocation inv{name, args.dump(), "main",
                           [&answered](commands::Answer a) { answered.set_value(std::move(a)); }};
  EXPECT_TRUE(commands::invoke_handler(std::move(inv))) << name;
  const auto a = answer.get();
  return Reply{a.ok, Json::parse(a.json)};
}

// Builds one macro entry with the id padded to 16 digits, so id 1 becomes 0000000000000001. Lines
// end in CRLF, and the tests compare the text byte for byte, so the entry's layout matters.
std::string round_trip_macro(int id, std::string_view name) {
  return fmt::format("VER 3 {:016} \"{}\" \"INV_Misc_QuestionMark\"\r\n/say {}\r\nEND\r\n", id,
                     name, name);
}

// Takes a snapshot of a folder as a map from relative path, with forward slashes, to file content.
// Comparing two snapshots shows added, removed and changed files. Folders get a trailing slash and
// empty content, so even an empty folder that was left behind makes a difference.
std::map<std::string, std::string> tree_contents(const stdfs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    const auto rel = e.path().lexically_relative(root).generic_string();
    out[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : testing::read_all(e.path());
  }
  return out;
}

// Each test gets two fresh installations in a temporary folder, source and target, while the
// command run time and its host are shared by the whole suite. Packages are exported straight
// through the export engine; imports, job lists and restore points go through the dispatcher.
class RoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { commands::start_command_runtime(host_); }
  static void TearDownTestSuite() { commands::stop_command_runtime(); }

  void SetUp() override {
    clear_import_jobs_for_tests();
    // Keeps the program's own folder inside the temporary one, so that a test neither reads nor
    // changes what a real installation of the program has stored.
    path_rules::set_program_dir_override(dir.path() / "program");
    fixtures::FixtureSpec spec;
    spec.accounts = 2;
    spec.realms = 1;
    spec.characters = 2;
    spec.addons = 6;
    spec.savedvariables_bytes = 20'000;
    spec.seed = 31;
    source = fixtures::build_installation(dir.path() / "source", spec);
    // Only the seed changes between the two builds, so both installations have the same number of
    // accounts, characters and AddOns.
    spec.seed = 32;
    target = fixtures::build_installation(dir.path() / "target", spec);
    game = target.game_path.string();
    // Macros in the game's own format, one of each side's own.
    from = source.characters[0];
    // Two accounts with one realm and two characters each give four characters, so index 3 is the
    // last one of the second account, and index 2 is the first one there.
    onto = target.characters[3];  // the target installation's second account
    // "Mount" exists on both sides and "Heal" only in the source, so one import shows both a macro
    // that is already there and one that is new.
    testing::write_all(from.folder / "macros-cache.txt",
                       round_trip_macro(1, "Heal") + round_trip_macro(2, "Mount"));
    testing::write_all(onto.folder / "macros-cache.txt", round_trip_macro(1, "Mount"));
    // The target's layouts are not the source's.
    testing::write_all(
        target.game_path / "WTF/Account" / onto.account / "edit-mode-cache-account.txt",
        fixtures::edit_mode_account_cache_text({{"Target Only"}}, 9));
  }
  void TearDown() override {
    // Wait for the workers before anything is cleared: a job that still runs may use the hooks,
    // the job list and the program folder, and the temporary folder goes away soon after.
    EXPECT_TRUE(jobs::wait_for_workers(120s));
    clear_import_test_hooks();
    clear_import_jobs_for_tests();
    path_rules::set_program_dir_override(std::nullopt);
  }

  // Exports from the source installation and returns the package's path. With share_from set, the
  // package holds one character's interface to be put on another; without it, it holds the
  // accounts. An empty string means failure, because ASSERT can't be used in a function that
  // returns a value; callers check for it.
  std::string export_package(std::optional<CharacterTarget> share_from, std::string name,
                             std::vector<std::string> enabled = {}) {
    auto at = path_rules::InstallationPath::check(source.game_path.string());
    EXPECT_TRUE(at) << at.error();
    if (!at) return std::string();
    auto selection = export_engine::default_export_selection(*at);
    EXPECT_TRUE(selection);
    selection->includeSettings = true;
    selection->profileName = std::move(name);
    selection->shareFromCharacter = std::move(share_from);
    selection->enabledAddonFolders = std::move(enabled);
    auto info = export_engine::export_wow_profile(*at, *selection);
    EXPECT_TRUE(info) << info.error().message;
    return info ? info->exportPath : std::string();
  }
  // Asks for the job list every 10 ms until the job has left "running", whatever its end state,
  // which the caller must check. After 120 s it records a failure and returns a null value.
  Json job_when_done(const std::string& job_id) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto list = call("list_ondri_import_jobs", {{"gamePath", game}});
      EXPECT_TRUE(list.ok) << list.value.dump();
      for (const auto& j : list.value)
        if (j["jobId"] == job_id && j["state"] != "running") return j;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << job_id << " did not end";
    return {};
  }
  std::string read(const stdfs::path& p) const { return testing::read_all(p); }
  // The game folder is passed separately because a fixture character only names its account; the
  // caller decides in which installation to look.
  stdfs::path account_dir(const fixtures::FixtureCharacter& c, const stdfs::path& game_path) const {
    return game_path / "WTF" / "Account" / c.account;
  }

  // Static because the run time is started once for the suite and keeps using this host, which
  // must outlive it. What one test sets in it is still there for the next.
  static inline commands::FakeHost host_;
  testing::TempDir dir;
  fixtures::FixtureInstallation source, target;
  fixtures::FixtureCharacter from, onto;
  std::string game;
};

TEST_F(RoundTrip, ACharactersInterfaceLandsOnAnotherCharacterOfAnotherAccount) {
  // The second folder name is given in upper case on purpose: the match must ignore case, since
  // AddOns.txt is expected below to enable the folder under its real spelling.
  const std::vector<std::string> enabled = {source.addons[0].folder,
                                            text::ascii_upper(source.addons[2].folder)};
  const auto package =
      export_package(CharacterTarget{from.account, from.realm, from.name}, "My UI", enabled);
  ASSERT_FALSE(package.empty());
  const Json t = {
      {"accountName", onto.account}, {"realmName", onto.realm}, {"characterName", onto.name}};
  const auto analysis =
      call("analyze_ondri_import",
           {{"gamePath", game}, {"packagePath", package}, {"targetCharacter", t}});
  ASSERT_TRUE(analysis.ok) << analysis.value.dump();
  EXPECT_TRUE(analysis.value["requiresTargetCharacter"].get<bool>());
  EXPECT_EQ(analysis.value["shareProfileKey"], from.profile_key());
  const std::uint64_t files = analysis.value["validation"]["fileCount"];

  // Must be taken before the import starts, as it is the proof at the end that the account not
  // aimed at stayed the same.
  const auto before_other = tree_contents(target.game_path / "WTF/Account" / target.accounts[0]);
  const auto started = call(
      "start_ondri_import",
      {{"gamePath", game},
       {"packagePath", package},
       {"conflictResolution", "overwrite"},
       {"selection",
        {{"addons", true}, {"savedVariables", true}, {"settings", true}, {"targetCharacter", t}}}});
  ASSERT_TRUE(started.ok) << started.value.dump();
  // The start command answers with a job id only; the import's result is read from the job once it
  // has ended.
  const Json job = job_when_done(started.value["jobId"]);
  ASSERT_EQ(job["state"], "completed") << job.dump();
  EXPECT_EQ(job["progressPercent"], 100);
  const Json& result = job["result"];
  EXPECT_TRUE(result["profileMapping"].is_null());
  EXPECT_EQ(result["conflictResolution"], "overwrite");
  // Each file of the package is counted once, as imported, unchanged or skipped, so the three add
  // up to the count the analysis gave. Under "overwrite" none may be skipped.
  EXPECT_EQ(result["importedFiles"].get<std::uint64_t>() +
                result["unchangedFiles"].get<std::uint64_t>() +
                result["skippedFiles"].get<std::uint64_t>(),
            files);
  EXPECT_EQ(result["skippedFiles"], 0);
  EXPECT_GT(result["importedFiles"].get<std::uint64_t>(), 5u);

  // The character's files land in the target character's folder.
  EXPECT_EQ(read(onto.folder / "bindings-cache.wtf"), read(from.folder / "bindings-cache.wtf"));
  EXPECT_EQ(read(onto.folder / "layout-local.txt"), read(from.folder / "layout-local.txt"));
  // profileKeys point the target character at the profile the source used.
  const auto sv =
      account_dir(onto, target.game_path) / "SavedVariables" / (target.addons[1].folder + ".lua");
  const std::string bound = read(sv);
  // SavedVariables belong to the account and name characters by profile key, so the import has to
  // write the target's key in place of the source's. Copying the file as it is would leave the
  // target character without its profile.
  EXPECT_NE(bound.find(fmt::format("[\"{}\"] = \"Default\"", onto.profile_key())),
            std::string::npos)
      << sv;
  EXPECT_EQ(bound.find(from.profile_key()), std::string::npos)
      << "the source's own key travelled along";
  // AddOns.txt lists every installed AddOn, the package's enabled ones on.
  std::string addons_txt;
  const auto installed =
      addon_scanner::scan_wow_addons(addon_scanner::check_installation(game).value());
  ASSERT_TRUE(installed);
  // The expected text is built in the order the scan returns the AddOns, so the order of the lines
  // is checked along with the on and off states.
  for (const auto& a : *installed) {
    const bool on =
        a.directoryName == source.addons[0].folder || a.directoryName == source.addons[2].folder;
    addons_txt += fmt::format("{}: {}\r\n", a.directoryName, on ? "enabled" : "disabled");
  }
  // Six lines, although both installations have six AddOns: the folders share their names, so the
  // import adds no further ones.
  EXPECT_EQ(std::count(addons_txt.begin(), addons_txt.end(), '\n'), 6);
  EXPECT_EQ(read(onto.folder / "AddOns.txt"), addons_txt);
  // The user's macro stays, the package's new one is appended.
  const std::string macros = read(onto.folder / "macros-cache.txt");
  EXPECT_TRUE(macros.starts_with(round_trip_macro(1, "Mount"))) << macros;
  EXPECT_NE(macros.find("\"Heal\""), std::string::npos) << macros;
  // The search starts behind the user's own macro, so it finds only a second "Mount". There must
  // be none, as the package's macro of that name is already present.
  EXPECT_EQ(macros.find("\"Mount\"", round_trip_macro(1, "Mount").size()), std::string::npos)
      << macros;
  // The layouts carry over and the character uses the merged one.
  ASSERT_TRUE(result["editModeLayout"].is_string()) << result.dump();
  const auto cache = edit_mode::parse_edit_mode_layouts(
      read(account_dir(onto, target.game_path) / "edit-mode-cache-account.txt"));
  ASSERT_TRUE(cache);
  ASSERT_GT(cache->layouts.size(), 1u);
  EXPECT_EQ(cache->layouts[0].name, "Target Only");
  // Stays -1 when no layout has the reported name. The check for more than 0 then catches both
  // that case and a merged layout that took the place of the target's own one at index 0.
  std::int64_t merged_at = -1;
  for (std::size_t i = 0; i < cache->layouts.size(); ++i)
    if (cache->layouts[i].name == result["editModeLayout"].get<std::string>())
      merged_at = static_cast<std::int64_t>(i);
  ASSERT_GT(merged_at, 0);
  // The character's file counts layouts from a number two above their index in the account's list:
  // a merged layout at index 1 is stored as 3.
  EXPECT_EQ(
      edit_mode::most_used_edit_mode_layout(read(onto.folder / "edit-mode-cache-character.txt")),
      merged_at + 2);
  // The other account is untouched; the restore point is listed.
  EXPECT_EQ(tree_contents(target.game_path / "WTF/Account" / target.accounts[0]), before_other);
  const auto backups = call("list_wow_backups", {{"gamePath", game}});
  ASSERT_TRUE(backups.ok);
  ASSERT_EQ(backups.value.size(), 1u);
  EXPECT_EQ(backups.value[0]["backupPath"], result["backup"]["backupPath"]);
  // The profile was exported as "My UI"; the restore point's reason shows the name with its blank
  // turned into an underscore.
  EXPECT_EQ(backups.value[0]["reason"], "Before importing My_UI");

  // Undoing the import from its restore point brings the account back.
  const auto undo = call("restore_wow_backup",
                         {{"gamePath", game}, {"backupPath", result["backup"]["backupPath"]}});
  ASSERT_TRUE(undo.ok) << undo.value.dump();
  EXPECT_EQ(read(onto.folder / "macros-cache.txt"), round_trip_macro(1, "Mount"));
}

TEST_F(RoundTrip, AnAccountOntoAnotherAccountWithinOneCallSkippingConflicts) {
  const auto package = export_package(std::nullopt, "Account UI");
  ASSERT_FALSE(package.empty());
  // Only account names are given, which maps a whole account. The answer still lists realm and
  // character, as null, and the comparison below expects them.
  const Json mapping = {{"source", {{"accountName", source.accounts[1]}}},
                        {"target", {{"accountName", onto.account}}}};
  // Covers the whole game folder because the conflicts below are named by paths relative to it,
  // and each is looked up here. A conflict over a file that was not there before would make the
  // lookup throw.
  const auto before = tree_contents(target.game_path);
  const auto r = call("import_ondri_profile", {{"gamePath", game},
                                               {"packagePath", package},
                                               {"conflictResolution", "skip"},
                                               {"selection",
                                                {{"addons", true},
                                                 {"savedVariables", true},
                                                 {"settings", true},
                                                 {"profileMapping", mapping}}}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(
      r.value["profileMapping"],
      Json(
          {{"source",
            {{"accountName", source.accounts[1]},
             {"realmName", nullptr},
             {"characterName", nullptr}}},
           {"target",
            {{"accountName", onto.account}, {"realmName", nullptr}, {"characterName", nullptr}}}}));
  std::uint64_t content_conflicts = 0;
  for (const auto& c : r.value["conflicts"]) {
    ASSERT_EQ(c["kind"], "fileContent");
    ++content_conflicts;
    // A conflict keeps the installed file under skip.
    EXPECT_EQ(read(target.game_path / c["path"].get<std::string>()),
              before.at(c["path"].get<std::string>()));
  }
  // Without at least one conflict the loop above would have checked nothing.
  EXPECT_GT(content_conflicts, 0u);
  // Under "skip" a file is left out only because of a conflict, so the two counts must agree.
  EXPECT_EQ(r.value["skippedFiles"], content_conflicts);
  // The source account's characters arrive under the target account.
  const auto moved = target.game_path / "WTF/Account" / onto.account / source.characters[2].realm /
                     source.characters[2].name / "bindings-cache.wtf";
  EXPECT_EQ(read(moved), read(source.characters[2].folder / "bindings-cache.wtf"));
  EXPECT_TRUE(r.value["backup"]["fileName"].get<std::string>().ends_with("-files.zip"));
}

TEST_F(RoundTrip, ACancelledJobLeavesTheInstallationAsItWas) {
  const auto package = export_package(std::nullopt, "Cancelled UI");
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  // Holds the worker at its start until the test lets it go, so the cancel request surely arrives
  // before the import has done any work. Other threads pass straight through. The hook refers to
  // locals of this test, so the job must have ended before the test returns.
  set_import_test_hooks({.on_thread_start = [&](std::string_view t) {
    if (t != "worker") return;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return go; });
  }});
  const auto before = tree_contents(target.game_path);
  const auto started =
      call("start_ondri_import",
           {{"gamePath", game},
            {"packagePath", package},
            {"conflictResolution", "overwrite"},
            {"selection", {{"addons", true}, {"savedVariables", true}, {"settings", true}}}});
  ASSERT_TRUE(started.ok) << started.value.dump();
  const auto cancelled = call("cancel_ondri_import_job", {{"jobId", started.value["jobId"]}});
  ASSERT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.value["cancelRequested"], true);
  // Cancelling only records the request. The worker is still held, so the job must report
  // "running" here and becomes "cancelled" only once the worker has seen the request.
  EXPECT_EQ(cancelled.value["state"], "running");
  {
    // The flag is set under the mutex, so the worker can't miss the change between testing it and
    // going to sleep. The lock ends with the block, before the worker is woken.
    std::lock_guard lock(m);
    go = true;
  }
  cv.notify_all();
  const auto j = job_when_done(started.value["jobId"]);
  EXPECT_EQ(j["state"], "cancelled");
  EXPECT_TRUE(j["result"].is_null());
  EXPECT_EQ(j["errorMessage"], kImportCancelledMessage);
  EXPECT_EQ(tree_contents(target.game_path), before);
  // An id that no job has is answered with an error code, not with a cancelled job.
  const auto missing = call("cancel_ondri_import_job", {{"jobId", "import-0-0"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value["code"], "importJobMissing");
}

TEST_F(RoundTrip, TheProfileDialogAsksForOndriPackages) {
  // The host hands this path back in place of a real dialog, so the test sees what the command
  // makes of the user's choice and what it asked the dialog for.
  host_.file = stdfs::path("/home/me/My UI.ondri");
  const auto picked = call("pick_ondri_profile_file", Json::object());
  ASSERT_TRUE(picked.ok);
  EXPECT_EQ(picked.value, "/home/me/My UI.ondri");
  {
    sync::MutexLock lock(host_.mutex);
    EXPECT_EQ(host_.last_title, "Select Ondri profile");
  }
  ASSERT_EQ(host_.last_filters.size(), 1u);
  EXPECT_EQ(host_.last_filters[0].name, "Ondri profile");
  EXPECT_EQ(host_.last_filters[0].extensions, (std::vector<std::string>{"ondri"}));
  // No path stands for a user who closed the dialog. The command must treat that as a success with
  // a null value, not as an error.
  host_.file = std::nullopt;
  const auto closed = call("pick_ondri_profile_file", Json::object());
  ASSERT_TRUE(closed.ok);
  EXPECT_TRUE(closed.value.is_null());
}

}  // namespace
}  // namespace ondri::import_engine
