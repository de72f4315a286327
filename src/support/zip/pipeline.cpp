// Parallel preparation of entries: workers read and deflate entries ahead of
// the writing thread, which writes them strictly in order. Memory stays
// bounded: what the workers keep to read and deflate into and what the
// prepared entries hold come to at most `memory_budget` bytes (the entry the
// writer waits for is always admitted), and files above `whole_entry_limit`
// are not prepared but streamed by the writer.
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

bool is_cancelled(const WriteHooks& h) {
  return h.cancel && h.cancel->load(std::memory_order_relaxed);
}

// One entry on its way from a worker to the writer.
struct Slot {
  enum class State : std::uint8_t { pending, ready, stream, failed };
  State state = State::pending;
  Buffer deflated;  // the entry's Deflate stream, `deflated_size` bytes of it
  std::size_t deflated_size = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::size_t charge = 0;            // of the budget, given back once written
  std::optional<fs::ReadFile> file;  // a file to stream, open
  Error error;

  static Slot failed(Error e) {
    Slot s;
    s.state = State::failed;
    s.error = std::move(e);
    return s;
  }
};

// What a worker keeps from one entry to the next: room for a file's bytes
// and for their Deflate stream. Reused memory is neither cleared nor faulted
// in again, which for files of a few MiB costs more than deflating them.
struct Scratch {
  Buffer input;
  Buffer output;
  std::size_t charged = 0;  // of the budget, for as long as the worker runs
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
    threads_ = hooks.threads ? hooks.threads : std::thread::hardware_concurrency();
    threads_ = std::clamp(threads_, 1u, 8u);
    // What the workers keep, two buffers each, comes to at most half the
    // budget; the rest is for prepared entries.
    scratch_limit_ = std::max<std::size_t>(hooks.memory_budget / (4 * threads_), 64 << 10);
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
    Scratch scratch;
    std::unique_lock lock(mu_);
    std::size_t first = 0;
    std::size_t last = 0;
    while (claim(lock, first, last)) {
      lock.unlock();
      for (std::size_t i = first; i < last; ++i) {
        Slot slot = prepare(i, scratch);
        if (slot.state == Slot::State::pending) break;  // stopped
        lock.lock();
        slots_[i % slots_.size()] = std::move(slot);
        if (i == written_) ready_cv_.notify_one();
        lock.unlock();
      }
      lock.lock();
    }
    budget_used_ -= std::min(budget_used_, scratch.charged);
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

  // Waits for room in the budget unless the writer needs entry `i` now;
  // false once stopped.
  bool admit(std::size_t i, std::size_t bytes) {
    std::unique_lock lock(mu_);
    auto fits = [&] { return i == written_ || budget_used_ + bytes <= hooks_.memory_budget; };
    if (!fits()) {
      ++budget_waiters_;
      budget_cv_.wait(lock, [&] { return stop_ || fits(); });
      --budget_waiters_;
    }
    if (stop_) return false;
    budget_used_ += bytes;
    return true;
  }

  void give_back(std::size_t bytes) {
    std::lock_guard lock(mu_);
    budget_used_ -= std::min(budget_used_, bytes);
    if (budget_waiters_ > 0) budget_cv_.notify_all();
  }

  // Reads and deflates entry `i`; a pending slot when the pipeline stopped.
  Slot prepare(std::size_t i, Scratch& scratch) {
    const Source& src = entries_[i];
    try {
      if (src.kind == Source::Kind::directory) {
        Slot s;
        s.state = Slot::State::ready;
        return s;
      }
      if (is_cancelled(hooks_)) return Slot::failed(detail::cancelled_error());
      if (src.kind == Source::Kind::bytes) return prepare_bytes(i, src.data, scratch);
      return prepare_file(i, src, scratch);
    } catch (const std::exception& e) {
      return Slot::failed(detail::format_error(e.what()));
    } catch (...) {
      return Slot::failed(detail::format_error("unknown failure while preparing an entry"));
    }
  }

