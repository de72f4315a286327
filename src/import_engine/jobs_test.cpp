// Import jobs: start refusals, one running job per installation, the
// progress and activity a job shows, cancellation, pruning, and workers
// that throw or cannot start.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "import_engine/import_engine.hpp"
#include "import_engine/run.hpp"
#include "import_engine/test_support.hpp"
#include "support/jobs/jobs.hpp"

namespace ondri::import_engine {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;
using Code = ImportEngineErrorCode;
using test::RawZipEntry;

// These tests drive import jobs through the public start, list and cancel calls, against a
// throwaway installation and a small package that the fixture writes afresh for each test. A start
// returns a snapshot of its job while a worker thread does the import, so tests poll the job list
// until the job leaves the running state. Where a test needs a job that is certainly still
// running, it closes the gate before starting it and opens the gate once it has looked. Jobs and
// test hooks are shared by the whole process, so the fixture clears the jobs before each test and
// both after it.
ImportSelection select_everything() {
  ImportSelection s;
  s.addons = s.savedVariables = s.settings = true;
  return s;
}

// Holds every worker at its start until released.
class Gate {
 public:
  // Must be called before the job is started, since the hook acts as the worker thread begins. The
  // hook captures this gate, so the gate has to outlive any worker that may still run it.
  void hold() {
    set_import_test_hooks({.on_thread_start = [this](std::string_view t) {
      if (t != "worker") return;
      std::unique_lock lock(mutex_);
      opened_.wait(lock, [this] { return open_; });
    }});
  }
  // Setting the flag under the mutex means a worker that has just found it false cannot miss the
  // notification. The flag is never set back, so a gate holds workers once; releasing one that was
  // never held does no harm.
  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_import_jobs_for_tests();
    auto entries = test::base_entries();
    // These two files are the 2 that a completed import reports as validated, applied and
    // imported.
    entries.push_back(RawZipEntry::file("WTF/Config.wtf", "SET a 1"));
    entries.push_back(RawZipEntry::file("WTF/Account/A/bindings-cache.wtf", "b"));
    pkg = test::write_package(game.root() / "MyUI.ondri", entries).string();
  }
  // The order matters. A test that stopped at a failed assertion may have left a worker at the
  // gate, and the wait would then run its full 120 seconds. The hooks go only after the workers
  // have ended, because a worker may still be inside one that uses the gate.
  void TearDown() override {
    gate.release();
    EXPECT_TRUE(jobs::wait_for_workers(120s));
    clear_import_test_hooks();
    clear_import_jobs_for_tests();
  }
  ImportResultOr<ImportJob> start(const std::string& package) {
    return start_ondri_import(installation(game.text()), package,
                              ImportConflictResolution::overwrite, select_everything());
  }
  // Polls every 5 ms and returns the first snapshot that is no longer running, whether completed,
  // failed or cancelled. It looks only at the fixture's own installation, so a job started for
  // another one is never found here. After 120 seconds it records a failure and returns an empty
  // job.
  ImportJob finished(const std::string& job_id) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto list = list_ondri_import_jobs(installation(game.text()));
      EXPECT_TRUE(list);
      for (const auto& j : *list)
        if (j.jobId == job_id && j.state != JobState::running) return j;
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "job " << job_id << " did not end";
    return {};
  }
  std::vector<std::string> messages(const ImportJob& j) {
    std::vector<std::string> out;
    for (const auto& a : j.activity) out.push_back(a.message);
    return out;
  }

  test::Game game;
  std::string pkg;
  Gate gate;
};

