#include "addon_scanner/fingerprint/fingerprint.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "path_rules/components.hpp"
#include "support/hash/hash.hpp"
#include "support/log/log.hpp"
#include "support/text/text.hpp"

namespace ondri::addon_scanner {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto l = log::module("addon_scanner::fingerprint");
  return l;
}

std::string path_text(const fs::Path& p) { return text::lossy_utf8(p.native()); }

AddonScanError error(AddonScanErrorCode code, std::string message) {
  return AddonScanError{code, std::move(message)};
}

constexpr std::array<bool, 256> kDropped = [] {
  std::array<bool, 256> t{};
  t['\t'] = t['\n'] = t['\r'] = t[' '] = true;
  return t;
}();

// Moves the kept bytes to the front; returns how many there are. Branch-free,
// so that text with a blank every few bytes costs no mispredictions.
std::size_t strip_in_place(char* p, std::size_t n) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    p[kept] = c;
    kept += !kDropped[static_cast<unsigned char>(c)];
  }
  return kept;
}

// The extension is the text after the last '.'; a name whose only '.' is its
// first character (".lua") has none.
bool is_fingerprinted_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  return text::iequals(ext, "lua") || text::iequals(ext, "xml") || text::iequals(ext, "toc");
}

// One reading thread's buffer: grows to the largest file it has read and is
// never zero-filled.
struct ReadBuffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  char* ensure(std::size_t n) {
    if (n > capacity) {
      std::size_t grown = std::max<std::size_t>({n, capacity * 2, 1 << 16});
      auto fresh = std::make_unique_for_overwrite<char[]>(grown);
      data = std::move(fresh);
      capacity = grown;
    }
    return data.get();
  }
};

// Reads one file whole and fingerprints it.
fs::Result<std::uint32_t> fingerprint_file(const fs::Path& p) {
  thread_local ReadBuffer buffer;
  auto f = fs::ReadFile::open(p);
  if (!f) return std::unexpected(f.error());
  auto size = f->size();
  if (!size) return std::unexpected(size.error());
  // One byte more than the measured size shows, without another read call,
  // whether the file has grown since.
  std::size_t want = static_cast<std::size_t>(*size) + 1;
  std::size_t have = 0;
  for (;;) {
    char* data = buffer.ensure(want);
    auto n = f->read_full(std::span<char>(data + have, want - have));
    if (!n) return std::unexpected(n.error());
    have += *n;
    if (have < want) break;
    // Keep what was read so far when the buffer grows.
    ReadBuffer bigger;
    bigger.ensure(want * 2);
    std::copy_n(data, have, bigger.data.get());
    buffer = std::move(bigger);
    want *= 2;
  }
  char* data = buffer.data.get();
  const std::size_t kept = strip_in_place(data, have);
  return hash::murmurhash2(std::string_view(data, kept), 1);
}

// Runs a batch of file reads on helper threads and the calling thread. The
// helpers start with the first batch of more than one file and end with the
// pool.
class ReadPool {
 public:
  ReadPool() : helpers_(std::clamp(std::thread::hardware_concurrency(), 1u, 16u) - 1) {}
  ~ReadPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
  }
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  // Calls fn(i) once for every i below n; returns when all calls have
  // returned. fn must not throw.
  void run(std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (n <= 1 || helpers_ == 0) {
      for (std::size_t i = 0; i < n; ++i) fn(i);
      return;
    }
    if (threads_.empty()) {
      threads_.reserve(helpers_);
      for (unsigned i = 0; i < helpers_; ++i) threads_.emplace_back([this] { helper(); });
    }
    {
      std::lock_guard lock(mutex_);
      job_ = &fn;
      job_size_ = n;
      next_.store(0, std::memory_order_relaxed);
      ++generation_;
    }
    work_.notify_all();
    drain(fn, n);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return active_ == 0; });
    // A helper that wakes only now finds no job and waits for the next one.
    job_ = nullptr;
  }

 private:
  void drain(const std::function<void(std::size_t)>& fn, std::size_t n) {
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      fn(i);
    }
  }

  void helper() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      if (job_ == nullptr) continue;
      const auto* fn = job_;
      const std::size_t n = job_size_;
      ++active_;
      lock.unlock();
      drain(*fn, n);
      lock.lock();
      if (--active_ == 0) done_.notify_all();
    }
  }

  const unsigned helpers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  // Guarded by mutex_:
  bool stopping_ = false;
  std::uint64_t generation_ = 0;
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t job_size_ = 0;
  std::size_t active_ = 0;
  // Shared by the threads of one batch.
  std::atomic<std::size_t> next_{0};
};

// The fingerprinted files of one AddOn folder in walk order, and the first
// failure of the walk with the number of files listed before it, so that a
// file that cannot be read before that point is the failure reported.
struct FolderWalk {
  std::vector<fs::Path> files;
  std::optional<std::string> failure;
  std::size_t failure_at = 0;
};

