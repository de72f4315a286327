// One writer of an installation at a time: while an import, a clone or a
// restore runs, the other two are refused with a sentence naming what runs,
// however the installation's path is spelled; once it has ended they run.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <thread>

#include "backup_engine/backup_engine.hpp"
#include "character_clone/jobs.hpp"
#include "character_clone/run.hpp"
#include "import_engine/import_engine.hpp"
#include "import_engine/run.hpp"
#include "import_engine/test_support.hpp"

namespace ondri::import_engine {
namespace {

namespace cl = character_clone;
namespace bk = backup_engine;
using test::RawZipEntry;

// Holds one writer in the middle of its work and tries another on the same installation. A test
// hook stops the first writer on its own thread, and Paused carries the two signals between that
// thread and the test. The order matters: set the hook, start the first writer, wait until it is
// held, clear the hooks, try the second, then let the first go and wait for its end. The first
// test does this with direct calls for pairs of different writers, the second with a clone job and
// the start of an import job.
enum class Kind { import, clone, restore };

// Indexed by the value of Kind, so the names must stay in the order of its enumerators.
constexpr const char* kNames[] = {"import", "clone", "restore"};

// A writer held at a point where it holds the installation, until let go.
class Paused {
 public:
  // Set by the writer once it is held. A promise can be set only once, so a second wait_here() on
  // the same object would throw.
  std::promise<void> reached;
  std::promise<void> go;
  // Taken from `go`, so it must be declared after it: members are initialised in the order of
  // their declaration.
  std::shared_future<void> go_future = go.get_future().share();
  void wait_here() {
    reached.set_value();
    go_future.wait();
  }
};

TEST(OneWriter, TheSecondWriterIsRefusedWithASentenceNamingTheFirst) {
  const std::string import_running = "An import is already running for this installation.";
  const std::string clone_running =
      "A clone onto A is already running (Hero \u2192 Alt). Wait for it to finish.";
  struct Case {
    Kind first, second;
    std::string refusal;  // the whole message of the second
  };
  // The six ordered pairs of two different writers. Import and restore put their own prefix before
  // the sentence, while a clone gives it bare.
  const Case cases[] = {
      {Kind::clone, Kind::import, "Import failed: " + clone_running},
      {Kind::import, Kind::clone, import_running},
      {Kind::import, Kind::restore, "Restoring backup failed: " + import_running},
      {Kind::restore, Kind::import, ""},  // filled in below: names the archive
      {Kind::clone, Kind::restore, "Restoring backup failed: " + clone_running},
      {Kind::restore, Kind::clone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} running, then {}", kNames[static_cast<int>(c.first)],
                             kNames[static_cast<int>(c.second)]));
    // Each case gets its own game folder, so what one pair wrote cannot affect the next.
    test::Game game;
    game.write("WTF/Account/A/R/Hero/config-cache.wtf", "SET x 1\n");
    game.write("WTF/Account/A/R/Hero/SavedVariables/H.lua", "H = {}\n");
    game.write("WTF/Account/A/R/Alt/config-cache.wtf", "SET x 2\n");
    auto entries = test::base_entries();
    entries.push_back(RawZipEntry::file("WTF/Account/A/SavedVariables/New.lua", "new\n"));
    const std::string package = test::write_package(game.root() / "P.ondri", entries).string();
    // Made before any writer is held: a restore needs an archive to read, and the refusal during a
    // restore names that archive.
    auto backup = bk::create_wow_backup(installation(game.text()), bk::BackupRequest{});
    ASSERT_TRUE(backup) << backup.error().message;
    const std::string archive_name = backup->fileName;
    // The same folder, spelled another way.
    const std::string other_spelling = game.text() + "/../" + game.path().filename().string();

    // Answers nothing on success and the error message on failure. It captures the locals of this
    // round by reference, so the thread that uses it must be joined before the round ends.
    auto run = [&](Kind k, const std::string& path) -> std::optional<std::string> {
      switch (k) {
        case Kind::import: {
          ImportSelection s;
          // The three parts are off by default and have to be asked for.
          s.addons = s.savedVariables = s.settings = true;
          auto r = import_ondri_profile(installation(path), package,
                                        ImportConflictResolution::overwrite, s);
          return r ? std::nullopt : std::optional(r.error().message);
        }
        case Kind::clone: {
          auto r = cl::clone_character_ui(
              installation(path),
              cl::CharacterCloneRequest{{"A", "R", "Hero"}, {"A", "R", "Alt"}, false, {}});
          return r ? std::nullopt : std::optional(r.error().message);
        }
        case Kind::restore: {
          auto r = bk::restore_wow_backup(installation(path), backup->backupPath);
          return r ? std::nullopt : std::optional(r.error().message);
        }
      }
      return "unknown";
    };

