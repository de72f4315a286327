// The job registry every long-running engine uses (backup, export, import,
// clone, upload, download): a process-wide map from an installation key to
// that installation's job records, newest first, behind one mutex.
//
// The mutex is held only to check-and-register (one hold, so two starts can
// never both pass the "already running" check), to update, to copy and to
// cancel; never while a job works. Cancel flags and progress counters are
// shared atomics the worker reads without the lock. A caller function that
// throws while the lock is held leaves the registry poisoned: every later
// call answers `Unavailable`, which the engines word as "... job state is
// unavailable.".
//
// A job's end is recorded alike by every engine: the state its outcome gives
// (`end_state`), the line the log gets (`log_end`), and in one hold the
// state, the finish time, the result or the error's message
// (`JobRegistry::record_end`).
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/types.hpp"
#include "support/sync/sync.hpp"

namespace ondri::jobs {

// What a job's worker and its registry entry share. Progress is the
// engine's own: each reports it in the shape of its job record.
struct JobControl {
  std::atomic<bool> cancel{false};
  bool cancel_requested() const { return cancel.load(std::memory_order_relaxed); }
};

struct Unavailable {};

std::uint64_t now_unix();

// "backup-{seconds}-{counter}"; each engine keeps its own counter from 0.
std::string make_job_id(std::string_view kind, std::uint64_t started_at_unix,
                        std::uint64_t counter);

// What concerns every registry of the process at once: the program's end.
// Each registry takes part from its construction to its destruction.
namespace detail {
// `visit(cancel)` answers how many jobs of the registry are running and, when
// `cancel` is set, raises the cancel flag of each of them.
std::uint64_t join_exit_roll(std::function<std::size_t(bool cancel)> visit);
void leave_exit_roll(std::uint64_t ticket);
}  // namespace detail

// How many jobs of all registries are running.
std::size_t running_job_count();
inline bool any_job_running() { return running_job_count() > 0; }

// Raises the cancel flag of every running job of every registry, as their
// Stop buttons would; the jobs' records change when their workers end.
void cancel_all_running_jobs();

// Waits until every worker thread started by `spawn_worker` has ended, at
// most `timeout`. True when none is left.
bool wait_for_workers(std::chrono::milliseconds timeout);

// The state an outcome gives its job: a value completes it; an error cancels
// it when the engine calls it a cancel (`is_cancel`), and fails it otherwise.
template <typename T, typename E, typename IsCancel>
JobState end_state(const std::expected<T, E>& outcome, IsCancel&& is_cancel) {
  if (outcome) return JobState::completed;
  return is_cancel(outcome.error()) ? JobState::cancelled : JobState::failed;
}

// How an engine's log tells the ends of its jobs. Each text takes the job
// id, then the completed job's detail or the error's message.
struct EndLog {
  using Text = fmt::format_string<std::string_view, std::string_view>;
  std::string_view module;
  Text completed;
  Text cancelled;
  Text failed;
  // A cancel is logged as a warning, as a failure is.
  bool cancel_warns = false;
};

// One line in the log of `log.module`: a completed job (and, unless
// `cancel_warns`, a cancelled one) as news, a failed one as a warning.
void log_end(const EndLog& log, std::string_view job_id, JobState state, std::string_view detail);

// Job records keep their finish time as whole seconds since 1970; a record
// that is itself the page's keeps the same number as its text.
inline void stamp_time(std::optional<std::uint64_t>& at, std::uint64_t unix_seconds) {
  at = unix_seconds;
}
inline void stamp_time(std::optional<std::string>& at, std::uint64_t unix_seconds) {
  at = std::to_string(unix_seconds);
}
// The page's text of a kept time.
inline std::optional<std::string> time_text(const std::optional<std::uint64_t>& at) {
  if (!at) return std::nullopt;
  return std::to_string(*at);
}

// Job: a record with `std::string jobId` and `JobState state` members.
template <typename Job>
class JobRegistry {
 public:
  struct Entry {
    Job record;
    std::shared_ptr<JobControl> control;
  };

