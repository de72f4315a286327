/*
 * Moves command work between two sets of threads. spawn_blocking numbers a body and queues it on
 * the blocking pool; a pool thread runs it, turns a throw into failure text and passes the outcome
 * to a callback that post_handler puts on the io_context, where a handler thread runs it. One
 * shared Runtime holds both sets and is reached by copying a mutex-guarded pointer. Stopping has a
 * fixed order: drain the pool, answer the dropped tasks, release the work guard, join the
 * handlers, clear the pointer.
 */
#include "commands/runtime.hpp"

#include <fmt/format.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/fs/fs.hpp"
#include "support/sync/sync.hpp"

namespace ondri::commands {
namespace {

std::atomic<std::uint64_t> g_task_counter{1};

sync::Mutex g_override_mutex;
std::function<Answer()> g_body_override ONDRI_GUARDED_BY(g_override_mutex);

struct BlockingTask {
  std::uint64_t id = 0;
  std::function<Answer()> body;
  std::function<void(TaskOutcome)> done;
};

// Grows a thread for every task that finds no idle one, up to a cap; idle
// threads retire after a while, so a burst of dialogs or network calls never
// starves the other commands.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads) : max_threads_(max_threads) {}

  void submit(BlockingTask task) {
    sync::MutexLock lock(mutex_);
    queue_.push_back(std::move(task));
    // Compares the queue with the idle count because a notified thread still counts as idle until
    // it retakes the mutex. With one idle thread and two queued tasks, 2 > 1 starts another
    // thread, where a plain test for an idle one would leave the second task waiting.
    if (queue_.size() > idle_ && threads_ < max_threads_) {
      // Counted before the thread starts: the threads are detached, so stop() waits for this count
      // to reach zero in place of joining them.
      ++threads_;
      std::thread([this] { worker(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

  // Drops the tasks that have not started and waits for the running ones.
  std::deque<BlockingTask> stop() {
    sync::MutexLock lock(mutex_);
    stopping_ = true;
    std::deque<BlockingTask> dropped;
    dropped.swap(queue_);
    cv_.notify_all();
    lock.wait(done_cv_, [&]() ONDRI_REQUIRES(mutex_) { return threads_ == 0; });
    return dropped;
  }

 private:
  void worker() {
    sync::MutexLock lock(mutex_);
    while (true) {
      ++idle_;
      bool woke = lock.wait_for(cv_, std::chrono::seconds(30), [&]() ONDRI_REQUIRES(mutex_) {
        return stopping_ || !queue_.empty();
      });
      --idle_;
      // A false `woke` means thirty seconds passed with nothing queued, so the thread retires.
      if (!woke || (stopping_ && queue_.empty())) break;
      BlockingTask task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run(std::move(task));
      lock.lock();
    }
    --threads_;
    done_cv_.notify_all();
  }

  static void run(BlockingTask task) {
    std::function<Answer()> override_body;
    {
      sync::MutexLock lock(g_override_mutex);
      // Copied under the lock and called after it is released, so a slow override does not hold up
      // other tasks.
      override_body = g_body_override;
    }
    TaskOutcome outcome;
    try {
      outcome = override_body ? override_body() : task.body();
    } catch (const std::exception& e) {
      outcome = std::unexpected(
          fmt::format("task {} panicked with message {}", task.id, quote_fault_message(e.what())));
    } catch (...) {
      outcome = std::unexpected(fmt::format("task {} panicked", task.id));
    }
    task.body = nullptr;  // the arguments are released before the answer goes out
    task.done(std::move(outcome));
  }

  std::size_t max_threads_;
  sync::Mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<BlockingTask> queue_ ONDRI_GUARDED_BY(mutex_);
  std::size_t threads_ ONDRI_GUARDED_BY(mutex_) = 0;
  std::size_t idle_ ONDRI_GUARDED_BY(mutex_) = 0;
  bool stopping_ ONDRI_GUARDED_BY(mutex_) = false;
};

struct Runtime {
  Runtime(Host& h, const RuntimeOptions& options)
      : host(h),
        settings(options.settings),
        work(asio::make_work_guard(io)),
        blocking(options.max_blocking_threads) {
    // Zero handler threads are raised to one, since otherwise no posted answer would ever run.
    for (std::size_t i = 0; i < std::max<std::size_t>(options.handler_threads, 1); ++i) {
      handler_threads.emplace_back([this] { io.run(); });
    }
  }

  Host& host;
  const CommandSettings settings;
  asio::io_context io;
  // Keeps io.run() from returning while nothing is posted. It is built from `io`, so it must stay
  // declared after it.
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::vector<std::thread> handler_threads;
  BlockingPool blocking;
};

sync::Mutex g_runtime_mutex;
std::shared_ptr<Runtime> g_runtime ONDRI_GUARDED_BY(g_runtime_mutex);

std::shared_ptr<Runtime> current() {
  sync::MutexLock lock(g_runtime_mutex);
  return g_runtime;
}

void run_guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    // A handler step must never end a handler thread; the steps catch what
    // they expect themselves, so this only guards against the unforeseen.
  }
}

}  // namespace

bool start_command_runtime(Host& host, RuntimeOptions options) {
  sync::MutexLock lock(g_runtime_mutex);
  if (g_runtime) return false;
  g_runtime = std::make_shared<Runtime>(host, options);
  return true;
}

void stop_command_runtime() {
  std::shared_ptr<Runtime> rt;
  {
    sync::MutexLock lock(g_runtime_mutex);
    // Only copied here, with the lock released at once: tasks still running finish through
    // post_handler, which takes this mutex in current() and needs the runtime to be set.
    rt = g_runtime;
  }
  if (!rt) return;
  for (auto& task : rt->blocking.stop()) {
    task.body = nullptr;  // the arguments are released before the answer goes out
    auto done = std::move(task.done);
    auto text = fmt::format("task {} was cancelled", task.id);
    asio::post(rt->io, [done = std::move(done), text = std::move(text)]() mutable {
      run_guarded([&] { done(std::unexpected(std::move(text))); });
    });
  }
  // Without the guard, run() returns once the posted work is done, so the cancellations above are
  // still delivered before the joins end.
  rt->work.reset();
  for (auto& t : rt->handler_threads) {
    if (t.get_id() != std::this_thread::get_id()) t.join();
  }
  sync::MutexLock lock(g_runtime_mutex);
  g_runtime.reset();
}

void post_handler(std::function<void()> work) {
  auto rt = current();
  if (!rt) {
    // With no runtime the work runs on the caller's own thread, and what it throws is swallowed as
    // it would be on a handler thread.
    run_guarded(work);
    return;
  }
  asio::post(rt->io, fs::faults::carry([work = std::move(work)] { run_guarded(work); }));
}

void spawn_blocking(std::function<Answer()> body, std::function<void(TaskOutcome)> done) {
  std::uint64_t id = g_task_counter.fetch_add(1);
  // Moves `done` out when called, so it can deliver one outcome only.
  auto finish = [done = std::move(done)](TaskOutcome outcome) mutable {
    post_handler([done = std::move(done), outcome = std::move(outcome)]() mutable {
      done(std::move(outcome));
    });
  };
  auto rt = current();
  if (!rt) {
    body = nullptr;
    finish(std::unexpected(fmt::format("task {} was cancelled", id)));
    return;
  }
  rt->blocking.submit(BlockingTask{id, fs::faults::carry(std::move(body)), std::move(finish)});
}

void set_blocking_body_override_for_tests(std::function<Answer()> body) {
  sync::MutexLock lock(g_override_mutex);
  g_body_override = std::move(body);
}

Host& host() { return current()->host; }
const CommandSettings& command_settings() { return current()->settings; }

bool runtime_running() { return current() != nullptr; }

std::string quote_fault_message(std::string_view message) {
  std::string out = "\"";
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, do not compare as below 0x20
  // where char is signed; they pass through unchanged.
  for (unsigned char c : message) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace ondri::commands
