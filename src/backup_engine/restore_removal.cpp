// Folders of a restore's own removed whole: side by side on many threads,
// and, for what a finished restore set aside, after the restore has
// answered, on a thread that outlives it.
#include <algorithm>
#include <atomic>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

#include "backup_engine/restore.hpp"
#include "support/fs/fs.hpp"
#include "support/sync/sync.hpp"

namespace ondri::backup_engine::restore {

void remove_side_by_side(const fs::Path& folder) {
  if (auto listed = fs::list_dir(folder, fs::Follow::no)) {
    std::vector<fs::Path> entries;
    entries.reserve(listed->size());
    for (auto& e : *listed) entries.push_back(std::move(e.path));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i = next++; i < entries.size(); i = next++) (void)fs::remove_all(entries[i]);
    };
    const std::size_t threads = std::min<std::size_t>(
        std::clamp(4 * std::thread::hardware_concurrency(), 1u, 64u), entries.size());
    std::vector<std::jthread> pool;
    try {
      for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(fs::faults::carry(work));
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the ones that started do the work.
    }
    work();
  }
  (void)fs::remove_all(folder);
}

namespace {

// One thread, started with the first folder handed over, removes the
// folders in turn. The program's end waits for it, so that a command-line
// run leaves nothing behind; a folder a killed process left keeps its
// partial name, which the next start (or restore) removes.
class LaterRemovals {
 public:
  void add(fs::Path folder) {
    {
      sync::MutexLock lock(mu_);
      if (!worker_.joinable()) {
        try {
          worker_ = std::jthread([this] { run(); });
        } catch (const std::system_error&) {
          // No thread to be had: the folder goes now.
          lock.unlock();
          remove_side_by_side(folder);
          return;
        }
      }
      queue_.push_back({std::move(folder), fs::faults::Carried()});
    }
    wake_.notify_all();
  }

  void wait() {
    sync::MutexLock lock(mu_);
    lock.wait(wake_, [&]() ONDRI_REQUIRES(mu_) { return queue_.empty() && !busy_; });
  }

  ~LaterRemovals() {
    {
      sync::MutexLock lock(mu_);
      ending_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

 private:
  struct Folder {
    fs::Path path;
    fs::faults::Carried faults;  // the faults of the restore that handed it over
  };

  void run() {
    sync::MutexLock lock(mu_);
    for (;;) {
      lock.wait(wake_, [&]() ONDRI_REQUIRES(mu_) { return ending_ || !queue_.empty(); });
      if (queue_.empty()) return;  // ending, and nothing left to remove
      Folder next = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      {
        const fs::faults::Adopt in(next.faults);
        try {
          remove_side_by_side(next.path);
        } catch (const std::exception&) {
          // What is left keeps its partial name: the next start removes it.
        }
      }
      lock.lock();
      busy_ = false;
      wake_.notify_all();
    }
  }

  sync::Mutex mu_;
  sync::CondVar wake_;
  std::deque<Folder> queue_ ONDRI_GUARDED_BY(mu_);
  bool busy_ ONDRI_GUARDED_BY(mu_) = false;
  bool ending_ ONDRI_GUARDED_BY(mu_) = false;
  std::jthread worker_;  // started and joined under `mu_` or at the end, when nothing else runs
};

LaterRemovals& later_removals() {
  static LaterRemovals removals;
  return removals;
}

}  // namespace

void remove_after_answer(fs::Path folder) { later_removals().add(std::move(folder)); }

void wait_for_later_removals() { later_removals().wait(); }

}  // namespace ondri::backup_engine::restore