TEST_F(Jobs, StartRefusesBeforeRegistering) {
  auto nothing = select_everything();
  nothing.addons = nothing.savedVariables = nothing.settings = false;
  struct Case {
    std::string game_path, package;
    ImportSelection selection;
    Code code;
    std::string message;
  };
  // The first package exists but is a folder, and gets the same answer as a path with nothing
  // behind it.
  const Case cases[] = {
      {game.text(), game.root().string(), select_everything(), Code::packageMissing,
       "Import package does not exist: " + game.root().string()},
      {game.text(), "/no/package", select_everything(), Code::packageMissing,
       "Import package does not exist: /no/package"},
      {game.text(), pkg, nothing, Code::importFailed,
       "Import failed: Select at least one profile component to import."},
  };
  for (const auto& c : cases) {
    auto r = start_ondri_import(installation(c.game_path), c.package,
                                ImportConflictResolution::skip, c.selection);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_TRUE(list_ondri_import_jobs(installation(game.text()))->empty());
}

// A game path that names no installation never reaches the engine: the
// command answers the check's message with the import's code.
TEST_F(Jobs, APathThatNamesNoInstallationIsTheImportsInvalidPath) {
  // The second path does exist, but it is the package file, so existing is not enough to pass the
  // check.
  for (const std::string& path : {std::string("/no/such"), pkg}) {
    const auto checked = Installation::check(path);
    ASSERT_FALSE(checked) << path;
    const auto e = invalid_installation_error(checked.error());
    EXPECT_EQ(e.code, Code::invalidInstallationPath);
    EXPECT_EQ(e.message, "The selected path is not a valid WoW installation directory: " + path);
  }
}

TEST_F(Jobs, ACompletedJobShowsItsProgressAndResult) {
  auto started = start(pkg);
  ASSERT_TRUE(started) << started.error().message;
  // No gate holds the worker here, so these values also require the returned snapshot to predate
  // any progress the worker makes.
  EXPECT_EQ(started->state, JobState::running);
  EXPECT_EQ(started->phase, ImportPhase::validating);
  EXPECT_EQ(started->progressPercent, 0);
  // A job started at 1700000000 has an id beginning "import-1700000000-".
  EXPECT_TRUE(started->jobId.starts_with("import-" + started->startedAtUnix + "-"));
  EXPECT_EQ(started->gamePath, game.text());
  ASSERT_EQ(started->activity.size(), 1u);
  EXPECT_EQ(started->activity[0].kind, ImportActivityKind::active);
  EXPECT_EQ(started->activity[0].message, "Validating profile package");
  EXPECT_FALSE(started->cancelRequested);
  EXPECT_EQ(started->finishedAtUnix, std::nullopt);

  const auto j = finished(started->jobId);
  EXPECT_EQ(j.state, JobState::completed);
  EXPECT_EQ(j.phase, ImportPhase::finalizing);
  EXPECT_EQ(j.progressPercent, 100);
  ASSERT_TRUE(j.result);
  EXPECT_EQ(j.result->importedFiles, 2u);
  EXPECT_EQ(j.errorMessage, std::nullopt);
  ASSERT_TRUE(j.finishedAtUnix);
  // The times are decimal strings, hence the conversion; a quick import may start and end at the
  // same value.
  EXPECT_GE(std::stoull(*j.finishedAtUnix), std::stoull(j.startedAtUnix));
  EXPECT_EQ(messages(j), (std::vector<std::string>{
                             "Validating profile package", "Validated 2 package files",
                             "Package staged securely",
                             "Backup created successfully (" + j.result->backup.fileName + ")",
                             "Applied 2 files", "Import completed successfully"}));
  // Starts at 1 because entry 0 is the one added as active at the start.
  for (std::size_t i = 1; i < j.activity.size(); ++i)
    EXPECT_EQ(j.activity[i].kind, ImportActivityKind::success);
}

TEST_F(Jobs, OneRunningJobPerInstallationText) {
  // Without the gate the first job might end before the second start, which would then be
  // accepted.
  gate.hold();
  auto first = start(pkg);
  ASSERT_TRUE(first);
  auto second = start(pkg);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message,
            "Import failed: An import is already running for this installation.");
  EXPECT_EQ(list_ondri_import_jobs(installation(game.text()))->size(), 1u);
  gate.release();
  EXPECT_EQ(finished(first->jobId).state, JobState::completed);
  auto third = start(pkg);
  ASSERT_TRUE(third);
  EXPECT_EQ(finished(third->jobId).state, JobState::completed);
  // Newest registration first.
  auto list = list_ondri_import_jobs(installation(game.text()));
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].jobId, third->jobId);
}

