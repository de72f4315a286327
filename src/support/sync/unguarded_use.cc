// Compiled (and expected to fail) by the test of this folder's CMakeLists.txt:
// each use below breaks the locking it declares, and Clang must say so.
#include <deque>

#include "support/sync/sync.hpp"

namespace {

class Queue {
 public:
  int read_unlocked() { return static_cast<int>(items_.size()); }

  int read_after_unlock() {
    ondri::sync::MutexLock lock(mutex_);
    lock.unlock();
    return items_.front();
  }

  void wait_unannotated() {
    ondri::sync::MutexLock lock(mutex_);
    lock.wait(changed_, [&] { return !items_.empty(); });
  }

 private:
  ondri::sync::Mutex mutex_;
  ondri::sync::CondVar changed_;
  std::deque<int> items_ ONDRI_GUARDED_BY(mutex_);
};

}  // namespace

int main() {
  Queue q;
  q.wait_unannotated();
  return q.read_unlocked() + q.read_after_unlock();
}
