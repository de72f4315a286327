// Long files read and deflated before their archive is written, each on a
// thread of its own, and handed to the pipeline when their turn comes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/fs/fs.hpp"
#include "support/sync/sync.hpp"
#include "support/zip/detail.hpp"
#include "support/zip/zip.hpp"

namespace ondri::zip {

namespace {

// Reads the file into `bytes` when it is still a plain file of `size`
// bytes; false otherwise, or when it cannot be read (its turn in the
// archive will say why).
bool read_exactly(const std::string& path, std::uint64_t size, detail::Buffer& bytes,
                  DeflateAhead::Stamp& stamp) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) != size)
    return false;
  stamp = detail::stamp_of(st);
  // One byte more than expected shows a file that grew meanwhile.
  bytes.reserve(std::size_t(size) + 1);
  std::uint64_t have = 0;
  while (have <= size) {
    const ssize_t n = ::read(fd, bytes.data() + have, size + 1 - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += std::uint64_t(n);
  }
  return have == size;
}

}  // namespace

struct DeflateAhead::State {
  enum class Step : std::uint8_t { queued, running, made, dropped };
  struct File {
    std::uint64_t size = 0;
    Step step = Step::queued;
    std::size_t held = 0;  // bytes counted in `held` for it
    Made made;
  };

  int level;
  std::uint64_t least;
  std::uint64_t most;
  std::size_t memory;
  unsigned most_threads;

  sync::Mutex mu;
  std::condition_variable changed;  // a file made or dropped
  std::unordered_map<std::string, File> files ONDRI_GUARDED_BY(mu);
  std::deque<std::string> queue ONDRI_GUARDED_BY(mu);
  std::size_t held ONDRI_GUARDED_BY(mu) = 0;
  unsigned idle ONDRI_GUARDED_BY(mu) = 0;      // threads started and not working
  unsigned starting ONDRI_GUARDED_BY(mu) = 0;  // threads being made
  bool stop ONDRI_GUARDED_BY(mu) = false;
  // Once the archive is being written, its own threads take every core:
  // what has not been started here is left to them.
  bool closed ONDRI_GUARDED_BY(mu) = false;
  std::vector<std::jthread> threads ONDRI_GUARDED_BY(mu);

  void close() ONDRI_REQUIRES(mu) {
    if (closed) return;
    closed = true;
    for (const std::string& path : queue) {
      auto at = files.find(path);
      if (at == files.end() || at->second.step != Step::queued) continue;
      held -= at->second.held;
      files.erase(at);
    }
    queue.clear();
  }

  // What a file holds while it is read and deflated: its bytes and room
  // for the stream.
  std::size_t working_bytes(std::uint64_t size) const {
    return std::size_t(size) + 1 + detail::deflate_bound(std::size_t(size), level);
  }

  void work() {
    detail::Buffer in;
    detail::Buffer out;
    sync::MutexLock lock(mu);
    for (;;) {
      ++idle;
      lock.wait(changed, [&]() ONDRI_REQUIRES(mu) { return stop || !queue.empty(); });
      --idle;
      if (stop) return;
      std::string path = std::move(queue.front());
      queue.pop_front();
      auto at = files.find(path);
      if (at == files.end() || at->second.step != Step::queued) continue;
      // The map's elements stay put while others are added (its iterators
      // do not), and a running one is not removed.
      File& f = at->second;
      f.step = Step::running;
      const std::uint64_t size = f.size;
      lock.unlock();
      std::optional<Made> made = make(path, size, in, out);
      for (detail::Buffer* b : {&in, &out})
        if (b->size() > kKept) *b = detail::Buffer();
      lock.lock();
      held -= f.held;
      f.held = 0;
      if (made) {
        f.made = std::move(*made);
        f.held = f.made.deflated_size;
        held += f.held;
        f.step = Step::made;
      } else {
        f.step = Step::dropped;
      }
      changed.notify_all();
    }
  }

  // What a thread reads and deflates into goes from one file to the next
  // (fresh memory faulted in page by page held up the other threads'
  // allocations); it keeps no more than this of it.
  static constexpr std::size_t kKept = 2 << 20;