    Paused paused;
    ImportTestHooks hooks;
    if (c.first == Kind::import) {
      // The hook hears of threads by name; only the one called "backup" is held, and others pass.
      hooks.on_thread_start = [&](std::string_view t) {
        if (t == "backup") paused.wait_here();
      };
      set_import_test_hooks(hooks);
    } else if (c.first == Kind::clone) {
      // Called with the phase of the clone; phases other than backingUp go through without
      // stopping.
      cl::set_clone_step_hook([&](cl::ClonePhase phase, std::uint64_t) {
        if (phase == cl::ClonePhase::backingUp) paused.wait_here();
      });
    } else {
      bk::set_restore_test_hook([&] { paused.wait_here(); });
    }
    // Starts as a failure text, so a run that never stored its outcome could not pass for a
    // success. The thread writes it and the test reads it only after join().
    std::optional<std::string> first_outcome = "not run";
    std::thread first([&] { first_outcome = run(c.first, game.text()); });
    // Without this wait the second writer could get in before the first holds the installation.
    paused.reached.get_future().wait();
    // Cleared while the first writer is still held, so that later runs do not stop in a hook. The
    // hooks also refer to `paused`, which ends with this round.
    clear_import_test_hooks();
    cl::set_clone_step_hook(nullptr);
    bk::set_restore_test_hook(nullptr);

    // Uses the other spelling: a folder /tmp/g is passed as /tmp/g/../g and must still be
    // recognised as the same installation.
    const auto refused = run(c.second, other_spelling);
    // The first writer is let go and joined before anything is asserted. A failed ASSERT leaves
    // the test, and destroying a thread that was not joined ends the whole program.
    paused.go.set_value();
    first.join();
    EXPECT_EQ(first_outcome, std::nullopt) << *first_outcome;
    ASSERT_TRUE(refused) << "the second writer ran beside the first";
    const std::string restore_running = fmt::format(
        "A restore of {} is already running for this installation. Wait for it to finish.",
        archive_name);
    // An empty refusal in the table means that a restore runs first. An import then adds its
    // prefix to the sentence, and a clone gives it as it is.
    const std::string want = !c.refusal.empty()         ? c.refusal
                             : c.second == Kind::import ? "Import failed: " + restore_running
                                                        : restore_running;
    EXPECT_EQ(*refused, want);
    // Once the first has ended the second runs.
    EXPECT_EQ(run(c.second, other_spelling), std::nullopt);
  }
}

// A job's start is refused at once, not its worker a moment later.
TEST(OneWriter, AJobStartIsRefusedWhileAnotherWriterRuns) {
  test::Game game;
  // Only Hero gets a file here; the clone onto Alt is still expected to complete.
  game.write("WTF/Account/A/R/Hero/config-cache.wtf", "SET x 1\n");
  auto entries = test::base_entries();
  entries.push_back(RawZipEntry::file("WTF/Config.wtf", "SET a 1\n"));
  const std::string package = test::write_package(game.root() / "P.ondri", entries).string();
  Paused paused;
  cl::set_clone_step_hook([&](cl::ClonePhase phase, std::uint64_t) {
    if (phase == cl::ClonePhase::backingUp) paused.wait_here();
  });
  // Returns while the job goes on by itself, so the test waits for the hook to learn that the
  // clone holds the installation.
  auto job = cl::start_character_clone(
      installation(game.text()),
      cl::CharacterCloneRequest{{"A", "R", "Hero"}, {"A", "R", "Alt"}, false, {}});
  ASSERT_TRUE(job) << job.error().message;
  paused.reached.get_future().wait();
  cl::set_clone_step_hook(nullptr);
  ImportSelection s;
  s.addons = s.savedVariables = s.settings = true;
  // The refusal must come from the start call itself, not from a job record read later.
  auto refused = start_ondri_import(installation(game.text()), package,
                                    ImportConflictResolution::overwrite, s);
  // Comes before the assertions, so that a failed one does not leave the clone's worker waiting.
  paused.go.set_value();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Import failed: A clone onto A is already running (Hero \u2192 Alt). Wait for it to "
            "finish.");
  // There is no thread to join, so the job list is polled every 10 milliseconds until the clone is
  // no longer running. The limit of 120 seconds keeps a stuck job from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    auto jobs = cl::list_character_clone_jobs(installation(game.text()));
    if (jobs && !jobs->empty() && (*jobs)[0].state != JobState::running) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Read again after the loop: if the time ran out, the state is still running and the last check
  // fails.
  auto jobs = cl::list_character_clone_jobs(installation(game.text()));
  ASSERT_TRUE(jobs && !jobs->empty());
  EXPECT_EQ((*jobs)[0].state, JobState::completed);
}

}  // namespace
}  // namespace ondri::import_engine
