/*
 * Checks the job registry, the end-of-job record, the worker threads and the progress arithmetic
 * by calling them directly with small record types. Most registry tests follow one path: register
 * a job under a key, change or end it by its id, then read the entries back or look at the control
 * block that the registration returned. The running-job count and the wait for workers span the
 * whole process, so those tests also depend on no other running job or worker being left over.
 */
#include "support/jobs/jobs.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace ondri::jobs {
namespace {

// Holds the id first and the state second, so `TestJob{id}` is a running job and a second
// initializer gives another state.
struct TestJob {
  std::string jobId;
  JobState state = JobState::running;
  std::optional<std::string> errorMessage;
};

struct Busy {};

using Registry = JobRegistry<TestJob>;

// Runs inside `register_job`'s lock hold and judges only the list it is handed, which is what
// makes check and insert one step.
std::optional<Busy> refuse_running(const std::vector<Registry::Entry>& list) {
  if (Registry::any_running(list)) return Busy{};
  return std::nullopt;
}

TEST(JobRegistry, OnlyOneOfManyConcurrentStartsPassesTheRunningCheck) {
  Registry registry;
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (std::uint64_t i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      // The error type is named because `register_job` cannot deduce it from its arguments.
      auto r =
          registry.register_job<Busy>("game", TestJob{make_job_id("test", 1, i)}, refuse_running);
      if (r) ++started;
    });
  }
  // Both checks below need every start to have finished: the first registers a running job, the
  // other 15 find it and add no record.
  for (auto& t : threads) t.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(registry.entries("game")->size(), 1u);
}

TEST(JobRegistry, IdsNameTheKindTheStartAndTheCounter) {
  EXPECT_EQ(make_job_id("backup", 100, 0), "backup-100-0");
  EXPECT_EQ(make_job_id("backup", 101, 1), "backup-101-1");
}

TEST(JobRegistry, KeepsTheTenNewestFinishedJobsAndEveryRunningOne) {
  Registry registry;
  auto never = [](const std::vector<Registry::Entry>&) { return std::optional<Busy>(); };
  // Registered first, so it ends up last in the list, behind every finished job, where a plain cut
  // by length would drop it.
  ASSERT_TRUE(registry.register_job<Busy>("game", TestJob{"running-old"}, never));
  for (int i = 0; i < 12; ++i) {
    std::string id = "job-" + std::to_string(i);
    ASSERT_TRUE(registry.register_job<Busy>("game", TestJob{id}, never));
    ASSERT_TRUE(*registry.finish(id, [](TestJob& j) { j.state = JobState::completed; }));
  }
  auto list = *registry.entries("game");
  // Finishing job-10 makes 11 finished jobs and drops job-0; finishing job-11 drops job-1. Ten
  // finished ones, job-11 down to job-2, and the running one remain.
  ASSERT_EQ(list.size(), 11u);
  EXPECT_EQ(list.front().record.jobId, "job-11");  // newest first
  EXPECT_EQ(list[9].record.jobId, "job-2");
  EXPECT_EQ(list.back().record.jobId, "running-old");
}

TEST(JobRegistry, CancelSetsTheFlagOfARunningJobOnly) {
  Registry registry;
  auto never = [](const std::vector<Registry::Entry>&) { return std::optional<Busy>(); };
  auto running = registry.register_job<Busy>("a", TestJob{"r"}, never);
  auto done = registry.register_job<Busy>("b", TestJob{"d"}, never);
  ASSERT_TRUE(running && done);
  (void)registry.finish("d", [](TestJob& j) { j.state = JobState::completed; });

  auto r = registry.cancel("r");
  ASSERT_TRUE(r && *r);
  // The entry returned at registration is a copy, but it shares its control block with the
  // registry's entry, so the raised flag shows here.
  EXPECT_TRUE(running->control->cancel_requested());
  auto d = registry.cancel("d");
  ASSERT_TRUE(d && *d);
  EXPECT_FALSE(done->control->cancel_requested());
  auto missing = registry.cancel("nope");
  // An unknown id is no error: the outer value is present and the optional inside it is empty.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(JobRegistry, ACallbackThatThrowsUnderTheLockPoisonsTheRegistry) {
  Registry registry;
  auto throws = [](const std::vector<Registry::Entry>&) -> std::optional<Busy> {
    throw std::runtime_error("boom");
  };
  // The throw skips the guard's release, so its destructor marks the registry poisoned while the
  // exception travels on to the caller.
  EXPECT_THROW((void)registry.register_job<Busy>("a", TestJob{"x"}, throws), std::runtime_error);
  EXPECT_TRUE(registry.poisoned());
  EXPECT_FALSE(registry.entries("a"));
  EXPECT_FALSE(registry.cancel("x"));
}

