/*
 * Runs real clone jobs against test installations and checks what the job table shows of them:
 * which starts are refused, how a job ends, what cancelling answers, and how the list is ordered
 * and pruned. Timing is controlled through the clone step hook, which the workers call, so a test
 * can hold a run, make it throw or delay it. The hook and the job table are shared by the whole
 * process, so each test that sets the hook resets it after its workers are done, and the fixture
 * empties the table around each test. The last test builds a stored job by hand and needs no
 * worker.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "character_clone/jobs.hpp"
#include "character_clone/run.hpp"
#include "character_clone/test_support.hpp"
#include "support/jobs/jobs.hpp"
#include "support/sync/sync.hpp"

namespace ondri::character_clone {
namespace {

using namespace std::chrono_literals;
using test::ch;
using test::Installation;
using test::req;

using test::kSource;
using test::kTwin;
const CharacterTarget kThird = ch("ACC", "Realm", "Third");
using test::kOther;
const CharacterTarget kEmpty = ch("ACC", "Realm", "Empty");  // a folder with nothing in it

// Holds every run at the start of its restore point until released.
class Gate {
 public:
  // The hook captures this gate, so the gate has to outlive every run that may call it. Runs that
  // end before the restore point are not held.
  Gate() {
    set_clone_step_hook([this](ClonePhase phase, std::uint64_t) {
      if (phase != ClonePhase::backingUp) return;
      sync::MutexLock lock(mutex_);
      // Counts arrivals and is never lowered, so wait_for(n) means that n runs have reached the
      // gate since it was made.
      ++waiting_;
      changed_.notify_all();
      lock.wait(changed_, [this]() ONDRI_REQUIRES(mutex_) { return open_; });
    });
  }
  // The order matters: held workers must be let go before they can be waited for, and the hook may
  // only be removed once no worker can still be inside it, using the mutex and condition of this
  // gate.
  ~Gate() {
    release();
    EXPECT_TRUE(jobs::wait_for_workers(120s));
    set_clone_step_hook(nullptr);
  }
  // Gives up after 60 seconds without recording a failure; the checks that follow in the test have
  // to notice.
  void wait_for(int n) {
    sync::MutexLock lock(mutex_);
    lock.wait_for(changed_, 60s, [&]() ONDRI_REQUIRES(mutex_) { return waiting_ >= n; });
  }
  // The gate stays open from here on, so runs that arrive later pass straight through.
  void release() {
    sync::MutexLock lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  sync::Mutex mutex_;
  std::condition_variable changed_;
  int waiting_ ONDRI_GUARDED_BY(mutex_) = 0;
  bool open_ ONDRI_GUARDED_BY(mutex_) = false;
};

class Jobs : public ::testing::Test {
 protected:
  // Clears first as well, since the table is process-wide and may hold jobs from code that ran
  // earlier.
  void SetUp() override {
    clear_clone_jobs_for_tests();
    for (const auto& c : {kSource, kTwin, kThird, kOther}) inst.add_character(c, c.characterName);
    // The folder exists, so a start from kEmpty is accepted and the failure comes later, in the
    // worker. A character without a folder is refused at the start instead.
    std::filesystem::create_directories(inst.folder(kEmpty));
  }
  void TearDown() override {
    // Workers are detached and work in the folders of inst, so they must have ended before the
    // fixture is destroyed.
    EXPECT_TRUE(jobs::wait_for_workers(120s));
    clear_clone_jobs_for_tests();
  }

  // An empty game means the fixture's own installation.
  CloneResult<CharacterCloneJob> start(const CharacterTarget& s, const CharacterTarget& t,
                                       const std::string& game = "") {
    return start_character_clone(test::checked(game.empty() ? inst.game_path() : game), req(s, t));
  }

  // The job once it is no longer running.
  CharacterCloneJob finished(const std::string& job_id, const std::string& game = "") {
    // Polls with a fresh list each time, since a job is a snapshot and does not change once
    // returned. On a timeout it records a failure and returns a default job, so the caller's
    // checks still run.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto list =
          list_character_clone_jobs(test::checked(game.empty() ? inst.game_path() : game));
      for (const auto& j : *list) {
        if (j.jobId == job_id && j.state != JobState::running) return j;
      }
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << job_id << " did not finish";
    return {};
  }

  Installation inst;
};

// The counter follows the last dash: "clone-5-12" gives 12.
std::uint64_t counter_of(const std::string& job_id) {
  return std::stoull(job_id.substr(job_id.rfind('-') + 1));
}

TEST_F(Jobs, OneCloneOntoAnAccountAtATime) {
  // Declared before the gate, so that it is destroyed after it: the gate's destructor waits for
  // the worker that uses this installation.
  Installation elsewhere;
  elsewhere.add_character(kSource, "s");
  Gate gate;
  auto first = start(kSource, kTwin);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->state, JobState::running);
  // From here the first clone is known to be held, so it is still running when the next starts are
  // tried.
  gate.wait_for(1);

  const std::string refusal =
      "A clone onto ACC is already running (Source \u2192 Twin). Wait for it to finish.";
  // The second target writes the account in lower case: account names are compared without regard
  // to case. The refusal still shows ACC, since it names the running job and not the refused one.
  for (const auto& target : {kThird, ch("acc", "Realm", "Third")}) {
    auto second = start(kOther, target);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(),
              (CharacterCloneError{CharacterCloneErrorKind::invalidRequest, refusal}));
  }
  auto other_account = start(kSource, kOther);
  EXPECT_TRUE(other_account) << "clones onto different accounts run side by side";
  auto other_installation = start(kSource, kTwin, elsewhere.game_path());
  EXPECT_TRUE(other_installation) << "another installation's account is not blocked";
  // The list is kept per installation: the first clone and the one onto the other account, not the
  // one in elsewhere.
  EXPECT_EQ(list_character_clone_jobs(inst.at())->size(), 2u);

  gate.release();
  EXPECT_EQ(finished(first->jobId).state, JobState::completed);
  finished(other_account->jobId);
  finished(other_installation->jobId, elsewhere.game_path());
  auto after = start(kOther, kThird);
  ASSERT_TRUE(after) << after.error().message;
  finished(after->jobId);
}

TEST_F(Jobs, TwoStartsAtTheSameMomentCannotBothPass) {
  // Keeps the one accepted clone running; if it could finish early, a later thread would rightly
  // be accepted too.
  Gate gate;
  std::atomic<int> accepted{0}, refused{0};
  std::vector<std::thread> threads;
  // The threads spin on this until all eight exist, so that their starts fall as close together as
  // possible.
  std::atomic<bool> go{false};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      // Both targets are on the same account, so different characters do not let two starts
      // through.
      auto r = start(kSource, i % 2 ? kTwin : kThird);
      (r ? accepted : refused)++;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(refused, 7);
}

TEST_F(Jobs, FailedAndCancelledClonesDoNotBlockTheAccount) {
  auto failed = start(kEmpty, kTwin);
  ASSERT_TRUE(failed);
  const auto f = finished(failed->jobId);
  EXPECT_EQ(f.state, JobState::failed);
  EXPECT_EQ(f.errorMessage, "That character has no settings to copy.");
  EXPECT_FALSE(f.result);

  std::string cancelled_id;
  {
    // The scope ends with the gate's destructor, which releases the run and waits for it, so the
    // cancelled job has ended by the time it is read below.
    Gate gate;
    auto running = start(kSource, kTwin);
    ASSERT_TRUE(running);
    cancelled_id = running->jobId;
    gate.wait_for(1);
    auto answer = cancel_character_clone_job(cancelled_id);
    ASSERT_TRUE(answer);
    // Cancelling only sets a flag. The worker is still held and has not seen it, so the answer
    // shows a running job with the request noted.
    EXPECT_EQ(answer->state, JobState::running);
    EXPECT_TRUE(answer->cancelRequested);
  }
  const auto c = finished(cancelled_id);
  EXPECT_EQ(c.state, JobState::cancelled);
  // Only a completed job is shown as done; a cancelled one keeps the phase in which it stopped.
  EXPECT_EQ(c.phase, ClonePhase::backingUp);
  EXPECT_EQ(c.errorMessage, "Stopped before anything was copied.");
  EXPECT_TRUE(c.cancelRequested);
  EXPECT_TRUE(c.finishedAtUnix);

  auto again = start(kSource, kTwin);
  ASSERT_TRUE(again) << again.error().message;
  const auto done = finished(again->jobId);
  EXPECT_EQ(done.state, JobState::completed);
  EXPECT_EQ(done.phase, ClonePhase::done);
  EXPECT_EQ(done.progressPercent, 100);
  ASSERT_TRUE(done.result);
  EXPECT_EQ(done.result->copiedFiles, 6u);
  EXPECT_FALSE(done.errorMessage);
}

TEST_F(Jobs, CancelAnswersEveryJobAsItIs) {
  auto unknown = cancel_character_clone_job("clone-1-999999");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            (CharacterCloneError{CharacterCloneErrorKind::invalidRequest,
                                 "No clone with the id clone-1-999999 is known."}));
  auto job = start(kSource, kTwin);
  ASSERT_TRUE(job);
  const auto done = finished(job->jobId);
  auto again = cancel_character_clone_job(job->jobId);
  ASSERT_TRUE(again);
  // Compares the whole snapshot: a cancel that comes after the end changes nothing, not even
  // cancelRequested.
  EXPECT_EQ(*again, done);
  EXPECT_FALSE(again->cancelRequested);
}

TEST_F(Jobs, ARefusedStartRegistersNothingAndTakesNoNumber) {
  auto a = start(kSource, kTwin);
  ASSERT_TRUE(a);
  finished(a->jobId);
  // In turn: the source's own name in another case, an empty account name, and a source that has
  // no folder.
  for (const auto& bad :
       {req(kSource, ch("ACC", "Realm", "source")), req(kSource, ch("", "R", "C")),
        req(ch("ACC", "Realm", "Ghost"), kTwin)}) {
    EXPECT_FALSE(start_character_clone(inst.at(), bad));
  }
  EXPECT_EQ(list_character_clone_jobs(inst.at())->size(), 1u);
  auto b = start(kSource, kTwin);
  ASSERT_TRUE(b);
  // Consecutive counters show that the three refusals in between used none up.
  EXPECT_EQ(counter_of(b->jobId), counter_of(a->jobId) + 1);
  EXPECT_EQ(b->jobId, fmt::format("clone-{}-{}", b->startedAtUnix, counter_of(b->jobId)));
  finished(b->jobId);
}

TEST_F(Jobs, AWorkerThatThrowsEndsItsJobFailed) {
  // Throws inside the worker, at the first step the run reports. The engine turns the exception
  // into a clone_failed error, so its text becomes the job's errorMessage.
  set_clone_step_hook([](ClonePhase, std::uint64_t) { throw std::runtime_error("disk on fire"); });
  auto job = start(kSource, kTwin);
  ASSERT_TRUE(job);
  const auto f = finished(job->jobId);
  // Has to come before the next start, which would otherwise throw as well.
  set_clone_step_hook(nullptr);
  EXPECT_EQ(f.state, JobState::failed);
  EXPECT_EQ(f.errorMessage, "disk on fire");
  EXPECT_TRUE(f.finishedAtUnix);
  auto next = start(kSource, kTwin);
  EXPECT_TRUE(next) << "the account is free again";
  if (next) finished(next->jobId);
}

TEST_F(Jobs, TheFinishTimeIsReadWhenTheCloneEnds) {
  // Holds the run until the clock shows a new second. A job started in second 100 then finishes in
  // 101 or later, while a finish time taken at the start would be equal and fail the strict
  // comparison.
  set_clone_step_hook([](ClonePhase phase, std::uint64_t) {
    if (phase != ClonePhase::switchingProfiles) return;
    const auto start = jobs::now_unix();
    while (jobs::now_unix() == start) std::this_thread::sleep_for(20ms);
  });
  auto job = start(kSource, kTwin);
  ASSERT_TRUE(job);
  const auto f = finished(job->jobId);
  set_clone_step_hook(nullptr);
  ASSERT_TRUE(f.finishedAtUnix);
  EXPECT_GT(std::stoull(*f.finishedAtUnix), std::stoull(f.startedAtUnix));
}

TEST_F(Jobs, FinishedJobsArePrunedToTenAndRunningOnesStay) {
  Gate gate;
  // Goes onto another account than the eleven below, which would otherwise be refused while it is
  // held.
  auto running = start(kSource, kOther);
  ASSERT_TRUE(running);
  gate.wait_for(1);
  std::vector<std::string> ids;
  // Each clone fails for lack of settings before it reaches the gate, and is waited for before the
  // next starts, so ids.front() is certain to be the oldest finished job.
  for (int i = 0; i < 11; ++i) {
    auto j = start(kEmpty, kTwin);
    ASSERT_TRUE(j) << j.error().message;
    finished(j->jobId);
    ids.push_back(j->jobId);
  }
  const auto list = *list_character_clone_jobs(inst.at());
  // Ten finished jobs and the running one; the running job does not count towards the ten.
  ASSERT_EQ(list.size(), 11u);
  std::set<std::string> listed;
  for (const auto& j : list) listed.insert(j.jobId);
  EXPECT_FALSE(listed.contains(ids.front())) << "the oldest finished job is gone";
  EXPECT_TRUE(listed.contains(ids.back()));
  EXPECT_TRUE(listed.contains(running->jobId));
  for (const auto& j : list) {
    if (j.state == JobState::running) {
      EXPECT_NE(j.phase, ClonePhase::done);
      EXPECT_LT(j.progressPercent, 100);
      EXPECT_FALSE(j.finishedAtUnix);
      EXPECT_FALSE(j.result);
      EXPECT_FALSE(j.errorMessage);
    }
  }
}

TEST_F(Jobs, JobsOfOneSecondAreListedInTheOrderTheyStarted) {
  // Newer seconds are listed first, but within one second the earlier start comes first. A pair
  // that straddles two seconds only shows the former, so the test tries again, up to five times,
  // for a pair within one second.
  for (int attempt = 0; attempt < 5; ++attempt) {
    clear_clone_jobs_for_tests();
    Gate gate;
    auto a = start(kSource, kTwin);
    auto b = start(kSource, kOther);
    ASSERT_TRUE(a && b);
    const auto list = *list_character_clone_jobs(inst.at());
    ASSERT_EQ(list.size(), 2u);
    if (a->startedAtUnix != b->startedAtUnix) {
      EXPECT_EQ(list[0].jobId, b->jobId) << "the newer second first";
      continue;
    }
    EXPECT_EQ(list[0].jobId, a->jobId);
    EXPECT_EQ(list[1].jobId, b->jobId);
    return;
  }
}

TEST(CloneSnapshot, CompletedShowsDoneAndOtherwiseAtMost99) {
  StoredCloneJob s;
  s.jobId = "clone-5-1";
  s.startedAtUnix = 5;
  jobs::JobControl control;
  // The run's own percent may reach 100 before the job has ended; the snapshot takes min(100, 99)
  // = 99.
  s.progress->percent = 100;
  s.progress->phase = 9;  // no phase: reads as backingUp
  s.progress->processedBytes = 7;
  s.progress->totalBytes = 8;
  auto running = snapshot_clone_job(s, control);
  EXPECT_EQ(running.progressPercent, 99);
  EXPECT_EQ(running.phase, ClonePhase::backingUp);
  EXPECT_EQ(running.processedBytes, 7u);
  EXPECT_EQ(running.totalBytes, 8u);
  EXPECT_EQ(running.startedAtUnix, "5");
  EXPECT_FALSE(running.finishedAtUnix);
  EXPECT_FALSE(running.cancelRequested);

  // A failed job is treated like a running one: it shows the phase it had reached and stays at 99.
  s.progress->phase = static_cast<std::uint8_t>(ClonePhase::copying);
  s.state = JobState::failed;
  s.finishedAtUnix = 6;
  s.errorMessage = "x";
  control.cancel = true;
  auto failed = snapshot_clone_job(s, control);
  EXPECT_EQ(failed.phase, ClonePhase::copying);
  EXPECT_EQ(failed.progressPercent, 99);
  EXPECT_EQ(failed.finishedAtUnix, "6");
  EXPECT_TRUE(failed.cancelRequested);

  s.state = JobState::completed;
  // The state alone decides for a completed job: the stored 96 and the copying phase are both
  // ignored.
  s.progress->percent = 96;
  auto done = snapshot_clone_job(s, control);
  EXPECT_EQ(done.phase, ClonePhase::done);
  EXPECT_EQ(done.progressPercent, 100);
}

}  // namespace
}  // namespace ondri::character_clone
