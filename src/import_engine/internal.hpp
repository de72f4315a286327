// What the import engine's files share among themselves: path helpers and
// the small worker pool that checks entries side by side. Not for other
// modules.
#pragma once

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

namespace ondri::import_engine::detail {

std::unexpected<ImportEngineError> fail(ImportEngineError e);

// The plain components of an entry path ('/' and '\' separate; prefixes,
// roots, "." and ".." are left out).
std::vector<std::string_view> plain_components(std::string_view path);
// The path as a map key: '\' read as '/', ASCII letters lower-cased.
std::string path_key(std::string_view path);
// The path as text, ill-formed UTF-8 replaced.
std::string path_text(const fs::Path& p);

// Bytes held at once by entries read whole on the workers; an entry larger
// than its share is streamed instead.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t total) : available_(total), total_(total) {}
  std::uint64_t total() const { return total_; }
  void acquire(std::uint64_t n);
  void release(std::uint64_t n);

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t available_;  // guarded by mutex_
  std::uint64_t total_;
};

// Runs `work(position)` for positions 0..count-1 on up to `threads` workers
// (the calling thread alone when one is enough). Positions are handed out in
// order; once a call fails, no later position is started, and the answer is
// the failure of the lowest position. A throwing call fails with its text.
std::optional<ImportEngineError> run_in_order(
    std::size_t count, unsigned threads,
    const std::function<std::optional<ImportEngineError>(std::size_t)>& work);

// Worker threads for checks over many entries: the machine's, at most 8.
unsigned worker_threads();

}  // namespace ondri::import_engine::detail
