/*
 * Gives the import engine its path keys, its memory limits and the pool its workers run in.
 * run_in_order hands out positions until the work is done or a call fails; MemoryBudget and
 * DecodeSlots make a thread wait, each under its own mutex, until enough bytes or a slot are free.
 * What was taken must be given back, or waiting threads stay blocked.
 */
#include "import_engine/internal.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "path_rules/components.hpp"
#include "support/fs/fs.hpp"
#include "support/sync/sync.hpp"
#include "support/text/text.hpp"

namespace ondri::import_engine::detail {

std::unexpected<ImportEngineError> fail(ImportEngineError e) {
  return std::unexpected(std::move(e));
}

std::vector<std::string_view> plain_components(std::string_view path) {
  std::vector<std::string_view> out;
  for (const auto& c : path_rules::windows_path_components(path)) {
    if (c.kind == path_rules::ComponentKind::normal) out.push_back(c.text);
  }
  return out;
}

std::string path_key(std::string_view path) {
  std::string key = text::fold_case(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

std::string path_text(const fs::Path& p) { return text::lossy_utf8(p.native()); }

void MemoryBudget::acquire(std::uint64_t n) {
  // A request above the total could not be met and would wait for ever, so it is cut down; release
  // cuts alike, so with a total of 100 a hold of 150 takes 100 and returns 100.
  n = std::min(n, total_);
  sync::MutexLock lock(mutex_);
  lock.wait(freed_, [&]() ONDRI_REQUIRES(mutex_) { return available_ >= n; });
  available_ -= n;
}

void MemoryBudget::release(std::uint64_t n) {
  n = std::min(n, total_);
  {
    sync::MutexLock lock(mutex_);
    available_ += n;
  }
  // Waiters want different amounts, so all must look again: a single one woken might still not
  // fit.
  freed_.notify_all();
}

DecodeSlots::Lease DecodeSlots::take() {
  sync::MutexLock lock(mutex_);
  lock.wait(freed_, [&]() ONDRI_REQUIRES(mutex_) { return !free_.empty(); });
  const std::size_t index = free_.back();
  free_.pop_back();
  return Lease(*this, index);
}

void DecodeSlots::give_back(std::size_t index) {
  {
    sync::MutexLock lock(mutex_);
    free_.push_back(index);
  }
  freed_.notify_one();
}

zip::Result<std::string_view> decode_into_slot(const zip::Reader& reader,
                                               const zip::EntryInfo& info,
                                               DecodeSlots::Slot& slot) {
  if (slot.out.size() == 0) slot.out = zip::LargeBuffer(DecodeSlots::kOutBytes);
  if (slot.stored.size() == 0) slot.stored = zip::LargeBuffer(DecodeSlots::kStoredBytes);
  // The entry must have passed DecodeSlots::fits, since first() is undefined for a size beyond the
  // buffer. The view returned holds only until the slot is decoded into again.
  const auto out = slot.out.span().first(static_cast<std::size_t>(info.size));
  if (auto r = reader.read_shared_into(info.index, out, slot.stored.span()); !r)
    return std::unexpected(r.error());
  return std::string_view(out.data(), out.size());
}

void return_free_memory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

unsigned worker_threads() {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(hw == 0 ? 2u : hw, 1u, 8u);
}

unsigned threads_for(std::uint64_t entries, std::uint64_t bytes) {
  // Under 4 MiB and under 64 entries means one thread; 64 tiny files already get the pool.
  return bytes < (4u << 20) && entries < 64 ? 1 : worker_threads();
}

std::optional<ImportEngineError> run_in_order(
    std::size_t count, unsigned threads,
    const std::function<std::optional<ImportEngineError>(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  sync::Mutex mutex;
  std::optional<std::size_t> failed_at;      // guarded by mutex
  std::optional<ImportEngineError> failure;  // guarded by mutex
  auto record = [&](std::size_t pos, ImportEngineError e) {
    sync::MutexLock lock(mutex);
    // Positions go out in order, so those below a failed one have already started and still
    // finish; if 7 fails before 5, 5 replaces it, and the answer does not depend on timing.
    if (!failed_at || pos < *failed_at) {
      failed_at = pos;
      failure = std::move(e);
    }
    stop = true;
  };
  auto worker = [&] {
    for (;;) {
      if (stop) return;
      const std::size_t pos = next++;
      if (pos >= count) return;
      // An exception that left a pool thread would end the whole process.
      try {
        if (auto e = work(pos)) record(pos, std::move(*e));
      } catch (const std::exception& x) {
        record(pos, import_failed_error(x.what()));
      } catch (...) {
        record(pos, import_failed_error("unknown failure"));
      }
    }
  };
  threads = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), count));
  if (threads <= 1) {
    worker();
    return failure;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  try {
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back(fs::faults::carry(worker));
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the ones that started do the work.
  }
  // The caller works too, so the positions are handled even if no thread could be started.
  worker();
  for (auto& t : pool) t.join();
  return failure;
}

}  // namespace ondri::import_engine::detail