  // The size decides before anything is read: a file too large to hold is
  // streamed, and the budget admits an entry before its bytes are read, so
  // entries waiting for room hold no memory.
  Slot prepare_file(std::size_t i, const Source& src, Scratch& scratch) {
    auto file = fs::ReadFile::open(src.path);
    if (!file) return Slot::failed(detail::io_error(file.error(), src.path));
    auto size = file->size();
    if (!size) return Slot::failed(detail::io_error(size.error(), src.path));
    if (*size > hooks_.whole_entry_limit) return stream(std::move(*file));
    const std::size_t capacity = static_cast<std::size_t>(*size) + 1;
    Buffer own;
    char* input = room(i, scratch.input, own, capacity, scratch);
    if (!input) return Slot{};
    auto n = read_whole(*file, src.path, input, capacity, hooks_);
    if (!n || !*n) give_back(own.size());
    if (!n) return Slot::failed(std::move(n.error()));
    if (!*n) return stream(std::move(*file));
    Slot s = deflate(i, std::string_view(input, **n), scratch);
    give_back(own.size());
    return s;
  }

  Slot prepare_bytes(std::size_t i, std::string_view data, Scratch& scratch) {
    return deflate(i, data, scratch);
  }

  static Slot stream(fs::ReadFile file) {
    Slot s;
    s.state = Slot::State::stream;
    s.file.emplace(std::move(file));
    return s;
  }

  // Memory for `bytes`: the worker's own `kept` when its size may be kept
  // (grown within the budget), else `own`, admitted for this entry only.
  // Null once stopped.
  char* room(std::size_t i, Buffer& kept, Buffer& own, std::size_t bytes, Scratch& scratch) {
    if (bytes <= scratch_limit_) {
      if (kept.size() < bytes) {
        const std::size_t grown = std::min(std::max(bytes, 2 * kept.size()), scratch_limit_);
        if (!admit(i, grown - kept.size())) return nullptr;
        scratch.charged += grown - kept.size();
        kept = Buffer(grown);
      }
      return kept.data();
    }
    if (!admit(i, bytes)) return nullptr;
    own = Buffer(bytes);
    return own.data();
  }

  // Deflates the entry's content into its slot.
  Slot deflate(std::size_t i, std::string_view data, Scratch& scratch) {
    const std::size_t bound = detail::deflate_bound(data.size(), level_);
    Buffer own;
    char* out = room(i, scratch.output, own, bound, scratch);
    if (!out) return Slot{};
    // A stream made in the kept memory is copied out at its real size; that
    // copy is held until written, a stream in memory of its own as it is.
    if (own.size() == 0 && !admit(i, bound)) return Slot{};
    Slot s;
    s.state = Slot::State::ready;
    s.crc = crc32(data);
    s.size = data.size();
    s.deflated_size = detail::deflate_into(data, out, bound, level_);
    if (own.size() > 0) {
      s.deflated = std::move(own);
      s.charge = bound;
      return s;
    }
    s.deflated = Buffer(s.deflated_size);
    std::copy_n(out, s.deflated_size, s.deflated.data());
    s.charge = s.deflated_size;
    give_back(bound - s.charge);
    return s;
  }

  // ---- The writer ----

  Result<void> write_in_order() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Slot slot = take(i);
      if (is_cancelled(hooks_)) return std::unexpected(detail::cancelled_error());
      auto written = write(i, slot);
      done(i, slot.charge);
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

  // Entry `i` is out of the way: its memory and its place in the window.
  void done(std::size_t i, std::size_t charge) {
    std::lock_guard lock(mu_);
    budget_used_ -= std::min(budget_used_, charge);
    written_ = i + 1;
    if (window_waiters_ > 0 && (written_ % 8 == 0 || next_ <= written_)) window_cv_.notify_one();
    if (budget_waiters_ > 0) budget_cv_.notify_all();
  }

  Writer& writer_;
  std::span<const Source> entries_;
  const WriteHooks& hooks_;
  const int level_;
  unsigned threads_ = 1;
  std::size_t scratch_limit_ = 0;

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
  std::size_t budget_used_ = 0;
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
