/*
 * Swaps the queue out under the lock and runs work and wake-up outside it, so work may post again;
 * such items wait for the next drain.
 */
#include "framework/main_queue.hpp"

namespace ondri::framework {

void MainQueue::post(std::function<void()> work) {
  bool wake = false;
  {
    sync::MutexLock lock(mutex_);
    items_.push_back(std::move(work));
    if (!wake_pending_) wake = wake_pending_ = true;
  }
  if (wake) wake_();
}

void MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    sync::MutexLock lock(mutex_);
    batch.swap(items_);
    wake_pending_ = false;
  }
  for (auto& work : batch) work();
}

}  // namespace ondri::framework
