// Parallel preparation of entries: workers read and deflate entries ahead of
// the writing thread, which writes them strictly in order. Memory stays
// bounded: the buffers entries are read and deflated into, those the
// prepared entries hold and those kept for reuse come to at most
// `memory_budget` bytes (the entry the writer waits for is always admitted),
// and files above `whole_entry_limit` are not prepared but streamed by the
// writer.
#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "support/zip/detail.hpp"
#include "support/zip/zip.hpp"

namespace ondri::zip {

namespace {

using detail::Buffer;

// How much larger than asked for a buffer kept for reuse may be taken:
// twice the size and this.
constexpr std::size_t kSpareSlack = 16 << 10;

// Beyond this many threads the single writing thread, not deflating, sets
// the pace.
constexpr unsigned kMaxThreads = 64;

bool is_cancelled(const WriteHooks& h) {
  return h.cancel && h.cancel->load(std::memory_order_relaxed);
}

// One entry on its way from a worker to the writer.
struct Slot {
  enum class State : std::uint8_t { pending, ready, stream, failed };
  State state = State::pending;
  // The entry's Deflate stream, `deflated_size` bytes of it; the buffer's
  // size is held in the budget.
  Buffer deflated;
  std::size_t deflated_size = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::optional<fs::ReadFile> file;  // a file to stream, open
  Error error;

  static Slot failed(Error e) {
    Slot s;
    s.state = State::failed;
    s.error = std::move(e);
    return s;
  }
};

// Reads the file whole into `out` (`capacity` bytes), reporting each chunk.
// Answers nothing when it fills the capacity: the file is larger than it was
// when measured.
Result<std::optional<std::size_t>> read_whole(fs::ReadFile& file, const fs::Path& path, char* out,
                                              std::size_t capacity, const WriteHooks& hooks) {
  const std::size_t chunk = std::max<std::size_t>(hooks.read_chunk, 1);
  std::size_t have = 0;
  while (have < capacity) {
    if (is_cancelled(hooks)) return std::unexpected(detail::cancelled_error());
    auto n = file.read(std::span<char>(out + have, std::min(chunk, capacity - have)));
    if (!n) return std::unexpected(detail::io_error(n.error(), path));
    if (*n == 0) return std::optional<std::size_t>(have);
    have += *n;
    if (hooks.on_read) hooks.on_read(*n);
  }
  return std::optional<std::size_t>{};
}

class Pipeline {
 public:
  Pipeline(Writer& writer, std::span<const Source> entries, const WriteHooks& hooks)
      : writer_(writer), entries_(entries), hooks_(hooks), level_(writer.options().level) {
    // Every core by default: deflating is the work, and the budget, not the
    // thread count, bounds the memory.
    threads_ = hooks.threads ? hooks.threads : std::thread::hardware_concurrency();
    threads_ = std::clamp(threads_, 1u, kMaxThreads);
    const std::size_t window = std::max<std::size_t>(64, threads_ * 32);
    slots_.resize(std::min(window, std::max<std::size_t>(entries.size(), 1)));
  }

  Result<void> run() {
    std::vector<std::jthread> pool;
    Result<void> outcome{};
    // The pool must be stopped on every way out, or its threads wait for ever.
    try {
      pool.reserve(threads_);
      for (unsigned t = 0; t < threads_; ++t) pool.emplace_back([this] { work(); });
      outcome = write_in_order();
    } catch (const std::exception& e) {
      outcome = std::unexpected(detail::format_error(e.what()));
    }
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    window_cv_.notify_all();
    budget_cv_.notify_all();
    pool.clear();
    return outcome;
  }

 private:
  // ---- Workers ----

  // Claims runs of consecutive entries, so that small files do not cost a
  // wake-up each, and publishes each prepared entry.
  void work() {
    std::unique_lock lock(mu_);
    std::size_t first = 0;
    std::size_t last = 0;
    while (claim(lock, first, last)) {
      lock.unlock();
      for (std::size_t i = first; i < last; ++i) {
        Slot slot = prepare(i);
        if (slot.state == Slot::State::pending) break;  // stopped
        lock.lock();
        slots_[i % slots_.size()] = std::move(slot);
        if (i == written_) ready_cv_.notify_one();
        lock.unlock();
      }
      lock.lock();
    }
  }

  // The next run of entries within the window; false once stopped or done.
  bool claim(std::unique_lock<std::mutex>& lock, std::size_t& first, std::size_t& last) {
    const std::size_t n = entries_.size();
    ++window_waiters_;
    window_cv_.wait(lock, [&] { return stop_ || next_ >= n || next_ < written_ + slots_.size(); });
    --window_waiters_;
    if (stop_ || next_ >= n) return false;
    const std::size_t room = written_ + slots_.size() - next_;
    const std::size_t batch =
        std::clamp<std::size_t>((n - next_) / (std::size_t(threads_) * 4), 1, 16);
    first = next_;
    last = first + std::min({batch, room, n - next_});
    next_ = last;
    return true;
  }

