// Work for the main loop, posted from any thread and run in the order posted.
// Answers, channel messages and events all travel through one queue, so a
// call's channel messages reach the page before its answer.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "support/sync/sync.hpp"

namespace ondri::framework {

class MainQueue {
 public:
  // `wake` asks the loop to call `drain` soon; it is called at most once per
  // batch, from the posting thread.
  explicit MainQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  void post(std::function<void()> work);
  // Runs everything posted so far, in order. Main thread only.
  void drain();

 private:
  std::function<void()> wake_;
  sync::Mutex mutex_;
  std::deque<std::function<void()>> items_ ONDRI_GUARDED_BY(mutex_);
  bool wake_pending_ ONDRI_GUARDED_BY(mutex_) = false;
};

}  // namespace ondri::framework