// Has the members `record_end` writes; `touched` shows that the engine's own callback ran too.
struct EndingJob {
  std::string jobId;
  JobState state = JobState::running;
  std::optional<std::uint64_t> finishedAtUnix;
  std::optional<int> result;
  std::optional<std::string> errorMessage;
  bool touched = false;
};

struct EndError {
  bool cancel = false;
  std::string message;
};

TEST(JobEnd, TheOutcomeGivesTheStateTheResultOrTheMessageAndTheFinishTime) {
  struct Case {
    std::expected<int, EndError> outcome;
    JobState state;
    std::optional<int> result;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {7, JobState::completed, 7, std::nullopt},
      {std::unexpected(EndError{true, "stopped"}), JobState::cancelled, std::nullopt, "stopped"},
      {std::unexpected(EndError{false, "broke"}), JobState::failed, std::nullopt, "broke"},
  };
  for (const auto& c : cases) {
    JobRegistry<EndingJob> registry;
    auto entry = registry.register_job<Busy>("game", EndingJob{"job-1"},
                                             [](const auto&) { return std::optional<Busy>(); });
    ASSERT_TRUE(entry);
    const JobState state = end_state(c.outcome, [](const EndError& e) { return e.cancel; });
    EXPECT_EQ(state, c.state);
    const std::uint64_t before = now_unix();
    // The outcome is passed by value, so `record_end` moves from a copy and the case stays intact
    // for the checks below.
    registry.record_end("job-1", state, c.outcome, [](EndingJob& j) { j.touched = true; });
    const auto entries = registry.entries("game");
    ASSERT_TRUE(entries && entries->size() == 1);
    const EndingJob& j = (*entries)[0].record;
    EXPECT_EQ(j.state, c.state);
    EXPECT_EQ(j.result, c.result);
    EXPECT_EQ(j.errorMessage, c.message);
    ASSERT_TRUE(j.finishedAtUnix);
    // Times are whole seconds, so the finish time may equal the one read before.
    EXPECT_GE(*j.finishedAtUnix, before);
    EXPECT_EQ(time_text(j.finishedAtUnix), std::to_string(*j.finishedAtUnix));
    EXPECT_TRUE(j.touched);
  }
}

TEST(JobEnd, ARecordThatIsThePagesKeepsTheFinishTimeAsItsDigits) {
  std::optional<std::string> text;
  stamp_time(text, 1700000000);
  EXPECT_EQ(text, "1700000000");
  EXPECT_EQ(time_text(std::nullopt), std::nullopt);
}

TEST(SpawnWorker, AWorkerThatThrowsIsReportedAsFailed) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::string> failure;
  auto report = [&](std::string message) {
    std::lock_guard lock(m);
    failure = std::move(message);
    cv.notify_all();
  };
  ASSERT_TRUE(spawn_worker([] { throw std::runtime_error("disk full"); }, report));
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return failure.has_value(); });
  EXPECT_EQ(*failure, "disk full");

  // Without the reset the second wait would return at once with the first worker's message; the
  // lock is then freed so that the next report can take it.
  failure.reset();
  lock.unlock();
  ASSERT_TRUE(spawn_worker([] { throw 42; }, report));
  lock.lock();
  cv.wait(lock, [&] { return failure.has_value(); });
  EXPECT_EQ(*failure, "unknown failure");
}

// A second record type makes a separate registry class, so the test covers the roll across types.
struct OtherJob {
  std::string jobId;
  JobState state = JobState::running;
};