  // ---- Memory ----

  // A buffer of at least `n` bytes: one kept from an entry written before
  // when one fits, else a new one once the budget has room for it (at once
  // for the entry the writer waits for; kept buffers are given up first).
  // Reused memory is neither cleared nor faulted in again, and is not handed
  // back to the system and fetched again, which stops every thread to flush
  // their address translations: for entries of a few MiB this costs more
  // than deflating them. Empty once stopped.
  Buffer acquire(std::size_t i, std::size_t n) {
    std::unique_lock lock(mu_);
    if (Buffer b = take_spare(n); b.size() > 0) return b;
    auto fits = [&] {
      while (budget_used_ + n > hooks_.memory_budget && !spare_.empty()) {
        budget_used_ -= std::min(budget_used_, spare_.back().size());
        spare_.pop_back();
      }
      return i == written_ || budget_used_ + n <= hooks_.memory_budget;
    };
    if (!fits()) {
      ++budget_waiters_;
      budget_cv_.wait(lock, [&] { return stop_ || fits(); });
      --budget_waiters_;
    }
    if (stop_) return Buffer{};
    budget_used_ += n;
    lock.unlock();
    return Buffer(n);
  }

  // A kept buffer of at least `n` bytes and not much more, with its share
  // of the budget; empty when none fits. Guarded by mu_.
  Buffer take_spare(std::size_t n) {
    for (std::size_t k = 0; k < spare_.size(); ++k) {
      const std::size_t size = spare_[k].size();
      if (size < n || size > 2 * n + kSpareSlack) continue;
      Buffer b = std::move(spare_[k]);
      spare_[k] = std::move(spare_.back());
      spare_.pop_back();
      return b;
    }
    return Buffer{};
  }

  // A stream much smaller than its buffer moves to a buffer of about its
  // size, so that the entries waiting for the writer hold what they need and
  // leave the budget to the workers. The small buffer is taken before the
  // large one goes back, without waiting: the budget shrinks either way.
  void fit(Slot& s) {
    const std::size_t need = s.deflated_size;
    if (s.deflated.size() <= 2 * need + kSpareSlack) return;
    Buffer small;
    {
      std::lock_guard lock(mu_);
      small = take_spare(need);
      if (small.size() == 0) budget_used_ += need + kSpareSlack;
    }
    if (small.size() == 0) small = Buffer(need + kSpareSlack);
    std::copy_n(s.deflated.data(), need, small.data());
    release(std::exchange(s.deflated, std::move(small)));
  }

  // Keeps a buffer for a later entry, or gives it and its budget back.
  void release(Buffer b) {
    if (b.size() == 0) return;
    std::unique_lock lock(mu_);
    if (spare_.size() < 8 * std::size_t(threads_)) {
      spare_.push_back(std::move(b));
    } else {
      budget_used_ -= std::min(budget_used_, b.size());
      lock.unlock();
      b = Buffer{};
    }
    if (budget_waiters_ > 0) budget_cv_.notify_all();
  }

  // ---- Preparing an entry ----

  // Reads and deflates entry `i`; a pending slot when the pipeline stopped.
  Slot prepare(std::size_t i) {
    const Source& src = entries_[i];
    try {
      if (src.kind == Source::Kind::directory) {
        Slot s;
        s.state = Slot::State::ready;
        return s;
      }
      if (is_cancelled(hooks_)) return Slot::failed(detail::cancelled_error());
      if (src.kind == Source::Kind::bytes) return deflate(i, src.data);
      return prepare_file(i, src);
    } catch (const std::exception& e) {
      return Slot::failed(detail::format_error(e.what()));
    } catch (...) {
      return Slot::failed(detail::format_error("unknown failure while preparing an entry"));
    }
  }

  // The size decides before anything is read: a file too large to hold is
  // streamed, and the budget admits an entry before its bytes are read, so
  // entries waiting for room hold no memory.
  Slot prepare_file(std::size_t i, const Source& src) {
    auto file = fs::ReadFile::open(src.path);
    if (!file) return Slot::failed(detail::io_error(file.error(), src.path));
    auto size = file->size();
    if (!size) return Slot::failed(detail::io_error(size.error(), src.path));
    if (*size > hooks_.whole_entry_limit) return stream(std::move(*file));
    const std::size_t capacity = static_cast<std::size_t>(*size) + 1;
    Buffer input = acquire(i, capacity);
    if (input.size() == 0) return Slot{};
    auto n = read_whole(*file, src.path, input.data(), capacity, hooks_);
    Slot s;
    if (!n)
      s = Slot::failed(std::move(n.error()));
    else if (!*n)
      s = stream(std::move(*file));
    else
      s = deflate(i, std::string_view(input.data(), **n));
    release(std::move(input));
    return s;
  }

