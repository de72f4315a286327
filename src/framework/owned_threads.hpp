// Threads that the application owns: the framework's own calls that take
// long (the updater's check and download) run on them instead of on detached
// threads, so that none of them can outlive the application it reports to.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/sync/sync.hpp"

namespace ondri::framework {

class OwnedThreads {
 public:
  OwnedThreads() = default;
  ~OwnedThreads() { stop_and_join(); }
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;

  // Runs `work` on a new thread, handing it the stop flag. False once stopping
  // has begun, or when no thread can be started. What `work` throws ends it.
  bool start(std::function<void(const std::atomic<bool>& stop)> work);
  // Raises the stop flag; the threads end as their work notices.
  void request_stop() { stop_.store(true); }
  // Raises the flag and waits until every thread has ended; none starts after.
  void stop_and_join();
  // Threads started and not yet joined (ended ones are joined at each start).
  std::size_t count();

 private:
  struct Owned {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::atomic<bool> stop_{false};
  sync::Mutex mutex_;
  std::vector<Owned> threads_ ONDRI_GUARDED_BY(mutex_);
  bool closed_ ONDRI_GUARDED_BY(mutex_) = false;
};

}  // namespace ondri::framework