  JobRegistry() {
    ticket_ = detail::join_exit_roll([this](bool cancel) { return visit_running(cancel); });
  }
  ~JobRegistry() { detail::leave_exit_roll(ticket_); }
  JobRegistry(const JobRegistry&) = delete;
  JobRegistry& operator=(const JobRegistry&) = delete;

  // In one lock hold: `refuse(entries of key)` may return an error, else the
  // record is put first in the key's list. Returns the new entry.
  template <typename E, typename Refuse>
  std::expected<Entry, std::variant<Unavailable, E>> register_job(const std::string& key,
                                                                  Job record, Refuse&& refuse) {
    sync::MutexLock lock(mutex_);
    if (poisoned_) return std::unexpected(Unavailable{});
    Guard guard(*this);
    auto& list = jobs_[key];
    std::optional<E> refusal = refuse(std::as_const(list));
    if (refusal) {
      guard.release();
      return std::unexpected(std::move(*refusal));
    }
    Entry entry{std::move(record), std::make_shared<JobControl>()};
    list.insert(list.begin(), entry);
    guard.release();
    return entry;
  }

  // True when a job of `key` is running.
  static bool any_running(const std::vector<Entry>& list) {
    return std::any_of(list.begin(), list.end(),
                       [](const Entry& e) { return e.record.state == JobState::running; });
  }

  // Applies `change` to the record with that id. False when none is known.
  std::expected<bool, Unavailable> update(std::string_view job_id,
                                          const std::function<void(Job&)>& change) {
    sync::MutexLock lock(mutex_);
    if (poisoned_) return std::unexpected(Unavailable{});
    Guard guard(*this);
    for (auto& [key, list] : jobs_) {
      for (auto& e : list) {
        if (e.record.jobId == job_id) {
          change(e.record);
          guard.release();
          return true;
        }
      }
    }
    guard.release();
    return false;
  }

  // Records a job's end and drops the key's finished jobs beyond the
  // `keep_finished` newest; running jobs are never dropped.
  std::expected<bool, Unavailable> finish(std::string_view job_id,
                                          const std::function<void(Job&)>& change,
                                          std::size_t keep_finished = 10) {
    sync::MutexLock lock(mutex_);
    if (poisoned_) return std::unexpected(Unavailable{});
    Guard guard(*this);
    bool found = false;
    for (auto& [key, list] : jobs_) {
      auto it = std::find_if(list.begin(), list.end(),
                             [&](const Entry& e) { return e.record.jobId == job_id; });
      if (it == list.end()) continue;
      change(it->record);
      found = true;
      std::size_t finished = 0;
      std::erase_if(list, [&](const Entry& e) {
        if (e.record.state == JobState::running) return false;
        return ++finished > keep_finished;
      });
      break;
    }
    guard.release();
    return found;
  }

  // Records the end of a job in one hold, as `finish` does: `state`, the
  // finish time (read now, when the outcome is known), the value as the
  // record's `result` or the error's message as its `errorMessage` (the other
  // cleared), then `also` for the members of the engine's own. Job: also
  // with `finishedAtUnix`, `result` and `errorMessage` members.
  template <typename T, typename E>
  void record_end(std::string_view job_id, JobState state, std::expected<T, E> outcome,
                  const std::function<void(Job&)>& also = {}) {
    const std::uint64_t finished = now_unix();
    (void)finish(job_id, [&](Job& j) {
      j.state = state;
      stamp_time(j.finishedAtUnix, finished);
      if (outcome) {
        j.result = std::move(*outcome);
        j.errorMessage.reset();
      } else {
        j.result.reset();
        j.errorMessage = std::move(outcome.error().message);
      }
      if (also) also(j);
    });
  }

  // Copies of the key's entries, newest first.
  std::expected<std::vector<Entry>, Unavailable> entries(const std::string& key) const {
    sync::MutexLock lock(mutex_);
    if (poisoned_) return std::unexpected(Unavailable{});
    auto it = jobs_.find(key);
    if (it == jobs_.end()) return std::vector<Entry>{};
    return it->second;
  }

