// Parallel preparation of entries: workers read and deflate entries ahead of
// the writing thread, which writes them strictly in order. Memory stays
// bounded: what the workers keep to read and deflate into and what the
// prepared entries hold come to at most `memory_budget` bytes (the entry
// the writer waits for is always admitted), and files above
// `whole_entry_limit` are not prepared but streamed by the writer.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "support/fs/fs.hpp"
#include "support/sync/sync.hpp"
#include "support/zip/detail.hpp"
#include "support/zip/zip.hpp"

namespace ondri::zip {

namespace {

using detail::Buffer;

// Beyond this many threads the single writing thread, not deflating, sets
// the pace.
constexpr unsigned kMaxThreads = 64;

// A worker claims consecutive entries up to this many, or up to this many
// bytes of content, so that small files do not cost a hand-off each while
// large ones still go to every thread (five large files next to each other
// in one claim kept one thread busy while the others waited).
constexpr std::size_t kClaimEntries = 16;
constexpr std::uint64_t kClaimBytes = 256 << 10;
// A kept buffer serves an entry of up to twice its size and this.
constexpr std::size_t kSpareSlack = 16 << 10;

// What an entry of unknown size counts for in a claim.
constexpr std::uint64_t kUnmeasuredWeight = 64 << 10;

// A deflated entry below this size is held in memory of its own, not in a
// kept buffer, and its room in the budget comes out of what its worker took
// ahead (`kCredit` at a time): for a walk of many small files, taking the
// lock for each entry's memory kept every thread waiting for it.
constexpr std::size_t kSmallEntry = 64 << 10;
constexpr std::size_t kCredit = 1 << 20;

// A worker hands over what it prepared once it holds this much of it (or
// at the end of its run, or at once for the entry the writer waits for).
constexpr std::uint64_t kHandOverBytes = 64 << 10;
// The most entries the writer takes over at once.
constexpr std::size_t kWriterRun = 64;

// An entry of at least this many bytes deflates long enough to be taken
// ahead of its turn.
constexpr std::uint64_t kLongEntry = 256 << 10;

bool is_cancelled(const WriteHooks& h) {
  return h.cancel && h.cancel->load(std::memory_order_relaxed);
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// The first `n` bytes of a buffer a read of a MiB or more is about to fill
// have their pages faulted in by one call rather than one fault a page as
// the read goes: many threads faulting in fresh memory at once waited on
// each other for the process's page tables, and a read of a few MiB took
// tens of milliseconds. Pages already there cost nothing; what the read
// will not fill is left untouched. Where the kernel cannot, the pages are
// faulted in as before.
void fault_in(Buffer& b, std::size_t n) {
  constexpr std::uintptr_t kPage = 4096;
  n = std::min(n, b.size());
  if (n < (1 << 20)) return;
  const auto at = reinterpret_cast<std::uintptr_t>(b.data());
  const std::uintptr_t from = (at + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t to = (at + n) & ~(kPage - 1);
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// A file open for reading by descriptor, closed when it goes. While a test
// injects faults or counts reads, the file is opened and read through the
// file system facade instead (a `Path` per file and per read would cost
// more than the read).
class OpenFile {
 public:
  static Result<OpenFile> open(const std::string& path) {
    OpenFile file;
    if (fs::faults::armed()) {
      auto facade = fs::ReadFile::open(fs::Path(path));
      if (!facade) return std::unexpected(detail::io_error(facade.error(), path));
      auto size = facade->size();
      if (!size) return std::unexpected(detail::io_error(size.error(), path));
      file.size_ = *size;
      file.facade_.emplace(std::move(*facade));
      return file;
    }
    file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd_ < 0) return std::unexpected(detail::io_error(last_error(), path));
    struct stat st {};
    if (::fstat(file.fd_, &st) != 0) return std::unexpected(detail::io_error(last_error(), path));
    if (S_ISDIR(st.st_mode))
      return std::unexpected(
          detail::io_error(std::make_error_code(std::errc::is_a_directory), path));
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    file.stamp_ = detail::stamp_of(st);
    return file;
  }
  OpenFile(OpenFile&& o) noexcept
      : fd_(std::exchange(o.fd_, -1)),
        size_(o.size_),
        stamp_(o.stamp_),
        facade_(std::move(o.facade_)) {}
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::uint64_t size() const { return size_; }
  // Read through the facade, a file has none: nothing made ahead matches it.
  const DeflateAhead::Stamp& stamp() const { return stamp_; }

  // Up to `n` bytes into `out`; 0 at the end of the file.
  Result<std::size_t> read(const std::string& path, char* out, std::size_t n) {
    if (facade_) {
      auto got = facade_->read(std::span<char>(out, n));
      if (!got) return std::unexpected(detail::io_error(got.error(), path));
      return *got;
    }
    for (;;) {
      const ssize_t got = ::read(fd_, out, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return std::unexpected(detail::io_error(last_error(), path));
    }
  }

 private:
  OpenFile() = default;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  DeflateAhead::Stamp stamp_;
  std::optional<fs::ReadFile> facade_;
};

// Reads the file whole into `out` (`capacity` bytes), reporting each chunk.
// Answers nothing when it fills the capacity: the file is larger than it was
// when measured.
Result<std::optional<std::size_t>> read_whole(OpenFile& file, const std::string& path, char* out,
                                              std::size_t capacity, const WriteHooks& hooks) {
  const std::size_t chunk = std::max<std::size_t>(hooks.read_chunk, 1);
  std::size_t have = 0;
  while (have < capacity) {
    if (is_cancelled(hooks)) return std::unexpected(detail::cancelled_error());
    auto n = file.read(path, out + have, std::min(chunk, capacity - have));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::optional<std::size_t>(have);
    have += *n;
    if (hooks.on_read) hooks.on_read(*n);
  }
  return std::optional<std::size_t>{};
}

// One entry on its way from a worker to the writer.
struct Slot {
  enum class State : std::uint8_t { pending, ready, stream, failed };
  State state = State::pending;
  bool ahead = false;  // pending: a worker took it before the entries in front of it
  // The entry's Deflate stream, `deflated_size` bytes of it; the buffer is
  // held in the budget.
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

// What one worker reads and deflates into, kept from one entry to the next
// (neither cleared nor faulted in again) and held in the budget.
struct Scratch {
  Buffer in;
  Buffer out;
  std::size_t credit = 0;  // budget taken ahead for small entries
  // The worker's run from `first`: its entries [held, upto) are prepared
  // and not yet handed over.
  std::array<Slot, kClaimEntries> prepared;
  std::size_t first = 0;
  std::size_t held = 0;
  std::size_t upto = 0;
};

class Pipeline final : public EntryFeed {
 public:
  Pipeline(Writer& writer, std::span<const Source> entries, const WriteHooks& hooks)
      : writer_(&writer),
        fixed_(entries),
        hooks_(hooks),
        level_(writer.options().level),
        threads_(thread_count(hooks)) {
    known_ = entries.size();
    complete_ = true;
    note_large(0);
    start(std::min(window(), std::max<std::size_t>(entries.size(), 1)));
  }

  // Entries fed while they are being found; until `produce` answers the
  // writer, the workers fill a window of many entries (the budget bounds
  // their memory) for the writer to catch up with.
  Pipeline(const Producer& produce, const WriteHooks& hooks, int level)
      : produce_(&produce), hooks_(hooks), level_(level), threads_(thread_count(hooks)) {
    start(std::max<std::size_t>(window(), kFedWindow));
  }

  void append(std::vector<Source> entries) override {
    if (entries.empty()) return;
    {
      sync::MutexLock lock(mu_);
      const std::size_t from = fed_.size();
      for (auto& e : entries) fed_.push_back(std::move(e));
      known_ = fed_.size();
      note_large(from);
    }
    window_cv_.notify_all();
  }

  Result<void> run() {
    std::vector<std::jthread> pool;
    Result<void> outcome{};
    // The pool must be stopped on every way out, or its threads wait for ever.
    try {
      pool.reserve(threads_);
      for (unsigned t = 0; t < threads_; ++t)
        pool.emplace_back(fs::faults::carry([this] { work(); }));
      outcome = write_in_order();
    } catch (const std::exception& e) {
      outcome = std::unexpected(detail::format_error(e.what()));
    }
    {
      sync::MutexLock lock(mu_);
      stop_ = true;
    }
    window_cv_.notify_all();
    budget_cv_.notify_all();
    pool.clear();
    return outcome;
  }

 private:
  static constexpr std::size_t kFedWindow = 8192;
  // While the entries are still being found no entry is written, so the
  // window grows (by doubling) up to this many as the workers reach its
  // end: a walk of tens of thousands of small files otherwise kept them
  // waiting for the writer, which had not started.
  static constexpr std::size_t kFedWindowMost = 65536;

  // Every core by default: deflating is the work, and the budget, not the
  // thread count, bounds the memory.
  static unsigned thread_count(const WriteHooks& hooks) {
    return std::clamp(hooks.threads ? hooks.threads : usable_cores(), 1u, kMaxThreads);
  }

  // How far the workers may run ahead of the writer. While one thread
  // deflates a file of several MiB, the others go on through the small
  // files after it: a window of a few hundred entries had them idle, and
  // the files past it were all left for after the large one. The budget,
  // not the window, bounds what the prepared entries hold.
  std::size_t window() const { return std::max<std::size_t>(64, threads_ * 256); }

  void start(std::size_t slots) {
    {
      sync::MutexLock lock(mu_);  // no worker yet: held for the analysis' sake
      slots_.resize(slots);
    }
    // A worker keeps buffers up to this size for the next entry; together
    // they take at most half the budget.
    keep_ = std::max<std::size_t>(hooks_.memory_budget / (4 * std::size_t(threads_)), 64 << 10);
  }

  // Entry `i`, which must be known. Guarded by mu_ (a deque's look-up is not
  // safe while another thread appends; the entry itself stays put).
  const Source& at(std::size_t i) const ONDRI_REQUIRES(mu_) {
    return produce_ ? fed_[i] : fixed_[i];
  }
  // ---- Workers ----

  // Claims runs of consecutive entries and publishes each prepared entry.
  void work() {
    Scratch scratch;
    std::array<const Source*, kClaimEntries> claimed{};
    sync::MutexLock lock(mu_);
    std::size_t first = 0;
    std::size_t last = 0;
    while (claim(lock, first, last)) {
      for (std::size_t i = first; i < last; ++i) claimed[i - first] = &at(i);
      lock.unlock();
      // Prepared entries are handed over a few at a time (one lock for
      // each small file kept the writer and the workers waiting for it),
      // and always before the worker waits for memory.
      scratch.first = scratch.held = scratch.upto = first;
      std::uint64_t held_bytes = 0;
      for (std::size_t i = first; i < last; ++i) {
        Slot slot = prepare(i, *claimed[i - first], scratch);
        if (slot.state == Slot::State::pending) break;  // stopped
        trim(scratch);
        held_bytes += slot.size;
        scratch.prepared[i - first] = std::move(slot);
        scratch.upto = i + 1;
        if (i + 1 == last || held_bytes >= kHandOverBytes ||
            i <= awaited_.load(std::memory_order_relaxed)) {
          sync::MutexLock hand(mu_);
          hand_over(scratch);
          held_bytes = 0;
        }
      }
      lock.lock();
    }
    budget_used_ -= std::min(budget_used_, scratch.in.size() + scratch.out.size() + scratch.credit);
    if (budget_waiters_ > 0) budget_cv_.notify_all();
    // The last worker to run out of entries gives the kept buffers back
    // while the writer still writes, rather than the writer after it.
    if (++finished_workers_ < threads_) return;
    std::vector<Buffer> unused = std::move(spare_);
    spare_.clear();
    for (const auto& b : unused) budget_used_ -= std::min(budget_used_, b.size());
    lock.unlock();
    unused.clear();
    lock.lock();
  }

  // Publishes the entries the worker prepared and holds.
  void hand_over(Scratch& s) ONDRI_REQUIRES(mu_) {
    for (std::size_t k = s.held; k < s.upto; ++k) {
      Slot& slot = slots_[k % slots_.size()];
      if (slot.ahead) --ahead_in_flight_;
      slot = std::move(s.prepared[k - s.first]);
    }
    const bool awaited = written_ >= s.held && written_ < s.upto;
    s.held = s.upto;
    if (awaited) ready_cv_.notify_one();
  }

  // A file that takes one thread long enough to outlast the others is
  // taken ahead of the entries in front of it, when the budget has room for
  // it: started in its turn, the few largest files of a selection were
  // still being deflated, each on one thread, long after every other
  // thread had finished. Files streamed by the writer gain nothing by it.
  bool takes_long(const Source& s) const {
    const std::uint64_t w = weight(s);
    return s.kind == Source::Kind::file && w != kUnmeasuredWeight && w >= kLongEntry &&
           w <= hooks_.whole_entry_limit;
  }

  // Notes the long entries among those known from `from` on.
  void note_large(std::size_t from) ONDRI_REQUIRES(mu_) {
    if (threads_ < 2) return;
    for (std::size_t i = from; i < known_; ++i)
      if (takes_long(at(i))) large_.push_back(i);
  }

  // A long entry past `next_` within the window, marked taken; nothing when
  // there is none, too many are in flight already (half the threads stay on
  // the entries in order, so the one the writer waits for is always taken),
  // or the budget has no room for it.
  std::optional<std::size_t> claim_ahead() ONDRI_REQUIRES(mu_) {
    while (large_next_ < large_.size() && large_[large_next_] <= next_) ++large_next_;
    if (large_next_ >= large_.size() || ahead_in_flight_ >= threads_ / 2) return std::nullopt;
    const std::size_t i = large_[large_next_];
    if (i >= written_ + slots_.size()) return std::nullopt;
    if (budget_used_ + 3 * weight(at(i)) > hooks_.memory_budget) return std::nullopt;
    ++large_next_;
    ++ahead_in_flight_;
    slots_[i % slots_.size()].ahead = true;
    return i;
  }

  // Whether entry `i` (within the window) is taken or prepared already.
  bool taken(std::size_t i) const ONDRI_REQUIRES(mu_) {
    const Slot& s = slots_[i % slots_.size()];
    return s.ahead || s.state != Slot::State::pending;
  }

  static std::uint64_t weight(const Source& s) {
    if (s.kind == Source::Kind::directory) return 0;
    if (s.kind == Source::Kind::bytes) return s.data.size();
    return s.size == Source::kUnmeasured ? kUnmeasuredWeight : s.size;
  }

  // The next run of entries within the window; false once stopped or done.
  bool claim(sync::MutexLock& lock, std::size_t& first, std::size_t& last) ONDRI_REQUIRES(mu_) {
    for (;;) {
      ++window_waiters_;
      lock.wait(window_cv_, [&]() ONDRI_REQUIRES(mu_) {
        return stop_ || (complete_ && next_ >= known_) ||
               (next_ < known_ && next_ < written_ + slots_.size());
      });
      --window_waiters_;
      if (stop_) return false;
      // Entries taken ahead are passed over.
      while (next_ < known_ && next_ < written_ + slots_.size() && taken(next_)) ++next_;
      if (next_ < known_ && next_ < written_ + slots_.size()) break;
      if (complete_ && next_ >= known_) return false;
    }
    if (auto ahead = claim_ahead()) {
      first = *ahead;
      last = first + 1;
      return true;
    }
    const std::size_t n = known_;
    if (produce_ && !complete_ && next_ < n && next_ + kClaimEntries >= slots_.size() &&
        slots_.size() < kFedWindowMost) {
      // Nothing is written before the feed completes, so every entry still
      // has the place it had (`i % size` is `i` below the old size).
      slots_.resize(slots_.size() * 2);
    }
    if (stop_ || next_ >= n) return false;
    // Near the end, shorter runs keep every thread busy to the last entry.
    const std::size_t count =
        std::clamp<std::size_t>((n - next_) / (std::size_t(threads_) * 4), 1, kClaimEntries);
    const std::size_t end = std::min(written_ + slots_.size(), n);
    first = next_;
    last = first;
    std::uint64_t bytes = 0;
    while (last < end && last - first < count && bytes < kClaimBytes &&
           (last == first || !taken(last)))
      bytes += weight(at(last++));
    next_ = last;
    return true;
  }

  // ---- Memory ----

  // At least `n` bytes in `b`, its content not kept, and what it held
  // before kept for others: a kept buffer when one fits, else a new one once
  // the budget has room for it (at once for the entry the writer waits
  // for; kept buffers are given up first). Memory freed and fetched again
  // is faulted in page by page, which for entries of a few MiB costs as much
  // as deflating them, so buffers go round. False once stopped.
  bool grow(std::size_t i, Buffer& b, std::size_t n, Scratch& s) {
    if (b.size() >= n) return true;
    Buffer old = std::move(b);
    sync::MutexLock lock(mu_);
    keep(std::move(old));
    for (std::size_t k = 0; k < spare_.size(); ++k) {
      const std::size_t size = spare_[k].size();
      if (size < n || size > 2 * n + kSpareSlack) continue;
      b = std::move(spare_[k]);
      spare_[k] = std::move(spare_.back());
      spare_.pop_back();
      return true;
    }
    auto fits = [&]() ONDRI_REQUIRES(mu_) {
      give_up_spares_for(n);
      return i == written_ || budget_used_ + n <= hooks_.memory_budget;
    };
    if (!await_budget(lock, s, fits)) return false;
    budget_used_ += n;
    lock.unlock();
    b = Buffer(n);
    return true;
  }

  // Memory for a small deflated entry, its room taken from the worker's
  // credit, which is topped up when the budget has room and otherwise given
  // back before the entry waits its turn as `grow` has it. False once
  // stopped.
  bool small(std::size_t i, Buffer& b, std::size_t n, Scratch& s) {
    if (s.credit < n) {
      sync::MutexLock lock(mu_);
      const std::size_t want = std::max(n, kCredit) - s.credit;
      give_up_spares_for(want);
      if (budget_used_ + want <= hooks_.memory_budget) {
        budget_used_ += want;
        s.credit += want;
      } else {
        budget_used_ -= std::min(budget_used_, s.credit);
        s.credit = 0;
        if (budget_waiters_ > 0) budget_cv_.notify_all();
        auto fits = [&]() ONDRI_REQUIRES(mu_) {
          return i == written_ || budget_used_ + n <= hooks_.memory_budget;
        };
        if (!await_budget(lock, s, fits)) return false;
        budget_used_ += n;
        s.credit = n;
      }
    }
    s.credit -= n;
    b = Buffer(n);
    return true;
  }

  // Kept buffers given up, newest first, until `n` more bytes fit the
  // budget or none is left.
  void give_up_spares_for(std::size_t n) ONDRI_REQUIRES(mu_) {
    while (budget_used_ + n > hooks_.memory_budget && !spare_.empty()) {
      budget_used_ -= std::min(budget_used_, spare_.back().size());
      spare_.pop_back();
    }
  }

  // Until `fits`, having first handed over what the writer may wait for.
  // False once stopped.
  template <class Fits>
  bool await_budget(sync::MutexLock& lock, Scratch& s, Fits& fits) ONDRI_REQUIRES(mu_) {
    if (!fits()) {
      hand_over(s);
      ++budget_waiters_;
      lock.wait(budget_cv_, [&]() ONDRI_REQUIRES(mu_) { return stop_ || fits(); });
      --budget_waiters_;
    }
    return !stop_;
  }

  // Keeps a buffer no longer needed for another entry, or gives it and its
  // share of the budget back.
  void keep(Buffer b) ONDRI_REQUIRES(mu_) {
    if (b.size() == 0) return;
    if (b.size() >= kSmallEntry && spare_.size() < 8 * std::size_t(threads_)) {
      spare_.push_back(std::move(b));
    } else {
      budget_used_ -= std::min(budget_used_, b.size());
    }
    if (budget_waiters_ > 0) budget_cv_.notify_all();
  }

  // What a worker's buffer grows to for `n` bytes: by half at least, so
  // that files of rising sizes do not each fault in a new buffer.
  static std::size_t roomy(const Buffer& b, std::size_t n) {
    if (b.size() >= n) return n;
    return std::max({n, b.size() + b.size() / 2, std::size_t{64} << 10});
  }

  // A worker's buffers too large to hold on to alone go round.
  void trim(Scratch& s) {
    if (s.in.size() <= keep_ && s.out.size() <= keep_) return;
    sync::MutexLock lock(mu_);
    for (Buffer* b : {&s.in, &s.out})
      if (b->size() > keep_) keep(std::move(*b));
  }

  // ---- Preparing an entry ----

  // Reads and deflates entry `i`; a pending slot when the pipeline stopped.
  Slot prepare(std::size_t i, const Source& src, Scratch& scratch) {
    try {
      if (src.kind == Source::Kind::directory) {
        Slot s;
        s.state = Slot::State::ready;
        return s;
      }
      if (is_cancelled(hooks_)) return Slot::failed(detail::cancelled_error());
      if (src.kind == Source::Kind::bytes) return deflate(i, src.data, scratch);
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
    std::optional<DeflateAhead::Made> made;
    if (hooks_.ahead && hooks_.ahead->level() == level_ && src.size != Source::kUnmeasured)
      made = hooks_.ahead->take(src.path);
    std::optional<std::size_t> got;
    {
      auto file = OpenFile::open(src.path);
      if (!file) return Slot::failed(std::move(file.error()));
      // What was made ahead stands for the file only while the file is the
      // one read then, unchanged since, and of the size the plan has.
      if (made && made->stamp.size == src.size && file->stamp() == made->stamp)
        return adopt(std::move(*made));
      made.reset();
      if (file->size() > hooks_.whole_entry_limit) return stream(src);
      const std::size_t capacity = static_cast<std::size_t>(file->size()) + 1;
      if (!grow(i, scratch.in, roomy(scratch.in, capacity), scratch)) return Slot{};
      fault_in(scratch.in, capacity);
      auto n = read_whole(*file, src.path, scratch.in.data(), capacity, hooks_);
      if (!n) return Slot::failed(std::move(n.error()));
      got = *n;
    }
    if (!got) return stream(src);  // it grew meanwhile
    return deflate(i, std::string_view(scratch.in.data(), *got), scratch);
  }

  // An entry deflated before the archive was begun, its memory now held in
  // the budget (it is there already: waiting for room would gain nothing).
  Slot adopt(DeflateAhead::Made made) {
    Slot s;
    s.crc = made.crc;
    s.size = made.stamp.size;
    s.deflated_size = made.deflated_size;
    s.deflated = Buffer(std::move(made.deflated), std::max<std::size_t>(made.deflated_size, 1));
    {
      sync::MutexLock lock(mu_);
      budget_used_ += s.deflated.size();
    }
    if (hooks_.on_read) hooks_.on_read(s.size);
    s.state = Slot::State::ready;
    return s;
  }

  // A file to stream: the writer reads it in blocks when its turn comes.
  static Slot stream(const Source& src) {
    auto file = fs::ReadFile::open(fs::Path(src.path));
    if (!file) return Slot::failed(detail::io_error(file.error(), src.path));
    Slot s;
    s.state = Slot::State::stream;
    s.file.emplace(std::move(*file));
    return s;
  }

  // Deflates the entry's content into the worker's buffer, then into a
  // buffer of the stream's own size for the writer.
  Slot deflate(std::size_t i, std::string_view data, Scratch& scratch) {
    const std::size_t bound = detail::deflate_bound(data.size(), level_);
    if (!grow(i, scratch.out, roomy(scratch.out, bound), scratch)) return Slot{};
    Slot s;
    s.crc = crc32(data);
    s.size = data.size();
    const std::size_t n = detail::deflate_into(data, scratch.out.data(), bound, level_);
    if (!(n < kSmallEntry ? small(i, s.deflated, n, scratch) : grow(i, s.deflated, n, scratch)))
      return Slot{};
    s.deflated_size = n;
    std::memcpy(s.deflated.data(), scratch.out.data(), n);
    s.state = Slot::State::ready;
    return s;
  }

  // ---- The writer ----

  Result<void> write_in_order() {
    if (produce_) {
      auto w = (*produce_)(*this);
      if (!w) return std::unexpected(w.error());
      if ((*w)->options().level != level_)
        return std::unexpected(detail::format_error("the archive's level is not the feed's"));
      writer_ = *w;
    }
    std::size_t n = 0;
    {
      sync::MutexLock lock(mu_);
      complete_ = true;
      n = known_;
    }
    window_cv_.notify_all();
    std::vector<Slot> run;
    std::vector<const Source*> sources;
    for (std::size_t i = 0; i < n;) {
      take(i, n, run, sources);
      for (std::size_t k = 0; k < run.size(); ++k) {
        if (is_cancelled(hooks_)) return std::unexpected(detail::cancelled_error());
        auto written = write(*sources[k], run[k]);
        if (!written) return std::unexpected(written.error());
        if (sources[k]->kind != Source::Kind::directory && hooks_.on_entry)
          hooks_.on_entry(WrittenEntry{i + k, *written, writer_->offset()});
      }
      done(i, run);
      i += run.size();
    }
    return {};
  }

  // Waits for entry `i`, or cancellation, and takes it with the prepared
  // entries that follow it (of the `n` there are).
  void take(std::size_t i, std::size_t n, std::vector<Slot>& run,
            std::vector<const Source*>& sources) {
    run.clear();
    sources.clear();
    sync::MutexLock lock(mu_);
    awaited_.store(i, std::memory_order_relaxed);
    Slot& slot = slots_[i % slots_.size()];
    while (slot.state == Slot::State::pending && !is_cancelled(hooks_))
      lock.wait_for(ready_cv_, std::chrono::milliseconds(50));
    const std::size_t end = std::min({n, i + kWriterRun, i + slots_.size()});
    for (std::size_t k = i; k < end; ++k) {
      Slot& s = slots_[k % slots_.size()];
      if (k > i && s.state == Slot::State::pending) break;
      sources.push_back(&at(k));
      run.push_back(std::exchange(s, Slot{}));
    }
  }

  // Writes an entry; answers its content's bytes.
  Result<std::uint64_t> write(const Source& src, Slot& slot) {
    switch (slot.state) {
      case Slot::State::pending:
        return std::unexpected(detail::cancelled_error());
      case Slot::State::failed:
        return std::unexpected(std::move(slot.error));
      case Slot::State::stream:
        return detail::stream_file(*writer_, src, std::move(*slot.file), hooks_, threads_);
      case Slot::State::ready:
        break;
    }
    if (src.kind == Source::Kind::directory) {
      if (auto r = writer_->add_directory(src.name); !r) return std::unexpected(r.error());
      return 0;
    }
    const std::string_view deflated(slot.deflated.data(), slot.deflated_size);
    if (auto r = writer_->add_deflated(src.name, deflated, slot.crc, slot.size); !r)
      return std::unexpected(r.error());
    return slot.size;
  }

  // The entries from `i` on are out of the way: their memory and their
  // places in the window.
  void done(std::size_t i, std::vector<Slot>& run) {
    sync::MutexLock lock(mu_);
    for (auto& slot : run) {
      if (slot.deflated.size() < kSmallEntry)
        budget_used_ -= std::min(budget_used_, slot.deflated.size());
      else
        keep(std::move(slot.deflated));
    }
    const std::size_t before = written_;
    written_ = i + run.size();
    awaited_.store(written_, std::memory_order_relaxed);
    if (window_waiters_ > 0 && (written_ / 8 != before / 8 || next_ <= written_)) {
      if (run.size() > 1)
        window_cv_.notify_all();
      else
        window_cv_.notify_one();
    }
    if (budget_waiters_ > 0) budget_cv_.notify_all();
  }

  Writer* writer_ = nullptr;  // once known (fed: when `produce_` answers)
  const Producer* produce_ = nullptr;
  std::span<const Source> fixed_;
  std::deque<Source> fed_ ONDRI_GUARDED_BY(mu_);
  const WriteHooks& hooks_;
  const int level_;
  const unsigned threads_;
  std::size_t keep_ = 0;

  // One mutex over the shared state; three condition variables so that a
  // finished entry wakes only the thread that needs it (broadcasting to
  // every worker per entry costs more than compressing a small file).
  sync::Mutex mu_;
  std::condition_variable window_cv_;  // workers waiting for a free slot
  std::condition_variable budget_cv_;  // workers waiting for memory
  std::condition_variable ready_cv_;   // the writer waiting for entry `written_`
  std::size_t window_waiters_ ONDRI_GUARDED_BY(mu_) = 0;
  std::size_t budget_waiters_ ONDRI_GUARDED_BY(mu_) = 0;
  std::vector<Slot> slots_ ONDRI_GUARDED_BY(mu_);
  std::size_t known_ ONDRI_GUARDED_BY(mu_) = 0;  // entries given so far
  bool complete_ ONDRI_GUARDED_BY(mu_) = false;  // and no more will follow
  std::size_t next_ ONDRI_GUARDED_BY(mu_) = 0;
  std::size_t written_ ONDRI_GUARDED_BY(mu_) = 0;
  // The workers' buffers, the prepared entries, spares, the workers' credit.
  std::size_t budget_used_ ONDRI_GUARDED_BY(mu_) = 0;
  // Given back by the writer, for the next entries.
  std::vector<Buffer> spare_ ONDRI_GUARDED_BY(mu_);
  unsigned finished_workers_ ONDRI_GUARDED_BY(mu_) = 0;
  bool stop_ ONDRI_GUARDED_BY(mu_) = false;
  std::vector<std::size_t> large_ ONDRI_GUARDED_BY(mu_);  // long entries, in order
  std::size_t large_next_ ONDRI_GUARDED_BY(mu_) = 0;
  unsigned ahead_in_flight_ ONDRI_GUARDED_BY(mu_) = 0;
  // The entry the writer waits for or writes next (`written_` as it last
  // saw it), read without the lock by workers deciding when to hand over.
  std::atomic<std::size_t> awaited_{0};
};

}  // namespace

// Entry buffers of several MiB are allocated and freed on many threads. By
// default glibc then raises its mmap threshold and keeps such buffers in its
// per-thread arenas, so the process grows far beyond `memory_budget`; a fixed
// threshold gives them back to the system as soon as they are freed. Each
// arena grows and shrinks by a MiB at least: for tens of thousands of small
// entries, made on the workers and freed on the writer, growing and
// trimming the arenas a few pages at a time changed the process's mappings
// hundreds of times, each change holding up every thread's page faults.
// An arena keeps at most that MiB free beyond what it holds.
void detail::return_large_buffers() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TOP_PAD, 1 << 20);
  });
}

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

Result<void> write_entries(Writer& writer, std::span<const Source> entries,
                           const WriteHooks& hooks) {
  detail::return_large_buffers();
  return Pipeline(writer, entries, hooks).run();
}

Result<void> write_entries(const Producer& produce, const WriteHooks& hooks, int level) {
  detail::return_large_buffers();
  return Pipeline(produce, hooks, level).run();
}

}  // namespace ondri::zip
