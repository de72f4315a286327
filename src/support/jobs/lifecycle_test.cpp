#include "support/jobs/lifecycle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace ondri::jobs {
namespace {

struct ToyError {
  std::string message;
};

struct ToyPage {
  std::string jobId;
  JobState state = JobState::running;
  std::string startedAtUnix;
  std::optional<std::string> finishedAtUnix;
  std::optional<std::string> errorMessage;
  bool cancelRequested = false;
};

struct ToyJob {
  std::string jobId;
  std::string target;
  JobState state = JobState::running;
  std::uint64_t startedAtUnix = 0;
  std::optional<std::uint64_t> finishedAtUnix;
  std::optional<std::string> result;
  std::optional<std::string> errorMessage;
};

// The shape of each engine's jobs: how its list is ordered, whether a running
// job refuses every start or only one onto the same target (a clone onto one
// account).
struct Shape {
  std::string_view kind;
  ListOrder order;
  bool per_target;
};

constexpr Shape kShapes[] = {
    {"backup", ListOrder::by_start, false},
    {"export", ListOrder::newest_first, false},
    {"import", ListOrder::newest_first, false},
    {"clone", ListOrder::by_start, true},
    {"package-upload", ListOrder::by_start, false},
    {"package-download", ListOrder::by_start, false},
};

struct Toy {
  using Job = ToyJob;
  using Engine = JobEngine<Job, ToyPage, ToyError>;

  std::uint64_t now = 100;
  bool clock_fails = false;
  Engine engine;

  explicit Toy(const Shape& shape)
      : engine(Engine::Words{
            .kind = shape.kind,
            .snapshot =
                [](const Engine::Entry& e) {
                  ToyPage p;
                  p.jobId = e.record.jobId;
                  p.state = e.record.state;
                  p.startedAtUnix = std::to_string(e.record.startedAtUnix);
                  p.finishedAtUnix = time_text(e.record.finishedAtUnix);
                  p.errorMessage = e.record.errorMessage;
                  p.cancelRequested = e.control->cancel_requested();
                  return p;
                },
            .unavailable = [] { return ToyError{"state is unavailable"}; },
            .missing = [](std::string_view id) { return ToyError{"no job " + std::string(id)}; },
            // A folder's name with a trailing separator is the same folder.
            .key =
                [](std::string_view path) {
                  if (path.ends_with('/')) path.remove_suffix(1);
                  return std::string(path);
                },
            .clock = [this]() -> std::expected<std::uint64_t, ToyError> {
              if (clock_fails) return std::unexpected(ToyError{"clock"});
              return now;
            },
            .order = shape.order,
        }),
        per_target_(shape.per_target) {}

  std::expected<Engine::Entry, ToyError> start(const std::string& key, const std::string& target) {
    Job record;
    record.target = target;
    return engine.start(key, std::move(record), [&](const std::vector<Engine::Entry>& list) {
      for (const auto& e : list)
        if (e.record.state == JobState::running && (!per_target_ || e.record.target == target))
          return std::optional<ToyError>(ToyError{"running " + e.record.target});
      return std::optional<ToyError>();
    });
  }

  void complete(const std::string& job_id) {
    engine.registry().record_end(job_id, JobState::completed,
                                 std::expected<std::string, ToyError>("done"));
  }

  std::vector<std::string> listed(const std::string& key) const {
    std::vector<std::string> ids;
    for (const auto& p : engine.list(key)) ids.push_back(p.jobId);
    return ids;
  }

  bool per_target_;
};

// Start, list and cancel, as each engine's jobs go through them.
void run_lifecycle(const Shape& shape) {
  Toy toy(shape);
  const std::string kind(shape.kind);
  auto id = [&](std::uint64_t at, std::uint64_t n) {
    return kind + "-" + std::to_string(at) + "-" + std::to_string(n);
  };

  // Start: the id and the start time are stamped.
  auto a = toy.start("game", "a");
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->record.jobId, id(100, 1));
  EXPECT_EQ(toy.engine.snapshot(*a).startedAtUnix, "100");

