// The five clone commands through the real dispatcher on fixture
// installations: what the page sees, and what the disk holds afterwards.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "character_clone/clone_files.hpp"
#include "character_clone/jobs.hpp"
#include "character_clone/run.hpp"
#include "character_clone/test_support.hpp"
#include "commands/dispatch.hpp"
#include "commands/invocation.hpp"
#include "commands/test_host.hpp"
#include "edit_mode/edit_mode.hpp"
#include "support/text/text.hpp"
#include "support/zip/zip.hpp"

namespace ondri::character_clone {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// An answer as the page gets it: `value` holds the result when `ok` is set and the error record
// otherwise.
struct Reply {
  bool ok = false;
  Json value;
};

// Sends a command through the dispatcher and blocks until it is answered, which also keeps the
// promise alive for the callback. The answer must be JSON for errors too, since the parser throws
// on anything else and fails the test.
Reply call(const std::string& name, const Json& args) {
  std::promise<commands::Answer> answered;
  auto answer = answered.get_future();
  commands::Invocation inv{name, args.dump(), "main",
                           [&answered](commands::Answer a) { answered.set_value(std::move(a)); }};
  EXPECT_TRUE(commands::invoke_handler(std::move(inv))) << name;
  const auto a = answer.get();
  return Reply{a.ok, Json::parse(a.json)};
}

Json target_json(const fixtures::FixtureCharacter& c) {
  return {{"accountName", c.account}, {"realmName", c.realm}, {"characterName", c.name}};
}
CharacterTarget target_of(const fixtures::FixtureCharacter& c) {
  return CharacterTarget{c.account, c.realm, c.name};
}

// Each test gets a fresh installation on disk, while the command runtime is shared by the suite.
// The job list, the step hook and the program folder override live outside the fixture, so they
// are reset around each test.
class CloneCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { commands::start_command_runtime(host_); }
  static void TearDownTestSuite() { commands::stop_command_runtime(); }

  void SetUp() override {
    clear_clone_jobs_for_tests();
    path_rules::set_program_dir_override(dir.path() / "program");
    made = fixtures::build_installation(
        dir.path() / "games",
        fixtures::FixtureSpec{.accounts = 2, .realms = 1, .characters = 3, .addons = 6});
    game = made.game_path.string();
    // Characters 0-2 share the first account, 3-5 the second.
    source = made.characters[0];
    twin = made.characters[1];
    other = made.characters[3];
  }
  void TearDown() override {
    // The order matters. The hook goes first because it may refer to locals of a test that has
    // ended, then the workers finish, and only then are the job list and the program folder they
    // may still use reset.
    set_clone_step_hook(nullptr);
    EXPECT_TRUE(jobs::wait_for_workers(120s));
    clear_clone_jobs_for_tests();
    path_rules::set_program_dir_override(std::nullopt);
  }