  // Copies of the key's entries as a job list shows them: the newest start
  // second first, and jobs started within one second in the order they were
  // started.
  std::expected<std::vector<Entry>, Unavailable> listing(const std::string& key) const requires
      requires(const Job& j) {
    j.startedAtUnix;
  }
  {
    auto newest_first = entries(key);
    if (!newest_first) return newest_first;
    std::vector<Entry> list(newest_first->rbegin(), newest_first->rend());
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
      return a.record.startedAtUnix > b.record.startedAtUnix;
    });
    return list;
  }

  // The entry with that id across every key; nullopt when none is known.
  std::expected<std::optional<Entry>, Unavailable> find(std::string_view job_id) const {
    sync::MutexLock lock(mutex_);
    if (poisoned_) return std::unexpected(Unavailable{});
    for (const auto& [key, list] : jobs_) {
      for (const auto& e : list) {
        if (e.record.jobId == job_id) return std::optional<Entry>(e);
      }
    }
    return std::optional<Entry>();
  }

  // Sets the cancel flag of a running job (a finished one is left as it is)
  // and applies `also` to a running job's record in the same hold. Returns a
  // copy of the entry after that step.
  std::expected<std::optional<Entry>, Unavailable> cancel(
      std::string_view job_id, const std::function<void(Job&)>& also = {}) {
    sync::MutexLock lock(mutex_);
    if (poisoned_) return std::unexpected(Unavailable{});
    Guard guard(*this);
    for (auto& [key, list] : jobs_) {
      for (auto& e : list) {
        if (e.record.jobId != job_id) continue;
        if (e.record.state == JobState::running) {
          e.control->cancel.store(true);
          if (also) also(e.record);
        }
        guard.release();
        return std::optional<Entry>(e);
      }
    }
    guard.release();
    return std::optional<Entry>();
  }

  bool poisoned() const {
    sync::MutexLock lock(mutex_);
    return poisoned_;
  }

  // Tests only: forget every job.
  void clear_for_tests() {
    sync::MutexLock lock(mutex_);
    jobs_.clear();
    poisoned_ = false;
  }

 private:
  // Marks the registry poisoned unless released: a caller function threw
  // while the lock was held, so the records may be half changed.
  class Guard {
   public:
    explicit Guard(JobRegistry& r) : r_(&r) {}
    ~Guard() {
      if (r_) r_->poisoned_ = true;
    }
    void release() { r_ = nullptr; }

   private:
    JobRegistry* r_;
  };

  std::size_t visit_running(bool cancel) {
    sync::MutexLock lock(mutex_);
    if (poisoned_) return 0;
    std::size_t running = 0;
    for (auto& [key, list] : jobs_) {
      for (auto& e : list) {
        if (e.record.state != JobState::running) continue;
        ++running;
        if (cancel) e.control->cancel.store(true, std::memory_order_relaxed);
      }
    }
    return running;
  }

  std::uint64_t ticket_ = 0;
  mutable sync::Mutex mutex_;
  std::map<std::string, std::vector<Entry>> jobs_ ONDRI_GUARDED_BY(mutex_);
  bool poisoned_ ONDRI_GUARDED_BY(mutex_) = false;
};

// Starts `work` on a detached thread. Anything `work` throws is caught and
// handed to `on_failure` with its message ("unknown failure" without one),
// so a job is recorded as failed instead of staying "running" for ever.
// Fails (with the system's text) only when the thread cannot be started.
std::expected<void, std::string> spawn_worker(std::function<void()> work,
                                              std::function<void(std::string)> on_failure);

// floor(scale * part / whole) without overflow (saturated at the largest
// 64-bit value); 0 while whole is 0.
std::uint64_t scaled_share(std::uint64_t part, std::uint64_t whole, std::uint64_t scale);

// progress = min(processed, total) * 100 / total, at most `cap`, 0 while total is 0.
std::uint8_t percent_of(std::uint64_t processed, std::uint64_t total, std::uint8_t cap = 99);

}  // namespace ondri::jobs
