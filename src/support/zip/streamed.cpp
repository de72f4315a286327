// Files too large to hold whole: read in blocks on the writing thread, each
// block deflated apart on a helper thread and made a piece of one Deflate
// stream, the pieces written in order. At most two blocks per helper are in
// flight, and their memory is reused.
#include <deque>
#include <thread>
#include <vector>

#include "support/fs/fs.hpp"
#include "support/sync/sync.hpp"
#include "support/zip/detail.hpp"

namespace ondri::zip::detail {

namespace {

bool is_cancelled(const WriteHooks& h) {
  return h.cancel && h.cancel->load(std::memory_order_relaxed);
}

// The final block the stream ends with, once every piece is written: fixed
// Huffman codes and nothing but the end-of-block code.
constexpr std::string_view kFinalEmptyBlock("\x03\x00", 2);

// A block deflated as a piece the next one can follow.
std::string piece_of(std::string_view data, int level) {
  thread_local Buffer out;
  const std::size_t bound = deflate_bound(data.size(), level);
  out.reserve(bound);
  const std::size_t n = deflate_into(data, out.data(), bound, level);
  if (auto open = open_deflate_end(std::string_view(out.data(), n))) return std::move(*open);
  // Not expected of libdeflate's streams; stored blocks are always valid.
  return stored_blocks(data);
}

struct Block {
  Buffer data;
  std::size_t size = 0;
  std::optional<Result<std::string>> piece;  // once deflated
};

class BlockStream {
 public:
  BlockStream(const Source& src, const WriteHooks& hooks, int level, unsigned helpers)
      : src_(src),
        hooks_(hooks),
        level_(level),
        helpers_(std::max(helpers, 1u)),
        block_(std::max<std::size_t>(hooks.stream_block, 4 << 10)),
        chunk_(std::max<std::size_t>(std::min(hooks.read_chunk, block_), 1)) {}

  Result<std::uint64_t> run(Writer& writer, fs::ReadFile& file) {
    std::vector<std::jthread> pool;
    Result<std::uint64_t> outcome = 0;
    try {
      for (unsigned t = 0; t < helpers_; ++t)
        pool.emplace_back(fs::faults::carry([this] { help(); }));
      outcome = read_and_write(writer, file);
    } catch (const std::exception& e) {
      outcome = std::unexpected(format_error(e.what()));
    }
    {
      sync::MutexLock lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    return outcome;
  }

 private:
  Result<std::uint64_t> read_and_write(Writer& writer, fs::ReadFile& file) {
    std::uint32_t crc = 0;
    std::uint64_t total = 0;
    for (;;) {
      Block b;
      b.data = spare_block();
      auto n = read_block(file, total, b.data);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      b.size = *n;
      crc = crc32(std::string_view(b.data.data(), b.size), crc);
      total += b.size;
      {
        sync::MutexLock lock(mu_);
        blocks_.push_back(std::move(b));
      }
      cv_.notify_all();
      if (auto r = drain(writer, false); !r) return std::unexpected(r.error());
    }
    if (auto r = drain(writer, true); !r) return std::unexpected(r.error());
    if (auto r = writer.write_deflated(kFinalEmptyBlock); !r) return std::unexpected(r.error());
    if (auto r = writer.end_deflated(crc, total); !r) return std::unexpected(r.error());
    return total;
  }

  // Reads the block at `at`; 0 bytes at the end of the file.
  Result<std::size_t> read_block(fs::ReadFile& file, std::uint64_t at, Buffer& into) {
    std::size_t have = 0;
    while (have < block_) {
      if (is_cancelled(hooks_)) return std::unexpected(cancelled_error());
      const std::size_t want = std::min(chunk_, block_ - have);
      auto n = file.read_at(std::span<char>(into.data() + have, want), at + have);
      if (!n) return std::unexpected(io_error(n.error(), src_.path));
      have += *n;
      if (*n > 0 && hooks_.on_read) hooks_.on_read(*n);
      if (*n < want) break;
    }
    return have;
  }

  Buffer spare_block() {
    sync::MutexLock lock(mu_);
    if (spare_.empty()) return Buffer(block_);
    Buffer b = std::move(spare_.back());
    spare_.pop_back();
    return b;
  }

  // Writes the deflated blocks at the front; waits for the front one while
  // the helpers have as much as they may, or with `all` until none is left.
  Result<void> drain(Writer& writer, bool all) {
    for (;;) {
      std::string piece;
      {
        sync::MutexLock lock(mu_);
        if (blocks_.empty()) return {};
        if (!blocks_.front().piece) {
          if (!all && blocks_.size() < 2 * std::size_t(helpers_)) return {};
          lock.wait(cv_, [&]() ONDRI_REQUIRES(mu_) { return blocks_.front().piece.has_value(); });
        }
        Block& front = blocks_.front();
        auto r = std::move(*front.piece);
        spare_.push_back(std::move(front.data));
        blocks_.pop_front();
        ++base_;
        if (!r) return std::unexpected(r.error());
        piece = std::move(*r);
      }
      if (auto w = writer.write_deflated(piece); !w) return w;
    }
  }

  void help() {
    sync::MutexLock lock(mu_);
    for (;;) {
      lock.wait(cv_, [&]() ONDRI_REQUIRES(mu_) { return stop_ || next_ < base_ + blocks_.size(); });
      if (stop_) return;
      // Blocks leave the front only once deflated, so this one stays put.
      Block& b = blocks_[next_ - base_];
      ++next_;
      lock.unlock();
      Result<std::string> piece = std::unexpected(format_error("out of memory while deflating"));
      try {
        piece = piece_of(std::string_view(b.data.data(), b.size), level_);
      } catch (const std::exception&) {
      }
      lock.lock();
      b.piece = std::move(piece);
      cv_.notify_all();
    }
  }

  const Source& src_;
  const WriteHooks& hooks_;
  const int level_;
  const unsigned helpers_;
  const std::size_t block_;
  const std::size_t chunk_;

  sync::Mutex mu_;
  sync::CondVar cv_;
  std::deque<Block> blocks_ ONDRI_GUARDED_BY(mu_);  // in file order, from block `base_` on
  std::size_t next_ ONDRI_GUARDED_BY(mu_) = 0;      // the first block no helper took
  std::size_t base_ ONDRI_GUARDED_BY(mu_) = 0;      // blocks written and gone
  std::vector<Buffer> spare_ ONDRI_GUARDED_BY(mu_);
  bool stop_ ONDRI_GUARDED_BY(mu_) = false;
};

}  // namespace

Result<std::uint64_t> stream_file(Writer& writer, const Source& src, fs::ReadFile file,
                                  const WriteHooks& hooks, unsigned helpers) {
  auto size = file.size();
  if (!size) return std::unexpected(io_error(size.error(), src.path));
  if (auto r = writer.begin_deflated(src.name, *size); !r) return std::unexpected(r.error());
  return BlockStream(src, hooks, writer.options().level, helpers).run(writer, file);
}

}  // namespace ondri::zip::detail