TEST(ProgramEnd, SeesAndStopsTheRunningJobsOfEveryRegistry) {
  Registry backups;
  JobRegistry<OtherJob> exports;
  EXPECT_FALSE(any_job_running());

  // Registered as already completed, so it does not make `refuse_running` turn down backup-1-1
  // later.
  auto done = backups.register_job<Busy>("game", TestJob{"backup-1-0", JobState::completed},
                                         refuse_running);
  ASSERT_TRUE(done);
  EXPECT_FALSE(any_job_running()) << "a finished job is not running";

  auto running = exports.register_job<Busy>("other game", OtherJob{"export-1-0"},
                                            [](const auto&) { return std::optional<Busy>(); });
  ASSERT_TRUE(running);
  EXPECT_TRUE(any_job_running());
  ASSERT_TRUE(backups.register_job<Busy>("game", TestJob{"backup-1-1"}, refuse_running));
  EXPECT_EQ(running_job_count(), 2u);

  cancel_all_running_jobs();
  EXPECT_TRUE(running->control->cancel_requested());
  EXPECT_FALSE(done->control->cancel_requested()) << "a finished job's flag stays down";
  EXPECT_TRUE(any_job_running()) << "the job runs until its worker records the end";

  ASSERT_TRUE(*exports.finish("export-1-0", [](OtherJob& j) { j.state = JobState::cancelled; }));
  ASSERT_TRUE(*backups.finish("backup-1-1", [](TestJob& j) { j.state = JobState::cancelled; }));
  EXPECT_FALSE(any_job_running());
}

TEST(ProgramEnd, ARegistryThatIsGoneIsNoLongerAsked) {
  {
    Registry gone;
    // The job is still running when its registry is destroyed, so only leaving the roll can bring
    // the count to zero.
    ASSERT_TRUE(gone.register_job<Busy>("game", TestJob{"gone-1-0"}, refuse_running));
    EXPECT_TRUE(any_job_running());
  }
  EXPECT_FALSE(any_job_running());
  cancel_all_running_jobs();  // must not reach the destroyed registry
}

TEST(ProgramEnd, WaitsForWorkersUntilTheyHaveEnded) {
  EXPECT_TRUE(wait_for_workers(std::chrono::milliseconds(0)));
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  ASSERT_TRUE(spawn_worker(
      [&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
      },
      [](std::string) {}));
  ASSERT_TRUE(spawn_worker([] { throw std::runtime_error("broken"); }, [](std::string) {}));
  // The first worker still waits for `release`, so the time runs out.
  EXPECT_FALSE(wait_for_workers(std::chrono::milliseconds(50)));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(wait_for_workers(std::chrono::seconds(60)))
      << "a worker that ended, even by throwing, is not waited for";
}

TEST(PercentOf, StaysBelowTheCapAndIsZeroWithoutTotal) {
  EXPECT_EQ(percent_of(0, 0), 0);
  EXPECT_EQ(percent_of(5, 0), 0);
  EXPECT_EQ(percent_of(1, 3), 33);
  EXPECT_EQ(percent_of(10, 10), 99);
  // Processed is first limited to the total, giving 100, which the default cap lowers to 99.
  EXPECT_EQ(percent_of(20, 10), 99);
  EXPECT_EQ(percent_of(10, 10, 100), 100);
  EXPECT_EQ(percent_of(UINT64_MAX, UINT64_MAX, 100), 100);
}

TEST(ScaledShare, NeitherOverflowsNorDividesByZero) {
  EXPECT_EQ(scaled_share(5, 0, 100), 0u);
  EXPECT_EQ(scaled_share(2, 3, 25), 16u);
  // The exact share is just under 16, so the floor is 15.
  EXPECT_EQ(scaled_share(UINT64_MAX - 1, UINT64_MAX, 16), 15u) << "the product needs 68 bits";
  EXPECT_EQ(scaled_share(UINT64_MAX, 1, 2), UINT64_MAX) << "saturated";
}

}  // namespace
}  // namespace ondri::jobs