  std::optional<Made> make(const std::string& path, std::uint64_t size, detail::Buffer& in,
                           detail::Buffer& out) const {
    try {
      Made m;
      if (!read_exactly(path, size, in, m.stamp)) return std::nullopt;
      const std::string_view data(in.data(), std::size_t(size));
      m.crc = crc32(data);
      const std::size_t bound = detail::deflate_bound(data.size(), level);
      out.reserve(bound);
      m.deflated_size = detail::deflate_into(data, out.data(), bound, level);
      m.deflated =
          std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(m.deflated_size, 1));
      std::memcpy(m.deflated.get(), out.data(), m.deflated_size);
      return m;
    } catch (const std::exception&) {
      return std::nullopt;  // read again in its turn
    }
  }
};

DeflateAhead::DeflateAhead(int level, std::uint64_t least, std::uint64_t most, std::size_t memory)
    : state_(std::make_unique<State>()) {
  detail::return_large_buffers();
  state_->level = level;
  state_->least = std::max<std::uint64_t>(least, 1);
  state_->most = most;
  state_->memory = memory;
  // Half the cores: the checks the files wait on go on beside them.
  state_->most_threads = std::clamp(usable_cores() / 2, 1u, 8u);
}

DeflateAhead::~DeflateAhead() {
  std::vector<std::jthread> threads;
  {
    sync::MutexLock lock(state_->mu);
    state_->stop = true;
    // A thread still being made is waited for, so that every one is joined.
    lock.wait(state_->changed, [&]() ONDRI_REQUIRES(state_->mu) { return state_->starting == 0; });
    threads = std::move(state_->threads);
  }
  state_->changed.notify_all();
  threads.clear();
}

void DeflateAhead::add(const std::string& path, std::uint64_t size) {
  State& s = *state_;
  if (size < s.least || size > s.most || fs::faults::armed()) return;
  bool start = false;
  {
    sync::MutexLock lock(s.mu);
    if (s.stop || s.closed || s.files.contains(path)) return;
    const std::size_t need = s.working_bytes(size);
    if (s.held + need > s.memory) return;
    s.held += need;
    s.files.emplace(path, State::File{.size = size, .step = State::Step::queued, .held = need});
    s.queue.push_back(path);
    start = s.queue.size() > s.idle + s.starting && s.threads.size() + s.starting < s.most_threads;
    if (start) ++s.starting;
  }
  s.changed.notify_all();
  if (!start) return;
  // Started without the lock: making a thread can take milliseconds while
  // other threads fault in memory.
  std::optional<std::jthread> thread;
  try {
    thread.emplace(fs::faults::carry([&s] { s.work(); }));
  } catch (const std::system_error&) {
    // Without a thread of its own the file is read in its turn.
  }
  {
    sync::MutexLock lock(s.mu);
    --s.starting;
    if (thread) s.threads.push_back(std::move(*thread));
  }
  s.changed.notify_all();
}

void DeflateAhead::settle() {
  State& s = *state_;
  sync::MutexLock lock(s.mu);
  lock.wait(s.changed, [&]() ONDRI_REQUIRES(s.mu) {
    if (s.starting > 0) return false;
    for (const auto& [path, f] : s.files)
      if (f.step == State::Step::running || (f.step == State::Step::queued && !s.threads.empty()))
        return false;
    return true;
  });
}

int DeflateAhead::level() const { return state_->level; }

DeflateAhead::Stamp detail::stamp_of(const struct stat& st) {
  auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
          ns(st.st_mtim), ns(st.st_ctim)};
}

std::optional<DeflateAhead::Made> DeflateAhead::take(const std::string& path) {
  State& s = *state_;
  sync::MutexLock lock(s.mu);
  s.close();
  auto at = s.files.find(path);
  if (at == s.files.end()) return std::nullopt;
  // Being made, it is waited for.
  State::File& f = at->second;
  lock.wait(s.changed, [&]() ONDRI_REQUIRES(s.mu) { return f.step != State::Step::running; });
  std::optional<Made> out;
  if (f.step == State::Step::made) out = std::move(f.made);
  s.held -= f.held;
  s.files.erase(path);
  return out;
}

}  // namespace ondri::zip