bool walk(const fs::Path& dir, FolderWalk& w) {
  auto listing = fs::list_dir(dir, fs::Follow::no);
  if (!listing) {
    w.failure =
        fmt::format("Could not read {}: {}", path_text(dir), fs::error_text(listing.error()));
    w.failure_at = w.files.size();
    return false;
  }
  for (auto& e : *listing) {
    if (e.status.type == fs::EntryType::missing) {
      // Gone between the listing and its inspection.
      w.failure =
          fmt::format("Could not read an entry in {}: {}", path_text(dir),
                      fs::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
      w.failure_at = w.files.size();
      return false;
    }
    // Links and junctions are skipped, whatever they point to.
    if (e.status.is_link) continue;
    if (e.status.is_directory()) {
      if (!walk(e.path, w)) return false;
    } else if (e.status.is_file() && is_fingerprinted_name(e.name)) {
      w.files.push_back(std::move(e.path));
    }
  }
  return true;
}

Result<void, AddonScanError> fingerprint_folder(const fs::Path& folder,
                                                std::vector<std::uint32_t>& hashes,
                                                ReadPool& pool) {
  FolderWalk w;
  walk(folder, w);
  const std::size_t n = w.files.size();
  struct Slot {
    std::uint32_t hash = 0;
    std::optional<std::string> error;
  };
  std::vector<Slot> slots(n);
  pool.run(n, [&](std::size_t i) {
    try {
      auto h = fingerprint_file(w.files[i]);
      if (h) {
        slots[i].hash = *h;
      } else {
        slots[i].error =
            fmt::format("Could not read {}: {}", path_text(w.files[i]), fs::error_text(h.error()));
      }
    } catch (const std::exception& e) {
      slots[i].error = fmt::format("Could not read {}: {}", path_text(w.files[i]), e.what());
    }
  });
  const std::size_t read_up_to = w.failure ? w.failure_at : n;
  for (std::size_t i = 0; i < read_up_to; ++i) {
    if (slots[i].error) return std::unexpected(addon_scan_failed_error(*slots[i].error));
  }
  if (w.failure) return std::unexpected(addon_scan_failed_error(*w.failure));
  hashes.reserve(hashes.size() + n);
  for (const auto& s : slots) hashes.push_back(s.hash);
  return {};
}

}  // namespace

std::uint32_t addon_file_fingerprint(std::string_view bytes) {
  std::string kept(bytes);
  kept.resize(strip_in_place(kept.data(), kept.size()));
  return hash::murmurhash2(kept, 1);
}

std::optional<std::uint32_t> addon_folder_fingerprint(std::vector<std::uint32_t> hashes) {
  if (hashes.empty()) return std::nullopt;
  std::sort(hashes.begin(), hashes.end());
  std::string joined;
  joined.reserve(hashes.size() * 10);
  for (auto h : hashes) fmt::format_to(std::back_inserter(joined), "{}", h);
  return hash::murmurhash2(joined, 1);
}

Result<void, AddonScanError> fingerprint_folder_files(const fs::Path& folder,
                                                      std::vector<std::uint32_t>& hashes) {
  ReadPool pool;
  return fingerprint_folder(folder, hashes, pool);
}

Result<std::vector<AddonFingerprint>, AddonScanError> fingerprint_wow_addons(
    const std::string& game_path, const std::vector<std::string>& directory_names,
    CancelFlag cancel, FingerprintProgressCallback progress) {
  if (auto valid = path_rules::validate_game_path(game_path); !valid)
    return std::unexpected(error(AddonScanErrorCode::invalidInstallationPath, valid.error()));
  const fs::Path dir = addons_dir(game_path);
  const auto st = fs::status(dir, fs::Follow::yes);
  if (!st) return std::unexpected(addon_scan_failed_error(fs::error_text(st.error())));
  if (!st->is_directory()) {
    return std::unexpected(error(AddonScanErrorCode::addonsDirectoryMissing,
                                 "Missing AddOns directory at " + path_text(dir)));
  }
  if (directory_names.empty()) return std::vector<AddonFingerprint>{};

  std::set<std::string, std::less<>> wanted;
  for (const auto& name : directory_names) wanted.insert(text::unicode_lower(name));

  auto listing = fs::list_dir(dir, fs::Follow::no);
  if (!listing) {
    return std::unexpected(
        addon_scan_failed_error(fmt::format("Could not enumerate AddOns directory {}: {}",
                                            path_text(dir), fs::error_text(listing.error()))));
  }

  ReadPool pool;
  std::vector<AddonFingerprint> out;
  for (const auto& e : *listing) {
    if (e.status.type == fs::EntryType::missing) {
      logger()->warn("Could not read AddOns entry in {}: {}", path_text(dir),
                     fs::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
      continue;
    }
    if (e.status.is_link || !e.status.is_directory()) continue;
    std::string name = text::lossy_utf8(e.name);
    if (!wanted.contains(text::unicode_lower(name))) continue;
    if (cancel && cancel->load()) break;
    if (progress) progress(FingerprintProgress{out.size(), wanted.size(), name});
    std::vector<std::uint32_t> hashes;
    if (auto r = fingerprint_folder(e.path, hashes, pool); !r) {
      logger()->warn("Could not fingerprint {}: {}", name, r.error().message);
      continue;
    }
    if (auto print = addon_folder_fingerprint(std::move(hashes)))
      out.push_back(AddonFingerprint{std::move(name), *print});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const AddonFingerprint& a, const AddonFingerprint& b) {
                     return a.directoryName < b.directoryName;
                   });
  return out;
}

}  // namespace ondri::addon_scanner