  Reply plan(const Json& request) {
    return call("plan_character_clone", {{"gamePath", game}, {"request", request}});
  }
  // Keys are relative to WTF, the form that rel() gives, so a path from a plan can be looked up in
  // a snapshot directly.
  std::map<std::string, std::string> wtf() const {
    return test::snapshot_tree(made.game_path / "WTF");
  }
  std::string rel(const fs::Path& p) const {
    return p.lexically_relative(made.game_path / "WTF").generic_string();
  }
  // Asks for the job list every 10 ms until the job is no longer running, whether it completed,
  // failed or was cancelled. After 120 seconds it records a failure and returns a null value.
  Json job_when_done(const std::string& job_id) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto list = call("list_character_clone_jobs", {{"gamePath", game}});
      EXPECT_TRUE(list.ok);
      for (const auto& j : list.value) {
        if (j["jobId"] == job_id && j["state"] != "running") return j;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << job_id << " did not finish";
    return {};
  }
  void restore(const std::string& backup_path) {
    // A failed assert leaves only this helper, not the test that called it; the snapshot
    // comparison that follows a restore then fails as well.
    const auto r = call("restore_wow_backup", {{"gamePath", game}, {"backupPath", backup_path}});
    ASSERT_TRUE(r.ok) << r.value.dump();
  }
  std::vector<std::string> listed_backups() {
    const auto r = call("list_wow_backups", {{"gamePath", game}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    std::vector<std::string> out;
    for (const auto& b : r.value) out.push_back(b["backupPath"]);
    return out;
  }

  // The files a clone of `request` may change: the planned copies, the
  // target's Edit Mode caches and the switched SavedVariables.
  std::set<std::string> expected_changes(const CharacterCloneRequest& request) {
    std::set<std::string> out;
    // Two sources are merged: the planned copies, and the files the restore point saves or notes
    // as created. A path in both is kept once.
    const auto set = collect_clone_files(at(), request);
    for (const auto* list : {&set.characterFiles, &set.accountFiles})
      for (const auto& f : *list) out.insert(rel(f.target));
    const auto backup = clone_backup_request(at(), request);
    for (const auto* list : {&backup.files, &backup.createdPaths})
      for (const auto& p : *list) out.insert(p.substr(4));  // below WTF/
    // Cuts the four characters of "WTF/", so "WTF/Account/ACC/x.lua" becomes "Account/ACC/x.lua"
    // and matches the keys of a snapshot.
    return out;
  }

  static inline commands::FakeHost host_;
  ondri::testing::TempDir dir;
  fixtures::FixtureInstallation made;
  std::string game;
  path_rules::InstallationPath at() const { return test::checked(game); }
  fixtures::FixtureCharacter source, twin, other;
};

// Paths whose bytes differ between two snapshots (new ones included).
std::set<std::string> changed_files(const std::map<std::string, std::string>& before,
                                    const std::map<std::string, std::string>& after) {
  std::set<std::string> out;
  // Only the later snapshot is walked, so a file that has disappeared is not reported. The tests
  // notice such a loss when they compare whole snapshots after a restore.
  for (const auto& [path, bytes] : after) {
    if (path.ends_with("/")) continue;
    auto it = before.find(path);
    if (it == before.end() || it->second != bytes) out.insert(path);
  }
  return out;
}

TEST_F(CloneCommands, PlanAnswersTheEdgeCases) {
  const Json s = target_json(source);
  // The names differ from the source in case alone, in the character as well as in the account,
  // and must still count as the same character.
  Json case_only = s;
  case_only["characterName"] = text::ascii_upper(source.name);
  case_only["accountName"] = text::ascii_lower(source.account);
  auto same = plan({{"source", s}, {"target", case_only}});
  EXPECT_FALSE(same.ok);
  EXPECT_EQ(same.value,
            Json({{"invalidRequest", "The source and the target are the same character."}}));

  // A character without a folder is a valid target; nothing is there to overwrite.
  Json fresh = s;
  fresh["characterName"] = "Newalt";
  auto to_fresh = plan({{"source", s}, {"target", fresh}});
  ASSERT_TRUE(to_fresh.ok) << to_fresh.value.dump();
  EXPECT_EQ(to_fresh.value["overwrittenFiles"], 0);

  // Every file of the character folder and its SavedVariables but the
  // leftovers the game writes beside them and the Edit Mode cache.
  std::uint64_t expected_files = 0, expected_bytes = 0;
  for (const auto& f : made.files) {
    const auto r = f.lexically_relative(source.folder);
    // A file outside the source's folder gives a relative path that begins with "..".
    if (r.empty() || *r.begin() == "..") continue;
    const std::string name = f.filename().string();
    if (name.ends_with(".bak") || name.ends_with(".old") || name == "cache.md5" ||
        name == "edit-mode-cache-character.txt")
      continue;
    ++expected_files;
    expected_bytes += std::filesystem::file_size(f);
  }
  EXPECT_EQ(to_fresh.value["characterFiles"], expected_files);
  EXPECT_EQ(to_fresh.value["characterBytes"], expected_bytes);

  // A request may come as an array in the order source, target, account settings, excluded
  // categories, or as an object with named keys. Both must give the same plan, and an unknown key
  // is ignored.
  auto as_array = plan(Json::array({s, target_json(twin)}));
  auto as_object = plan({{"source", s}, {"target", target_json(twin)}, {"unknownKey", 1}});
  ASSERT_TRUE(as_array.ok);
  EXPECT_EQ(as_array.value, as_object.value);
  // Both characters share an account, so the profiles follow through a new key in the
  // SavedVariables they already share.
  EXPECT_FALSE(as_array.value["profilesStayBehind"]);
  EXPECT_GT(as_array.value["profileKeyFiles"], 0);
  // The twin already has a counterpart for each file to be copied, so the whole copy counts as
  // overwriting.
  EXPECT_EQ(as_array.value["overwrittenFiles"], expected_files);

  // The target is in the other account and the account settings are not included. The AddOn data
  // holding the profiles is not copied there, so there are no keys to switch and the profiles stay
  // behind.
  auto without = plan(Json::array({s, target_json(other)}));
  ASSERT_TRUE(without.ok);
  EXPECT_EQ(without.value["accountFiles"], 0);
  EXPECT_EQ(without.value["profileKeyFiles"], 0);
  EXPECT_TRUE(without.value["profilesStayBehind"]);
  EXPECT_TRUE(without.value["crossesAccounts"]);
  // The third element includes the account settings. The SavedVariables now come along, and as
  // many files need a key as in a clone within the account.
  auto with = plan(Json::array({s, target_json(other), true}));
  ASSERT_TRUE(with.ok);
  EXPECT_GT(with.value["accountFiles"], 0);
  EXPECT_FALSE(with.value["profilesStayBehind"]);
  EXPECT_EQ(with.value["profileKeyFiles"], as_array.value["profileKeyFiles"]);

  auto no_layout = plan(Json::array({s, target_json(twin), false, Json::array({"layout"})}));
  ASSERT_TRUE(no_layout.ok);
  EXPECT_EQ(no_layout.value["characterFiles"], expected_files - 1);  // layout-local.txt
  // An excluded category is still listed as available, so the page can offer it again.
  EXPECT_EQ(no_layout.value["availableCategories"], as_array.value["availableCategories"]);

  // Null is not the same as leaving the key out: it is refused while the arguments are read,
  // before any plan is made.
  auto bad = plan({{"source", s}, {"target", fresh}, {"excludedCategories", nullptr}});
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.value.get<std::string>().starts_with("invalid args `request`"));
}

// The game path becomes the installation at the command, after the
// request's own checks: a path that names no folder holds no settings
// folder of the source, and lists no jobs.
TEST_F(CloneCommands, AGamePathNamingNoFolderIsAnsweredInTheClonesOwnWords) {
  const std::string missing = (dir.path() / "missing").string();
  const Json request = Json::array({target_json(source), target_json(twin)});
  // Sent with the missing path as well. The answer must be about the identical characters, which
  // shows that this check comes before the search for the source's folder.
  const Json same = Json::array({target_json(source), target_json(source)});
  const std::string no_folder = fmt::format("{} of {} has no settings folder in this installation.",
                                            source.name, source.realm);
  struct Case {
    std::string command;
    Json request;
    std::string message;
  };
  const Case cases[] = {
      {"plan_character_clone", request, no_folder},
      {"clone_character_ui", request, no_folder},
      {"start_character_clone", request, no_folder},
      {"start_character_clone", same, "The source and the target are the same character."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.request.dump());
    const auto r = call(c.command, {{"gamePath", missing}, {"request", c.request}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, Json({{"invalidRequest", c.message}}));
  }
  const auto list = call("list_character_clone_jobs", {{"gamePath", missing}});
  EXPECT_TRUE(list.ok);
  EXPECT_EQ(list.value, Json::array());
}

TEST_F(CloneCommands, CloneCharacterUiCopiesExactlyThePlanAndSwitchesAndCarriesOver) {
  const auto request = test::req(target_of(source), target_of(twin));
  // Worked out before the clone, while the target still has its old files.
  const auto expected = expected_changes(request);
  const auto before = wtf();
  // Both Edit Mode caches are kept from before the clone, as the expected result is computed from
  // the old contents of the two.
  const auto source_cache = test::snapshot_tree(source.folder).at("edit-mode-cache-character.txt");
  const auto twin_cache = test::snapshot_tree(twin.folder).at("edit-mode-cache-character.txt");

  auto r = call(
      "clone_character_ui",
      {{"gamePath", game}, {"request", Json::array({target_json(source), target_json(twin)})}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  const auto after = wtf();
  const auto changed = changed_files(before, after);
  // Checks one direction only: a planned file may keep its bytes when source and target were
  // already equal, but no file outside the plan may change.
  for (const auto& c : changed) EXPECT_TRUE(expected.contains(c)) << "unplanned change: " << c;
  const auto set = collect_clone_files(at(), request);
  for (const auto& f : set.characterFiles)
    EXPECT_EQ(after.at(rel(f.target)), before.at(rel(f.source))) << rel(f.target);
  EXPECT_EQ(r.value["copiedFiles"], set.characterFiles.size());

  // Every AddOn binding of the source is now also the target's.
  const std::string source_key = fmt::format("[\"{} - {}\"]", source.name, source.realm);
  const std::string twin_key = fmt::format("[\"{} - {}\"]", twin.name, twin.realm);
  std::uint64_t switched = 0;
  for (const auto& [path, bytes] : after) {
    if (!path.starts_with("Account/" + source.account + "/SavedVariables/") ||
        !path.ends_with(".lua"))
      continue;
    std::size_t at = 0;
    bool any = false;
    // Takes each line from the source's key to its end, puts the twin's key in its place and looks
    // for the result anywhere in the same file. Starting at the key leaves the indentation out of
    // the comparison.
    while ((at = bytes.find(source_key, at)) != std::string::npos) {
      const auto end = bytes.find('\n', at);
      std::string line = bytes.substr(at, end - at);
      // A carriage return is dropped and a missing comma added, because the last binding of a
      // table may have none while the line written for the twin is expected to have one.
      if (line.ends_with("\r")) line.pop_back();
      line.replace(0, source_key.size(), twin_key);
      if (!line.ends_with(",")) line += ",";
      EXPECT_NE(bytes.find(line), std::string::npos) << path << ": " << line;
      any = true;
      // If the last line has no line break, `end` is npos; the next search then finds nothing and
      // the loop ends.
      at = end;
    }
    // Counts files, not bindings, to match `profileKeyFiles`. The check that it is above zero
    // keeps the loop from passing without having found a key.
    if (any) ++switched;
  }
  EXPECT_GT(switched, 0u);
  EXPECT_EQ(r.value["profileKeyFiles"], switched);

  const auto index = edit_mode::most_used_edit_mode_layout(source_cache);
  ASSERT_TRUE(index);
  // The twin keeps its own cache and takes over just the active layout, the one most used in the
  // source's cache. A plain copy of the source's file would fail here.
  EXPECT_EQ(after.at(rel(twin.folder / "edit-mode-cache-character.txt")),
            edit_mode::set_edit_mode_active_layouts(twin_cache, *index));

  const std::string backup = r.value["backup"]["backupPath"];
  // One clone makes exactly one restore point, and it is listed with the player's other backups.
  EXPECT_EQ(listed_backups(), std::vector<std::string>{backup});
  restore(backup);
  // Compares the whole tree, so files and folders that the clone created must be gone again, not
  // just the old bytes put back.
  EXPECT_EQ(wtf(), before);
}

TEST_F(CloneCommands, AJobCopiesTheSameAsTheCallAndIsListedDone) {
  const auto before = wtf();
  // Must exist before the job starts, so that the reads of the whole run are counted.
  fs::ScopedReadCount reads;
  auto started = call("start_character_clone", {{"gamePath", game},
                                                {"request",
                                                 {{"source", target_json(source)},
                                                  {"target", target_json(other)},
                                                  {"includeAccountSettings", true}}}});
  ASSERT_TRUE(started.ok) << started.value.dump();
  // The call answers at once with the job's first record; the fields that describe its end are
  // null until then.
  EXPECT_EQ(started.value["state"], "running");
  EXPECT_EQ(started.value["finishedAtUnix"], nullptr);
  EXPECT_EQ(started.value["result"], nullptr);
  EXPECT_EQ(started.value["errorMessage"], nullptr);
  const Json done = job_when_done(started.value["jobId"]);
  EXPECT_EQ(done["state"], "completed");
  EXPECT_EQ(done["phase"], "done");
  EXPECT_EQ(done["progressPercent"], 100);
  EXPECT_EQ(done["cancelRequested"], false);
  ASSERT_TRUE(done["result"].is_object());
  // The prefix "ondri-backup-" is 13 characters long.
  EXPECT_EQ(done["result"]["backup"]["fileName"].get<std::string>().substr(0, 13), "ondri-backup-");

  const auto request = test::req(target_of(source), target_of(other), true);
  const auto after = wtf();
  const auto expected = expected_changes(request);
  const auto changed = changed_files(before, after);
  for (const auto& c : changed) EXPECT_TRUE(expected.contains(c)) << "unplanned change: " << c;
  const auto set = collect_clone_files(at(), request);
  // With the account settings included, the count covers both lists of the file set.
  EXPECT_EQ(done["result"]["copiedFiles"], set.characterFiles.size() + set.accountFiles.size());

  // From the start to the end, the profile-key work reads each
  // SavedVariables file at most twice; the restore point reads those it
  // saves once more.
  std::set<std::string> saved;
  {
    auto archive = zip::Reader::open(done["result"]["backup"]["backupPath"].get<std::string>());
    ASSERT_TRUE(archive);
    // Archive entries are named from the game folder down, like `path` below, so the two can be
    // compared.
    for (std::uint64_t i = 0; i < archive->size(); ++i) saved.insert(archive->entry(i)->name);
  }
  std::uint64_t looked_at = 0;
  for (const auto& f : made.files) {
    if (f.extension() != ".lua" || f.parent_path().filename() != "SavedVariables") continue;
    const std::string path = f.lexically_relative(made.game_path).generic_string();
    // The limit is 2 reads, or 3 for a file that the restore point holds.
    EXPECT_LE(reads.of(f), 2u + (saved.contains(path) ? 1u : 0u)) << path;
    ++looked_at;
  }
  // Makes sure that the loop had files to look at; with none, the limit above would hold without
  // proving anything.
  EXPECT_GT(looked_at, 20u);
  restore(done["result"]["backup"]["backupPath"]);
  EXPECT_EQ(wtf(), before);
}

TEST_F(CloneCommands, ACancelAtEachPhaseLeavesWhatItShould) {
  struct Case {
    std::string name;
    ClonePhase phase;
    std::uint64_t files;
    std::string state;
    std::string message_start;
    bool restore_point;
  };
  // `files` is the number already copied when the cancel arrives, so "fourth file" stops after 3.
  // Before the copying starts there is no restore point to keep. During the profile switch the
  // cancel comes too late: it is noted, but the job runs to its end.
  const Case cases[] = {
      {"restore point", ClonePhase::backingUp, 0, "cancelled",
       "Stopped before anything was copied.", false},
      {"first file", ClonePhase::copying, 0, "cancelled", "Stopped after 0 files. The backup ",
       true},
      {"fourth file", ClonePhase::copying, 3, "cancelled", "Stopped after 3 files. The backup ",
       true},
      {"profile switch", ClonePhase::switchingProfiles, 0, "completed", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = wtf();
    std::promise<std::string> job_id;
    auto id = job_id.get_future().share();
    std::promise<Json> cancel_answer;
    auto answered = cancel_answer.get_future();
    // The hook can run before the start call has been answered, when the test does not know the
    // job id yet, so it waits on the shared future. The job is held at this step until then, which
    // makes the moment of the cancel exact.
    set_clone_step_hook([&, id](ClonePhase p, std::uint64_t n) {
      // The file count matters only while copying. The condition must match a single step of the
      // run, because a promise can be set only once.
      if (p != c.phase || (p == ClonePhase::copying && n != c.files)) return;
      cancel_answer.set_value(call("cancel_character_clone_job", {{"jobId", id.get()}}).value);
    });
    auto started = call(
        "start_character_clone",
        {{"gamePath", game}, {"request", Json::array({target_json(source), target_json(twin)})}});
    ASSERT_TRUE(started.ok);
    // Releases a hook that is already waiting for the id.
    job_id.set_value(started.value["jobId"]);
    const Json done = job_when_done(started.value["jobId"]);
    set_clone_step_hook(nullptr);
    const Json cancel = answered.get();
    // The cancel only sets a flag: its answer still shows the job as running, and the job stops by
    // itself afterwards.
    EXPECT_EQ(cancel["state"], "running");
    EXPECT_EQ(cancel["cancelRequested"], true);
    EXPECT_EQ(done["state"], c.state);
    EXPECT_EQ(done["cancelRequested"], true);
    const auto backups = listed_backups();
    ASSERT_EQ(backups.size(), c.restore_point ? 1u : 0u);
    if (c.state == "cancelled") {
      EXPECT_TRUE(done["errorMessage"].get<std::string>().starts_with(c.message_start));
      if (c.restore_point) {
        // The message must name the restore point, so the player can find it in the list.
        EXPECT_NE(
            done["errorMessage"].get<std::string>().find(fs::Path(backups[0]).filename().string()),
            std::string::npos);
      }
    }
    if (c.phase == ClonePhase::copying || c.phase == ClonePhase::backingUp) {
      const auto after = wtf();
      const auto set = collect_clone_files(at(), test::req(target_of(source), target_of(twin)));
      // Files are copied in the order of the set. With 3 files copied, targets 0 to 2 hold the
      // source's bytes and those from 3 on still hold their own.
      for (std::size_t i = 0; i < set.characterFiles.size(); ++i) {
        const auto& f = set.characterFiles[i];
        const auto& was = i < c.files ? before.at(rel(f.source)) : before.at(rel(f.target));
        EXPECT_EQ(after.at(rel(f.target)), was) << rel(f.target);
      }
    }
    if (c.restore_point) restore(backups[0]);
    // Holds for the case without a restore point too, since nothing had been written there.
    EXPECT_EQ(wtf(), before);
    // The next case counts the listed backups from zero.
    for (const auto& b : listed_backups()) std::filesystem::remove(b);
  }
}

TEST_F(CloneCommands, InjectedFailuresArePutBackFromTheListedRestorePoint) {
  // A file that both characters have, so the copy has to write it and runs into the fault.
  const auto twin_sv = twin.folder / "SavedVariables" / "Blizzard_CombatLog.lua";
  std::filesystem::path switched_file;
  // Picks the first SavedVariables file directly in the source's account, not one from a
  // character's folder, as the profile switch works on the account's files.
  for (const auto& f : made.files) {
    if (f.parent_path() == made.game_path / "WTF/Account" / source.account / "SavedVariables" &&
        f.extension() == ".lua") {
      switched_file = f;
      break;
    }
  }
  ASSERT_FALSE(switched_file.empty());
  struct Case {
    std::string name;
    fs::Path path;
    bool rename;
    std::string message_start;
  };
  // The two cases fail at different stages: one while the character's files are copied, the other
  // when copying is over and a changed SavedVariables file is renamed into place.
  const Case cases[] = {
      {"copy", twin_sv, false, "Could not copy "},
      {"switch", switched_file, true,
       "Could not switch the AddOn profiles in " + switched_file.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = wtf();
    Json done;
    {
      // The faults last until the job has ended, so they are still set while the job puts the old
      // settings back. They are lifted before the test restores the backup itself.
      fs::ScopedFaults faults;
      c.rename ? faults.fail_rename(c.path) : faults.fail_write(c.path);
      auto started = call(
          "start_character_clone",
          {{"gamePath", game}, {"request", Json::array({target_json(source), target_json(twin)})}});
      ASSERT_TRUE(started.ok);
      done = job_when_done(started.value["jobId"]);
    }
    EXPECT_EQ(done["state"], "failed");
    EXPECT_TRUE(done["errorMessage"].get<std::string>().starts_with(c.message_start))
        << done["errorMessage"];
    // The message must give both the cause and the outcome: what failed, and that the old settings
    // are back.
    EXPECT_NE(done["errorMessage"].get<std::string>().find(
                  ". The previous settings were put back from the backup "),
              std::string::npos)
        << done["errorMessage"];
    // The failed job has already undone its own changes; no restore has been called for by the
    // test yet.
    EXPECT_EQ(wtf(), before);
    // The point it was put back from is listed, and restores as well.
    const auto backups = listed_backups();
    ASSERT_EQ(backups.size(), 1u);
    restore(backups[0]);
    EXPECT_EQ(wtf(), before);
    // Keeps the count of one backup true for the next case.
    for (const auto& b : listed_backups()) std::filesystem::remove(b);
  }
}

}  // namespace
}  // namespace ondri::character_clone
