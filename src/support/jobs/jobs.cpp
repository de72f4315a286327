/*
 * Runs detached worker threads and keeps the process-wide records needed to count, cancel and wait
 * for jobs. Registries enter a callback in the exit roll and get a ticket to leave with; counting
 * and cancelling both walk that roll. Separately, spawn_worker raises a live count that each
 * worker lowers as it ends, which is what wait_for_workers watches. The rest are helpers for
 * end-of-job logging, job ids and progress figures.
 */
#include "support/jobs/jobs.hpp"

#include <fmt/format.h>

#include <limits>
#include <system_error>
#include <thread>

#include "support/fs/fs.hpp"
#include "support/log/log.hpp"
#include "support/sync/sync.hpp"

namespace ondri::jobs {
namespace {

struct ExitRoll {
  sync::Mutex mutex;
  std::uint64_t next ONDRI_GUARDED_BY(mutex) = 1;
  std::map<std::uint64_t, std::function<std::size_t(bool)>> registries ONDRI_GUARDED_BY(mutex);
};

ExitRoll& exit_roll() {
  static ExitRoll roll;  // outlives every registry: it is complete before the first one is
  return roll;
}

struct Workers {
  sync::Mutex mutex;
  sync::CondVar ended;
  std::uint64_t live ONDRI_GUARDED_BY(mutex) = 0;
};

Workers& workers() {
  // Never destroyed: a detached worker may still signal it while the
  // process ends and runs the destructors of its statics.
  static Workers& w = *new Workers;
  return w;
}

// Runs once for each count taken in spawn_worker, either as the worker ends or when its thread
// could not start.
void worker_ended() {
  auto& w = workers();
  {
    sync::MutexLock lock(w.mutex);
    --w.live;
  }
  w.ended.notify_all();
}

std::size_t visit_all(bool cancel) {
  auto& roll = exit_roll();
  // Held across the callbacks, so leave_exit_roll waits for a running visit, and a registry that
  // has left is not called again. A callback must therefore not join or leave the roll itself.
  sync::MutexLock lock(roll.mutex);
  std::size_t running = 0;
  for (auto& [ticket, visit] : roll.registries) running += visit(cancel);
  return running;
}

}  // namespace

namespace detail {

std::uint64_t join_exit_roll(std::function<std::size_t(bool cancel)> visit) {
  auto& roll = exit_roll();
  sync::MutexLock lock(roll.mutex);
  const std::uint64_t ticket = roll.next++;
  roll.registries.emplace(ticket, std::move(visit));
  return ticket;
}

void leave_exit_roll(std::uint64_t ticket) {
  auto& roll = exit_roll();
  sync::MutexLock lock(roll.mutex);
  roll.registries.erase(ticket);
}

}  // namespace detail

std::size_t running_job_count() { return visit_all(false); }

void cancel_all_running_jobs() { (void)visit_all(true); }

bool wait_for_workers(std::chrono::milliseconds timeout) {
  auto& w = workers();
  sync::MutexLock lock(w.mutex);
  // Workers spawned during the wait raise live as well and prolong it.
  return lock.wait_for(w.ended, timeout, [&]() ONDRI_REQUIRES(w.mutex) { return w.live == 0; });
}

void log_end(const EndLog& log, std::string_view job_id, JobState state, std::string_view detail) {
  auto logger = log::module(log.module);
  // Handed over as values, so that the logger's argument types are the texts'.
  using V = std::string_view;
  switch (state) {
    case JobState::completed:
      logger->info(log.completed, V(job_id), V(detail));
      return;
    case JobState::cancelled:
      if (log.cancel_warns)
        logger->warn(log.cancelled, V(job_id), V(detail));
      else
        logger->info(log.cancelled, V(job_id), V(detail));
      return;
    // Any state other than completed or cancelled is logged with the failure text.
    default:
      logger->warn(log.failed, V(job_id), V(detail));
  }
}

std::uint64_t now_unix() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned value.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::string make_job_id(std::string_view kind, std::uint64_t started_at_unix,
                        std::uint64_t counter) {
  // Kind "sync", start 1000 and counter 3 give "sync-1000-3"; two jobs of one kind in the same
  // second differ only by the counter.
  return fmt::format("{}-{}-{}", kind, started_at_unix, counter);
}

std::expected<void, std::string> spawn_worker(std::function<void()> work,
                                              std::function<void(std::string)> on_failure) {
  auto run = [work = std::move(work), on_failure = std::move(on_failure)]() noexcept {
    // The destructor lowers the live count on each way out, and only after on_failure has
    // returned.
    struct Ended {
      ~Ended() { worker_ended(); }
    } ended;
    std::string failure;
    try {
      work();
      return;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
    try {
      on_failure(std::move(failure));
    } catch (...) {
      // Nothing is left to tell; the thread must not take the process down.
    }
  };
  {
    auto& w = workers();
    sync::MutexLock lock(w.mutex);
    // Counted before the thread exists; otherwise a quick worker could lower live below zero, or a
    // waiter could see 0 and miss it.
    ++w.live;
  }
  try {
    std::thread(fs::faults::carry(std::move(run))).detach();
  } catch (const std::system_error& e) {
    // No thread will run the closure, so the count is taken back here; the caller learns of it
    // from the returned error, not through on_failure.
    worker_ended();
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

std::uint64_t scaled_share(std::uint64_t part, std::uint64_t whole, std::uint64_t scale) {
  __extension__ typedef unsigned __int128 wide;
  if (whole == 0) return 0;
  // The 128-bit product cannot overflow, and the division rounds down: 1 of 3 at scale 100 gives
  // 33. A quotient beyond 64 bits is clamped to the maximum.
  const wide share = static_cast<wide>(part) * scale / whole;
  return share > std::numeric_limits<std::uint64_t>::max()
             ? std::numeric_limits<std::uint64_t>::max()
             : static_cast<std::uint64_t>(share);
}

std::uint8_t percent_of(std::uint64_t processed, std::uint64_t total, std::uint8_t cap) {
  // Processed may run past total: 150 of 100 counts as 100 percent, and a cap of 99 then gives 99.
  // A total of 0 gives 0.
  const auto pct = scaled_share(std::min(processed, total), total, 100);
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(pct, cap));
}

}  // namespace ondri::jobs