TEST_F(Jobs, CancelledBeforeItsFirstCheckOrFailingItKeepsPhaseAndPercent) {
  gate.hold();
  auto job = start(pkg);
  ASSERT_TRUE(job);
  auto once = cancel_ondri_import_job(job->jobId);
  ASSERT_TRUE(once);
  EXPECT_TRUE(once->cancelRequested);
  // Cancelling only records the request; the job ends when its worker notices, and that worker is
  // still at the gate.
  EXPECT_EQ(once->state, JobState::running);
  auto twice = cancel_ondri_import_job(job->jobId);
  ASSERT_TRUE(twice);
  EXPECT_EQ(messages(*twice),
            (std::vector<std::string>{"Validating profile package", "Cancellation requested",
                                      "Cancellation requested"}));
  EXPECT_EQ(twice->activity[1].kind, ImportActivityKind::info);
  gate.release();
  const auto j = finished(job->jobId);
  EXPECT_EQ(j.state, JobState::cancelled);
  EXPECT_EQ(j.phase, ImportPhase::validating);
  // The job started at 0, so the worker has moved it to 3 before acting on the request. The broken
  // package below stops at the same point.
  EXPECT_EQ(j.progressPercent, 3);
  EXPECT_EQ(j.result, std::nullopt);
  EXPECT_EQ(j.errorMessage, kImportCancelledMessage);
  // An ended job is answered as it is.
  auto again = cancel_ondri_import_job(job->jobId);
  ASSERT_TRUE(again);
  // Equal activity means the late request added no further "Cancellation requested" entry.
  EXPECT_EQ(again->activity, j.activity);

  testing::write_all(game.root() / "bad.ondri", "not a zip");
  auto bad = start((game.root() / "bad.ondri").string());
  ASSERT_TRUE(bad);
  const auto b = finished(bad->jobId);
  EXPECT_EQ(b.state, JobState::failed);
  EXPECT_EQ(b.phase, ImportPhase::validating);
  EXPECT_EQ(b.progressPercent, 3);
  ASSERT_TRUE(b.errorMessage);
  EXPECT_TRUE(b.errorMessage->starts_with("Import package is invalid: "));

  auto missing = cancel_ondri_import_job("import-1-999999");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, Code::importJobMissing);
  EXPECT_EQ(missing.error().message, "Import job was not found: import-1-999999");
}

TEST_F(Jobs, CancelFindsAJobOfAnyInstallationByItsId) {
  test::Game other;
  gate.hold();
  auto job = start_ondri_import(installation(other.text()), pkg,
                                ImportConflictResolution::overwrite, select_everything());
  ASSERT_TRUE(job);
  auto c = cancel_ondri_import_job(job->jobId);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->gamePath, other.text());
  gate.release();
  // The other installation is local to this test and is destroyed before TearDown runs, so its
  // worker must end here.
  EXPECT_TRUE(jobs::wait_for_workers(120s));
}

TEST_F(Jobs, TenFinishedJobsAreKeptAndRunningOnesAlways) {
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) {
    auto j = start("/no/package");  // refused at once: not a job
    ASSERT_FALSE(j);
    testing::write_all(game.root() / "bad.ondri", "x");
    auto bad = start((game.root() / "bad.ondri").string());
    ASSERT_TRUE(bad);
    // Each job must end before the next start, or that start would be refused as already running.
    finished(bad->jobId);
    ids.push_back(bad->jobId);
  }
  auto list = list_ondri_import_jobs(installation(game.text()));
  // Twelve jobs have ended, so ids[0] and ids[1] are dropped and the list runs from ids[11] down
  // to ids[2].
  ASSERT_EQ(list->size(), 10u);
  EXPECT_EQ(list->front().jobId, ids.back());
  EXPECT_EQ(list->back().jobId, ids[2]);

  // A running job is kept beside the ten; when it ends, the oldest goes.
  gate.hold();
  auto running = start(pkg);
  ASSERT_TRUE(running);
  EXPECT_EQ(list_ondri_import_jobs(installation(game.text()))->size(), 11u);
  gate.release();
  finished(running->jobId);
  list = list_ondri_import_jobs(installation(game.text()));
  ASSERT_EQ(list->size(), 10u);
  // The eleventh ended job pushes out ids[2], leaving ids[3] as the oldest.
  EXPECT_EQ(list->back().jobId, ids[3]);
}

TEST_F(Jobs, AWorkerThatThrowsOrCannotStartLeavesNoRunningJob) {
  set_import_test_hooks({.on_thread_start = [](std::string_view t) {
    if (t == "worker") throw std::runtime_error("out of luck");
  }});
  auto thrown = start(pkg);
  ASSERT_TRUE(thrown);
  const auto j = finished(thrown->jobId);
  EXPECT_EQ(j.state, JobState::failed);
  // The exception's own text ends up in the job's error message.
  EXPECT_EQ(j.errorMessage, "Import task failed: out of luck");

  set_import_test_hooks({.refuse_worker_thread = true});
  auto refused = start(pkg);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, Code::importFailed);
  EXPECT_EQ(refused.error().message, "Import task failed: Resource temporarily unavailable");
  auto list = list_ondri_import_jobs(installation(game.text()));
  // The refused start was registered too: with the job that threw it makes 2, and being newest it
  // is at index 0.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].state, JobState::failed);

  clear_import_test_hooks();
  // Had either job stayed running, this start would be refused.
  auto later = start(pkg);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_EQ(finished(later->jobId).state, JobState::completed);
}

}  // namespace
}  // namespace ondri::import_engine