  // Start while one runs: refused, without a number; onto another target
  // only an engine that refuses by target lets it through.
  for (const std::string spelling : {"game", "game/"}) {
    auto again = toy.start(spelling, "a");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "running a");
  }
  auto other_target = toy.start("game", "b");
  if (shape.per_target) {
    ASSERT_TRUE(other_target);
    EXPECT_EQ(other_target->record.jobId, id(100, 2));
    toy.complete(other_target->record.jobId);
  } else {
    ASSERT_FALSE(other_target);
    EXPECT_EQ(other_target.error().message, "running a");
  }
  const std::uint64_t next = shape.per_target ? 3 : 2;

  // Another installation is not refused; a clock that fails refuses.
  auto elsewhere = toy.start("other", "a");
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->record.jobId, id(100, next));
  toy.clock_fails = true;
  auto no_clock = toy.start("third", "a");
  ASSERT_FALSE(no_clock);
  EXPECT_EQ(no_clock.error().message, "clock");
  toy.clock_fails = false;

  // After the end, a start in the same second: the list shows the two by
  // start (older first within one second) or newest first.
  toy.complete(a->record.jobId);
  auto c = toy.start("game", "a");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->record.jobId, id(100, next + 1));
  std::vector<std::string> expected = {a->record.jobId, c->record.jobId};
  if (shape.per_target) expected.insert(expected.begin() + 1, id(100, 2));
  if (shape.order == ListOrder::newest_first) std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(toy.listed("game"), expected);
  EXPECT_EQ(toy.listed("game/"), expected);
  EXPECT_EQ(toy.listed("other"), std::vector<std::string>{elsewhere->record.jobId});
  EXPECT_TRUE(toy.listed("nowhere").empty());

  // A finished job's end is on the page as the record keeps it.
  auto ended = toy.engine.list("game");
  const auto done = std::find_if(ended.begin(), ended.end(),
                                 [&](const ToyPage& p) { return p.jobId == a->record.jobId; });
  ASSERT_NE(done, ended.end());
  EXPECT_EQ(done->state, JobState::completed);
  EXPECT_TRUE(done->finishedAtUnix);

  // Cancel: a running job's flag is raised (and `also` applied); a finished
  // one is answered as it is; an unknown id is missing.
  bool also = false;
  auto cancelled = toy.engine.cancel(c->record.jobId, [&](auto&) { also = true; });
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->cancelRequested);
  EXPECT_EQ(cancelled->state, JobState::running);
  EXPECT_TRUE(also);
  also = false;
  auto finished = toy.engine.cancel(a->record.jobId, [&](auto&) { also = true; });
  ASSERT_TRUE(finished);
  EXPECT_FALSE(finished->cancelRequested);
  EXPECT_EQ(finished->state, JobState::completed);
  EXPECT_FALSE(also);
  auto unknown = toy.engine.cancel("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "no job nope");

  // A registry left half changed answers unavailable to a start and a
  // cancel, and an empty list.
  EXPECT_THROW((void)toy.engine.registry().update(
                   c->record.jobId, [](auto&) { throw std::runtime_error("half changed"); }),
               std::runtime_error);
  auto refused = toy.start("fourth", "a");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "state is unavailable");
  EXPECT_EQ(toy.engine.cancel(c->record.jobId).error().message, "state is unavailable");
  EXPECT_TRUE(toy.listed("game").empty());
}

TEST(JobEngine, EachEnginesStartListAndCancel) {
  for (const auto& shape : kShapes) {
    SCOPED_TRACE(shape.kind);
    run_lifecycle(shape);
  }
}

// How a worker ends: by its own work, by throwing, or never started.
enum class WorkerRun : std::uint8_t { works, throws, refused };

TEST(JobEngine, EveryWorkerFailureEndsItsJobOnce) {
  struct Case {
    std::string_view name;
    WorkerRun run;
    bool spawned;
    std::vector<std::string> ends;
  };
  const Case cases[] = {
      {"the work records its own end", WorkerRun::works, true, {}},
      {"a worker that throws ends its job", WorkerRun::throws, true, {"thrown: boom"}},
      {"a thread that cannot start ends its job",
       WorkerRun::refused,
       false,
       {"unstarted: no thread"}},
  };
  using Engine = JobEngine<ToyJob, ToyPage, ToyError>;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::vector<std::string> ends;
    bool worked = false;
    JobWorker<ToyError> worker{
        .work =
            [&] {
              if (c.run == WorkerRun::throws) throw std::runtime_error("boom");
              std::lock_guard lock(mutex);
              worked = true;
            },
        .end =
            [&](ToyError e) {
              std::lock_guard lock(mutex);
              ends.push_back(e.message);
            },
        .thrown = [](std::string m) { return ToyError{"thrown: " + m}; },
        .unstarted = [](std::string m) { return ToyError{"unstarted: " + m}; },
    };
    if (c.run == WorkerRun::refused)
      worker.launch = [](std::function<void()>,
                         std::function<void(std::string)>) -> std::expected<void, std::string> {
        return std::unexpected(std::string("no thread"));
      };
    auto spawned = Engine::spawn(std::move(worker));
    ASSERT_TRUE(wait_for_workers(std::chrono::seconds(30)));
    EXPECT_EQ(spawned.has_value(), c.spawned);
    if (!c.spawned) {
      EXPECT_EQ(spawned.error().message, "unstarted: no thread");
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(ends, c.ends);
    EXPECT_EQ(worked, c.run == WorkerRun::works);
  }
}

}  // namespace
}  // namespace ondri::jobs