  static Slot stream(fs::ReadFile file) {
    Slot s;
    s.state = Slot::State::stream;
    s.file.emplace(std::move(file));
    return s;
  }

  // Deflates the entry's content into its slot.
  Slot deflate(std::size_t i, std::string_view data) {
    const std::size_t bound = detail::deflate_bound(data.size(), level_);
    Slot s;
    s.deflated = acquire(i, bound);
    if (s.deflated.size() == 0) return s;
    s.state = Slot::State::ready;
    s.crc = crc32(data);
    s.size = data.size();
    s.deflated_size = detail::deflate_into(data, s.deflated.data(), bound, level_);
    fit(s);
    return s;
  }

  // ---- The writer ----

  Result<void> write_in_order() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Slot slot = take(i);
      if (is_cancelled(hooks_)) return std::unexpected(detail::cancelled_error());
      auto written = write(i, slot);
      done(i, slot);
      if (!written) return std::unexpected(written.error());
      if (entries_[i].kind != Source::Kind::directory && hooks_.on_entry)
        hooks_.on_entry(WrittenEntry{i, *written, writer_.offset()});
    }
    return {};
  }

  // Waits for entry `i`, or cancellation.
  Slot take(std::size_t i) {
    std::unique_lock lock(mu_);
    Slot& at = slots_[i % slots_.size()];
    while (at.state == Slot::State::pending && !is_cancelled(hooks_))
      ready_cv_.wait_for(lock, std::chrono::milliseconds(50));
    return std::exchange(at, Slot{});
  }

  // Writes entry `i`; answers its content's bytes.
  Result<std::uint64_t> write(std::size_t i, Slot& slot) {
    const Source& src = entries_[i];
    switch (slot.state) {
      case Slot::State::pending:
        return std::unexpected(detail::cancelled_error());
      case Slot::State::failed:
        return std::unexpected(std::move(slot.error));
      case Slot::State::stream:
        return detail::stream_file(writer_, src, std::move(*slot.file), hooks_, threads_);
      case Slot::State::ready:
        break;
    }
    if (src.kind == Source::Kind::directory) {
      if (auto r = writer_.add_directory(src.name); !r) return std::unexpected(r.error());
      return 0;
    }
    const std::string_view deflated(slot.deflated.data(), slot.deflated_size);
    if (auto r = writer_.add_deflated(src.name, deflated, slot.crc, slot.size); !r)
      return std::unexpected(r.error());
    return slot.size;
  }

  // Entry `i` is out of the way: its buffer and its place in the window.
  void done(std::size_t i, Slot& slot) {
    release(std::move(slot.deflated));
    std::lock_guard lock(mu_);
    written_ = i + 1;
    if (window_waiters_ > 0 && (written_ % 8 == 0 || next_ <= written_)) window_cv_.notify_one();
    if (budget_waiters_ > 0) budget_cv_.notify_all();
  }

  Writer& writer_;
  std::span<const Source> entries_;
  const WriteHooks& hooks_;
  const int level_;
  unsigned threads_ = 1;

  // One mutex over the shared state; three condition variables so that a
  // finished entry wakes only the thread that needs it (broadcasting to
  // every worker per entry costs more than compressing a small file).
  std::mutex mu_;
  std::condition_variable window_cv_;  // workers waiting for a free slot
  std::condition_variable budget_cv_;  // workers waiting for memory
  std::condition_variable ready_cv_;   // the writer waiting for entry `written_`
  // Guarded by mu_:
  std::size_t window_waiters_ = 0;
  std::size_t budget_waiters_ = 0;
  std::vector<Slot> slots_;
  std::size_t next_ = 0;
  std::size_t written_ = 0;
  std::size_t budget_used_ = 0;  // spare buffers included
  std::vector<Buffer> spare_;    // written entries' buffers, for the next ones
  bool stop_ = false;
};

}  // namespace

// Entry buffers of several MiB are allocated and freed on many threads. By
// default glibc then raises its mmap threshold and keeps such buffers in its
// per-thread arenas, so the process grows far beyond `memory_budget`; a fixed
// threshold gives them back to the system as soon as they are freed.
void return_large_buffers() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 4 << 20); });
}

Result<void> write_entries(Writer& writer, std::span<const Source> entries,
                           const WriteHooks& hooks) {
  return_large_buffers();
  return Pipeline(writer, entries, hooks).run();
}

}  // namespace ondri::zip
