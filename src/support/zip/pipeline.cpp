// Parallel preparation of entries: workers read and deflate entries ahead of
// the writing thread, which writes them strictly in order. Memory stays
// bounded: prepared entries hold at most `memory_budget` bytes (the entry
// the writer waits for is always admitted), and files above
// `whole_entry_limit` are not prepared but streamed by the writer itself.
#include <malloc.h>
#include <zlib.h>
#include <algorithm>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "support/zip/detail.hpp"
#include "support/zip/zip.hpp"

namespace ondri::zip {

namespace {

struct Slot {
  enum class State : std::uint8_t { pending, ready, stream, failed };
  State state = State::pending;
  std::string deflated;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::size_t charge = 0;
  Error error;
};

bool is_cancelled(const WriteHooks& h) {
  return h.cancel && h.cancel->load(std::memory_order_relaxed);
}

// Reads a whole file in chunks, reporting each chunk. Answers nullopt when
// the file is (or grows) larger than `limit`: it is then streamed instead.
Result<std::optional<std::string>> read_whole(const fs::Path& path, std::size_t limit,
                                              const WriteHooks& hooks) {
  auto file = fs::ReadFile::open(path);
  if (!file) return std::unexpected(detail::io_error(file.error(), path));
  auto size = file->size();
  if (!size) return std::unexpected(detail::io_error(size.error(), path));
  if (*size > limit) return std::optional<std::string>{};
  std::string data;
  data.resize(static_cast<std::size_t>(*size) + 1);
  std::size_t have = 0;
  const std::size_t chunk = std::max<std::size_t>(hooks.read_chunk, 1);
  for (;;) {
    if (is_cancelled(hooks)) return std::unexpected(detail::cancelled_error());
    if (have == data.size()) {
      if (data.size() > limit) return std::optional<std::string>{};
      data.resize(std::min(data.size() * 2, limit + 1));
    }
    const std::size_t want = std::min(chunk, data.size() - have);
    auto n = file->read(std::span<char>(data.data() + have, want));
    if (!n) return std::unexpected(detail::io_error(n.error(), path));
    if (*n == 0) break;
    have += *n;
    if (hooks.on_read) hooks.on_read(*n);
  }
  data.resize(have);
  return std::optional<std::string>(std::move(data));
}

// One block of a streamed file, deflated with zlib as part of a longer
// stream: primed with the 32 KiB before it, ended with a sync flush (byte
// aligned, not final) unless it is the last block.
Result<std::string> deflate_block(std::string_view data, std::string_view dictionary, bool last,
                                  int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(detail::format_error("zlib could not start"));
  if (!dictionary.empty())
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0);
  out.resize(out.size() - z.avail_out);
  out.shrink_to_fit();  // blocks in flight keep only their deflated bytes
  deflateEnd(&z);
  if (!ok) return std::unexpected(detail::format_error("zlib could not deflate a block"));
  return out;
}

// Streams a file too large to hold whole: blocks are read in order on this
// thread and deflated on a few helper threads, at most `2 * helpers` blocks
// in flight, then written in order.
Result<void> stream_file(Writer& writer, const Source& src, const WriteHooks& hooks,
                         unsigned helpers) {
  auto file = fs::ReadFile::open(src.path);
  if (!file) return std::unexpected(detail::io_error(file.error(), src.path));
  auto size = file->size();
  if (!size) return std::unexpected(detail::io_error(size.error(), src.path));
  if (auto r = writer.begin_deflated(src.name, *size); !r) return r;
  const std::size_t block = std::max<std::size_t>(hooks.stream_block, 64 << 10);
  const std::size_t chunk = std::max<std::size_t>(std::min(hooks.read_chunk, block), 1);
  const int level = writer.options().level;

  struct Job {
    std::string data;
    std::string dictionary;
    bool last = false;
    std::optional<Result<std::string>> result;
  };
  std::deque<Job> jobs;  // guarded by mu, in file order
  std::mutex mu;
  std::condition_variable cv;
  std::size_t next_job = 0;  // index into jobs of the first job no helper took; guarded by mu
  std::size_t base = 0;      // jobs popped from the front; guarded by mu
  bool stop = false;         // guarded by mu

  auto helper = [&] {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return stop || next_job < base + jobs.size(); });
      if (stop) return;
      Job& job = jobs[next_job - base];
      ++next_job;
      lock.unlock();
      Result<std::string> r =
          std::unexpected(detail::format_error("out of memory while deflating a block"));
      try {
        r = deflate_block(job.data, job.dictionary, job.last, level);
      } catch (const std::exception&) {
      }
      lock.lock();
      job.result = std::move(r);
      cv.notify_all();
    }
  };
  std::vector<std::jthread> pool;
  for (unsigned t = 0; t < std::max(helpers, 1u); ++t) pool.emplace_back(helper);
  auto stop_pool = [&] {
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    cv.notify_all();
    pool.clear();
  };

  // Reads one block; an empty block means the end of the file.
  auto read_block = [&]() -> Result<std::string> {
    std::string data(block, '\0');
    std::size_t have = 0;
    while (have < block) {
      if (is_cancelled(hooks)) return std::unexpected(detail::cancelled_error());
      auto n = file->read(std::span<char>(data.data() + have, std::min(chunk, block - have)));
      if (!n) return std::unexpected(detail::io_error(n.error(), src.path));
      if (*n == 0) break;
      have += *n;
      if (hooks.on_read) hooks.on_read(*n);
    }
    data.resize(have);
    return data;
  };

  std::uint32_t crc = 0;
  std::uint64_t total = 0;
  std::string tail;  // the last 32 KiB read, the next block's dictionary
  Result<void> outcome{};
  Result<std::string> pending = std::string();
  bool reading = true;
  // Writes the finished front jobs; with `all`, waits for every job.
  auto drain = [&](bool all) -> Result<void> {
    for (;;) {
      std::string piece;
      {
        std::unique_lock lock(mu);
        if (jobs.empty()) return {};
        if (!all && jobs.size() < 2 * std::size_t(std::max(helpers, 1u))) return {};
        cv.wait(lock, [&] { return jobs.front().result.has_value(); });
        auto r = std::move(*jobs.front().result);
        jobs.pop_front();
        ++base;
        if (!r) return std::unexpected(r.error());
        piece = std::move(*r);
      }
      if (auto w = writer.write_deflated(piece); !w) return w;
    }
  };
  try {
    pending = read_block();
    while (reading) {
      if (!pending) {
        outcome = std::unexpected(pending.error());
        break;
      }
      std::string data = std::move(*pending);
      if (data.empty() && total > 0) break;  // the previous block was the last one
      pending = data.empty() ? Result<std::string>(std::string()) : read_block();
      const bool last = data.empty() || (pending && pending->empty());
      if (data.empty()) reading = false;
      crc = crc32(data, crc);
      total += data.size();
      Job job;
      job.dictionary = tail;
      job.last = last;
      tail = data.size() >= 32768 ? data.substr(data.size() - 32768)
                                  : (tail + data)
                                        .substr((tail.size() + data.size()) > 32768
                                                    ? tail.size() + data.size() - 32768
                                                    : 0);
      job.data = std::move(data);
      {
        std::lock_guard lock(mu);
        jobs.push_back(std::move(job));
      }
      cv.notify_all();
      if (last) reading = false;
      if (auto d = drain(false); !d) {
        outcome = std::move(d);
        break;
      }
    }
    if (outcome) outcome = drain(true);
  } catch (const std::exception& e) {
    outcome = std::unexpected(detail::format_error(e.what()));
  }
  stop_pool();
  if (!outcome) return outcome;
  return writer.end_deflated(crc, total);
}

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
  const std::size_t n = entries.size();
  unsigned threads = hooks.threads ? hooks.threads : std::thread::hardware_concurrency();
  threads = std::clamp(threads, 1u, 8u);
  const std::size_t window = std::max<std::size_t>(64, threads * 16);

  // One mutex over the shared state; three condition variables so that a
  // finished entry wakes only the thread that needs it (broadcasting to every
  // worker per entry costs more than compressing a small file).
  std::mutex mu;
  std::condition_variable window_cv;  // workers waiting for a free slot
  std::condition_variable budget_cv;  // workers waiting for memory
  std::condition_variable ready_cv;   // the writer waiting for entry `written`
  // Guarded by mu:
  std::size_t window_waiters = 0;
  std::size_t budget_waiters = 0;
  std::vector<Slot> slots(std::min(window, std::max<std::size_t>(n, 1)));
  std::size_t next = 0;
  std::size_t written = 0;
  std::size_t budget_used = 0;
  bool stop = false;

  // Prepares one entry outside the lock; false when the pipeline stopped.
  auto prepare = [&](std::size_t i, Slot& result) -> bool {
    const Source& src = entries[i];
    try {
      if (src.kind == Source::Kind::directory) {
        result.state = Slot::State::ready;
        return true;
      }
      if (is_cancelled(hooks)) {
        result.state = Slot::State::failed;
        result.error = detail::cancelled_error();
        return true;
      }
      // The size decides before anything is read: a file too large to hold
      // is streamed, and the budget admits an entry before its bytes are
      // read, so entries waiting for room hold no memory. A file that
      // cannot be looked at is read anyway, and the read reports why.
      std::size_t expected = 0;
      if (src.kind == Source::Kind::bytes) {
        expected = src.data.size();
      } else if (auto st = fs::status(src.path, fs::Follow::yes); st && st->is_file()) {
        if (st->size > hooks.whole_entry_limit) {
          result.state = Slot::State::stream;
          return true;
        }
        expected = static_cast<std::size_t>(st->size);
      }
      // Admission: wait for room in the budget unless the writer needs this
      // entry now. The charge covers the bytes and the deflate output buffer
      // held together while compressing; the writer gives it back.
      const std::size_t charge = 2 * expected + 1024;
      {
        std::unique_lock admit(mu);
        if (!(i == written || budget_used + charge <= hooks.memory_budget)) {
          ++budget_waiters;
          budget_cv.wait(admit, [&] {
            return stop || i == written || budget_used + charge <= hooks.memory_budget;
          });
          --budget_waiters;
        }
        if (stop) return false;
        budget_used += charge;
      }
      result.charge = charge;
      std::optional<std::string> data;
      if (src.kind == Source::Kind::bytes) {
        data = src.data;
      } else {
        auto r = read_whole(src.path, hooks.whole_entry_limit, hooks);
        if (!r) {
          result.state = Slot::State::failed;
          result.error = std::move(r.error());
          return true;
        }
        data = std::move(*r);
        if (!data) {
          result.state = Slot::State::stream;
          return true;
        }
      }
      result.crc = crc32(*data);
      result.size = data->size();
      result.deflated = deflate_raw(*data, writer.options().level);
      result.state = Slot::State::ready;
    } catch (const std::exception& e) {
      result.state = Slot::State::failed;
      result.error = detail::format_error(e.what());
    } catch (...) {
      result.state = Slot::State::failed;
      result.error = detail::format_error("unknown failure while preparing an entry");
    }
    return true;
  };

  // Workers claim runs of consecutive entries, so that small files do not
  // cost a wake-up each.
  auto worker = [&] {
    std::unique_lock lock(mu);
    for (;;) {
      ++window_waiters;
      window_cv.wait(lock, [&] { return stop || next >= n || next < written + slots.size(); });
      --window_waiters;
      if (stop || next >= n) return;
      const std::size_t room = written + slots.size() - next;
      const std::size_t batch =
          std::clamp<std::size_t>((n - next) / (std::size_t(threads) * 4), 1, 16);
      const std::size_t first = next;
      const std::size_t last = first + std::min({batch, room, n - next});
      next = last;
      lock.unlock();
      for (std::size_t i = first; i < last; ++i) {
        Slot result;
        if (!prepare(i, result)) return;
        lock.lock();
        slots[i % slots.size()] = std::move(result);
        if (i == written) ready_cv.notify_one();
        lock.unlock();
      }
      lock.lock();
    }
  };

  std::vector<std::jthread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);

  auto finish_pool = [&] {
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    window_cv.notify_all();
    budget_cv.notify_all();
    pool.clear();
  };

  Result<void> outcome{};
  // The pool must be stopped on every way out, or its threads wait for ever.
  try {
    for (std::size_t i = 0; i < n; ++i) {
      Slot slot;
      {
        std::unique_lock lock(mu);
        while (slots[i % slots.size()].state == Slot::State::pending) {
          if (is_cancelled(hooks)) break;
          ready_cv.wait_for(lock, std::chrono::milliseconds(50));
        }
        slot = std::move(slots[i % slots.size()]);
        slots[i % slots.size()] = Slot{};
      }
      if (is_cancelled(hooks)) {
        outcome = std::unexpected(detail::cancelled_error());
        break;
      }
      const Source& src = entries[i];
      Result<void> r{};
      switch (slot.state) {
        case Slot::State::pending:
          break;
        case Slot::State::failed:
          r = std::unexpected(std::move(slot.error));
          break;
        case Slot::State::stream:
          r = stream_file(writer, src, hooks, threads);
          break;
        case Slot::State::ready:
          if (src.kind == Source::Kind::directory)
            r = writer.add_directory(src.name);
          else
            r = writer.add_deflated(src.name, slot.deflated, slot.crc, slot.size);
          break;
      }
      {
        std::lock_guard lock(mu);
        budget_used -= std::min(budget_used, slot.charge);
        written = i + 1;
        if (window_waiters > 0 && (written % 8 == 0 || next <= written)) window_cv.notify_one();
        if (budget_waiters > 0) budget_cv.notify_all();
      }
      if (!r) {
        outcome = std::move(r);
        break;
      }
      if (src.kind != Source::Kind::directory && hooks.on_entry) hooks.on_entry(writer.offset());
    }
  } catch (const std::exception& e) {
    outcome = std::unexpected(detail::format_error(e.what()));
  }
  finish_pool();
  return outcome;
}

}  // namespace ondri::zip
