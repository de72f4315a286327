/*
 * Pairs each thread with a flag it sets last, so a start can join finished threads without waiting
 * for running work, while stopping joins all that remain.
 */
#include "framework/owned_threads.hpp"

#include <algorithm>
#include <system_error>

#include "support/fs/fs.hpp"

namespace ondri::framework {

bool OwnedThreads::start(std::function<void(const std::atomic<bool>& stop)> work) {
  sync::MutexLock lock(mutex_);
  if (closed_ || stop_.load()) return false;
  std::erase_if(threads_, [](Owned& o) {
    if (!o.ended->load()) return false;
    o.thread.join();
    return true;
  });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([this, work = std::move(work), ended, faults = fs::faults::Carried()] {
      fs::faults::Adopt in(faults);
      try {
        work(stop_);
      } catch (...) {
        // The work answers its own caller; nothing is left to tell here.
      }
      // Set after the catch, so a thread whose work threw is also joined at a later start.
      ended->store(true);
    });
    threads_.push_back({std::move(thread), std::move(ended)});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void OwnedThreads::stop_and_join() {
  stop_.store(true);
  std::vector<Owned> threads;
  {
    sync::MutexLock lock(mutex_);
    // Set under the lock that start holds throughout, so no thread can be added after the swap.
    // Joining happens unlocked, so work calling start or count cannot deadlock.
    closed_ = true;
    threads.swap(threads_);
  }
  for (auto& o : threads) o.thread.join();
}

std::size_t OwnedThreads::count() {
  sync::MutexLock lock(mutex_);
  return threads_.size();
}

}  // namespace ondri::framework
