// Locks that Clang's thread-safety analysis checks (-Wthread-safety, on in
// every Clang build): a member declared ONDRI_GUARDED_BY(mu) read or written
// where `mu` is not held is a compile error there. GCC builds see plain
// std::mutex and std::unique_lock; the macros are empty.
//
//   sync::Mutex mutex_;
//   std::deque<Task> queue_ ONDRI_GUARDED_BY(mutex_);
//   sync::CondVar wake_;
//
//   sync::MutexLock lock(mutex_);
//   lock.wait(wake_, [&]() ONDRI_REQUIRES(mutex_) { return !queue_.empty(); });
//
// libstdc++'s mutex and locks carry no annotations, so the analysis sees only
// these. A helper called with the lock held says so with ONDRI_REQUIRES; a
// predicate passed to a wait is such a helper (the wait calls it locked).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#if defined(__clang__)
#define ONDRI_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ONDRI_THREAD_ANNOTATION(x)
#endif

#define ONDRI_CAPABILITY(x) ONDRI_THREAD_ANNOTATION(capability(x))
#define ONDRI_SCOPED_CAPABILITY ONDRI_THREAD_ANNOTATION(scoped_lockable)
#define ONDRI_GUARDED_BY(x) ONDRI_THREAD_ANNOTATION(guarded_by(x))
#define ONDRI_PT_GUARDED_BY(x) ONDRI_THREAD_ANNOTATION(pt_guarded_by(x))
#define ONDRI_REQUIRES(...) ONDRI_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ONDRI_EXCLUDES(...) ONDRI_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ONDRI_ACQUIRE(...) ONDRI_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ONDRI_RELEASE(...) ONDRI_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ONDRI_TRY_ACQUIRE(...) ONDRI_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ONDRI_RETURN_CAPABILITY(x) ONDRI_THREAD_ANNOTATION(lock_returned(x))
// For code the analysis cannot follow (a lock taken in one function and
// released in another); say beside it why it is sound.
#define ONDRI_NO_THREAD_SAFETY_ANALYSIS ONDRI_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace ondri::sync {

// std::mutex, as a capability the analysis knows.
class ONDRI_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ONDRI_ACQUIRE() { m_.lock(); }
  void unlock() ONDRI_RELEASE() { m_.unlock(); }
  bool try_lock() ONDRI_TRY_ACQUIRE(true) { return m_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex m_;
};

// std::recursive_mutex, the same way (held again by the thread that holds it).
class ONDRI_CAPABILITY("mutex") RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() ONDRI_ACQUIRE() { m_.lock(); }
  void unlock() ONDRI_RELEASE() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

// A RecursiveMutex held from construction to the end of the scope.
class ONDRI_SCOPED_CAPABILITY RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex& m) ONDRI_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~RecursiveMutexLock() ONDRI_RELEASE() { m_.unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  RecursiveMutex& m_;
};

using CondVar = std::condition_variable;

// std::unique_lock over a Mutex: held from construction to the end of the
// scope, unless unlocked in between; the waits release and take it again as
// std::condition_variable's do.
class ONDRI_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ONDRI_ACQUIRE(m) : lock_(m.m_) {}
  ~MutexLock() ONDRI_RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ONDRI_ACQUIRE() { lock_.lock(); }
  void unlock() ONDRI_RELEASE() { lock_.unlock(); }

  void wait(CondVar& cv) { cv.wait(lock_); }
  template <typename Pred>
  void wait(CondVar& cv, Pred pred) {
    cv.wait(lock_, std::move(pred));
  }
  template <typename Rep, typename Period, typename Pred>
  bool wait_for(CondVar& cv, const std::chrono::duration<Rep, Period>& d, Pred pred) {
    return cv.wait_for(lock_, d, std::move(pred));
  }
  template <typename Rep, typename Period>
  std::cv_status wait_for(CondVar& cv, const std::chrono::duration<Rep, Period>& d) {
    return cv.wait_for(lock_, d);
  }
  template <typename Clock, typename Duration, typename Pred>
  bool wait_until(CondVar& cv, const std::chrono::time_point<Clock, Duration>& t, Pred pred) {
    return cv.wait_until(lock_, t, std::move(pred));
  }
  template <typename Clock, typename Duration>
  std::cv_status wait_until(CondVar& cv, const std::chrono::time_point<Clock, Duration>& t) {
    return cv.wait_until(lock_, t);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace ondri::sync
