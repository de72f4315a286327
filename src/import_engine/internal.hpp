// What the import engine's files share among themselves: path helpers and
// the small worker pool that checks entries side by side. Not for other
// modules.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import_engine/errors.hpp"
#include "support/fs/fs.hpp"
#include "support/sync/sync.hpp"
#include "support/zip/zip.hpp"

namespace ondri::import_engine::detail {

std::unexpected<ImportEngineError> fail(ImportEngineError e);

// The plain components of an entry path ('/' and '\' separate; prefixes,
// roots, "." and ".." are left out).
std::vector<std::string_view> plain_components(std::string_view path);
// The path as a map key: '\' read as '/', case folded as Windows compares
// names ("Ärger.txt" and "ärger.txt" are one file there).
std::string path_key(std::string_view path);
// The path as text, ill-formed UTF-8 replaced.
std::string path_text(const fs::Path& p);

// Marks a run's staging folder as in use for as long as it lives, so that
// the clean-up of interrupted runs leaves it alone.
class LiveStaging {
 public:
  explicit LiveStaging(fs::Path staging);
  ~LiveStaging();
  LiveStaging(const LiveStaging&) = delete;
  LiveStaging& operator=(const LiveStaging&) = delete;

 private:
  std::string key_;  // the staging folder's path
};
// Beside a staging folder: the list of folders its apply writes temporary
// siblings into, kept until the run ends, so that a later run can remove
// what a killed one left there.
fs::Path apply_journal_path(const fs::Path& staging);
ImportResultOr<void> write_apply_journal(const fs::Path& staging,
                                         const std::vector<fs::Path>& folders);

// Bytes held at once by entries read whole on the workers; an entry larger
// than its share is streamed instead.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t total) : available_(total), total_(total) {}
  std::uint64_t total() const { return total_; }
  void acquire(std::uint64_t n);
  void release(std::uint64_t n);

 private:
  sync::Mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t available_ ONDRI_GUARDED_BY(mutex_);
  std::uint64_t total_;
};

// Holds part of a budget for as long as it lives.
class BudgetHold {
 public:
  BudgetHold(MemoryBudget& budget, std::uint64_t n) : budget_(budget), n_(n) {
    budget_.acquire(n_);
  }
  ~BudgetHold() { budget_.release(n_); }
  BudgetHold(const BudgetHold&) = delete;
  BudgetHold& operator=(const BudgetHold&) = delete;

 private:
  MemoryBudget& budget_;
  std::uint64_t n_;
};

// Runs `work(position)` for positions 0..count-1 on up to `threads` workers
// (the calling thread alone when one is enough). Positions are handed out in
// order; once a call fails, no later position is started, and the answer is
// the failure of the lowest position. A throwing call fails with its text.
std::optional<ImportEngineError> run_in_order(
    std::size_t count, unsigned threads,
    const std::function<std::optional<ImportEngineError>(std::size_t)>& work);

// Gives the heap's free memory back to the system (glibc keeps what each
// thread freed for its next allocations), between phases that each hold
// much at once.
void return_free_memory();

// Worker threads for checks over many entries: the machine's, at most 8.
unsigned worker_threads();

// The threads for work over `entries` entries of `bytes` in all: one where
// both are small, the machine's otherwise. Each entry costs a few system
// calls whatever its size, so many small ones are worth every core too.
unsigned threads_for(std::uint64_t entries, std::uint64_t bytes);

// How an entry's content is taken: small ones into a buffer each thread
// reuses; middle ones whole into one of a few decode slots (libdeflate,
// several times faster than zlib); the rest streamed through zlib in small
// pieces. The slots bound the memory whatever the package holds: the
// allocator would keep every thread's largest buffer.
inline constexpr std::uint64_t kSmallEntryCost = 256 << 10;
inline std::uint64_t decode_cost(std::uint64_t size, std::uint64_t compressed) {
  return size > UINT64_MAX - compressed ? UINT64_MAX : size + compressed;
}

class DecodeSlots {
 public:
  static constexpr std::size_t kSlots = 3;
  static constexpr std::size_t kOutBytes = 16 << 20;
  static constexpr std::size_t kStoredBytes = 4 << 20;

  static bool fits(std::uint64_t size, std::uint64_t compressed) {
    return size <= kOutBytes && compressed <= kStoredBytes;
  }

  struct Slot {
    zip::LargeBuffer out{0};
    zip::LargeBuffer stored{0};
  };
  // A slot held until it goes; its memory is taken on first use and kept
  // for the slots' life.
  class Lease {
   public:
    Lease(DecodeSlots& owner, std::size_t index) : owner_(owner), index_(index) {}
    ~Lease() { owner_.give_back(index_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Slot& slot() { return owner_.slots_[index_]; }

   private:
    DecodeSlots& owner_;
    std::size_t index_;
  };
  Lease take();

 private:
  void give_back(std::size_t index);
  sync::Mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::size_t> free_ ONDRI_GUARDED_BY(mutex_){0, 1, 2};
  std::array<Slot, kSlots> slots_;
};

// The content of a middle-sized entry decoded into `slot`; a view of it.
zip::Result<std::string_view> decode_into_slot(const zip::Reader& reader,
                                               const zip::EntryInfo& info, DecodeSlots::Slot& slot);

}  // namespace ondri::import_engine::detail
