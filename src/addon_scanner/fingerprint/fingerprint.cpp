#include "addon_scanner/fingerprint/fingerprint.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "support/hash/hash.hpp"
#include "support/log/log.hpp"
#include "support/text/text.hpp"

namespace ondri::addon_scanner {
namespace {

const std::shared_ptr<spdlog::logger>& fingerprint_logger() {
  static const auto l = log::module("addon_scanner::fingerprint");
  return l;
}

std::string fingerprint_path_text(const fs::Path& p) { return text::lossy_utf8(p.native()); }

AddonScanError fingerprint_error(AddonScanErrorCode code, std::string message) {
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

// Runs listing and reading tasks on helper threads and on the threads that
// wait for them. Tasks belong to groups (one AddOn folder each); a task may
// add more tasks to its group, and tasks of the group with the lowest order
// run first, so the folder reported next is finished first while the
// helpers already read ahead. The helpers start with the pool's first task
// and end with the pool; tasks still queued then are dropped unrun.
class TaskPool {
 public:
  using Task = std::function<void()>;
  struct Group {
    std::size_t order = 0;
    std::size_t pending = 0;  // queued or running; guarded by the pool's mutex
  };

  TaskPool() : helpers_(std::clamp(std::thread::hardware_concurrency(), 1u, 16u) - 1) {}
  ~TaskPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
  }
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Tasks must not throw.
  void add(Group& group, Task task) {
    {
      std::lock_guard lock(mutex_);
      if (threads_.empty())
        for (unsigned i = 0; i < helpers_; ++i) threads_.emplace_back([this] { helper(); });
      queue_[group.order].push_back({std::move(task), &group});
      ++group.pending;
    }
    work_.notify_one();
  }

  // Runs queued tasks until every task of `group` has returned.
  void wait(Group& group) {
    std::unique_lock lock(mutex_);
    while (group.pending > 0) {
      if (!queue_.empty()) {
        run_one(lock);
      } else {
        done_.wait(lock, [&] { return group.pending == 0 || !queue_.empty(); });
      }
    }
  }

 private:
  struct Queued {
    Task task;
    Group* group;
  };

  // Takes the next task with the lock held, runs it without, and counts it
  // done with the lock held again.
  void run_one(std::unique_lock<std::mutex>& lock) {
    auto first = queue_.begin();
    Queued q = std::move(first->second.front());
    first->second.pop_front();
    if (first->second.empty()) queue_.erase(first);
    lock.unlock();
    q.task();
    q.task = nullptr;
    lock.lock();
    if (--q.group->pending == 0) done_.notify_all();
  }

  void helper() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      run_one(lock);
      // A waiter may be sleeping for a task that a helper just added.
      if (!queue_.empty()) done_.notify_all();
    }
  }

  const unsigned helpers_;
  std::vector<std::thread> threads_;  // started under mutex_
  std::mutex mutex_;
  std::condition_variable work_;  // a task was added, or the pool ends
  std::condition_variable done_;  // a group is done, or tasks wait
  // Guarded by mutex_:
  std::map<std::size_t, std::deque<Queued>> queue_;
  bool stopping_ = false;
};

// One folder of an AddOn as its walk found it: the fingerprinted files and
// subfolders in listing order, each listed and read as its own task. The
// first failure in walk order is the one reported, as a walk one entry after
// the other would have reported it.
struct WalkNode {
  struct Child {
    enum class Kind : std::uint8_t { file, folder, unreadable } kind;
    std::size_t index = 0;  // into the files, or the nodes
  };
  fs::Path path;
  std::vector<Child> children;
  std::optional<std::string> failure;  // the folder could not be listed
};

struct FileSlot {
  fs::Path path;
  std::uint32_t hash = 0;
  std::optional<std::string> failure;
};

struct FolderWalk {
  std::mutex mutex;
  // Guarded by mutex while tasks run; deques keep addresses stable.
  std::deque<WalkNode> nodes;
  std::deque<FileSlot> files;
};

void read_file_task(FileSlot& slot) {
  try {
    auto h = fingerprint_file(slot.path);
    if (h) {
      slot.hash = *h;
    } else {
      slot.failure = fmt::format("Could not read {}: {}", fingerprint_path_text(slot.path),
                                 fs::error_text(h.error()));
    }
  } catch (const std::exception& e) {
    slot.failure = fmt::format("Could not read {}: {}", fingerprint_path_text(slot.path), e.what());
  }
}

void list_folder_task(WalkNode& node, FolderWalk& walk, TaskPool& pool, TaskPool::Group& group) {
  try {
    auto listing = fs::list_dir(node.path, fs::Follow::no);
    if (!listing) {
      node.failure = fmt::format("Could not read {}: {}", fingerprint_path_text(node.path),
                                 fs::error_text(listing.error()));
      return;
    }
    std::vector<TaskPool::Task> tasks;
    {
      std::lock_guard lock(walk.mutex);
      for (auto& e : *listing) {
        using Kind = WalkNode::Child::Kind;
        if (e.status.type == fs::EntryType::missing) {
          // Gone between the listing and its inspection.
          node.children.push_back({Kind::unreadable, 0});
          break;
        }
        // Links and junctions are skipped, whatever they point to.
        if (e.status.is_link) continue;
        if (e.status.is_directory()) {
          node.children.push_back({Kind::folder, walk.nodes.size()});
          WalkNode& child = walk.nodes.emplace_back();
          child.path = std::move(e.path);
          tasks.push_back(
              [&child, &walk, &pool, &group] { list_folder_task(child, walk, pool, group); });
        } else if (e.status.is_file() && is_fingerprinted_name(e.name)) {
          node.children.push_back({Kind::file, walk.files.size()});
          FileSlot& slot = walk.files.emplace_back();
          slot.path = std::move(e.path);
          tasks.push_back([&slot] { read_file_task(slot); });
        }
      }
    }
    for (auto& t : tasks) pool.add(group, std::move(t));
  } catch (const std::exception& e) {
    node.failure = fmt::format("Could not read {}: {}", fingerprint_path_text(node.path), e.what());
  }
}

// The first failure below `node` in walk order, or nothing.
std::optional<std::string> first_failure(const WalkNode& node, const FolderWalk& walk) {
  if (node.failure) return node.failure;
  for (const auto& c : node.children) {
    switch (c.kind) {
      case WalkNode::Child::Kind::unreadable:
        return fmt::format(
            "Could not read an entry in {}: {}", fingerprint_path_text(node.path),
            fs::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
      case WalkNode::Child::Kind::file:
        if (walk.files[c.index].failure) return walk.files[c.index].failure;
        break;
      case WalkNode::Child::Kind::folder:
        if (auto f = first_failure(walk.nodes[c.index], walk)) return f;
        break;
    }
  }
  return std::nullopt;
}

// One AddOn folder being read: its walk and its tasks.
struct FolderRun {
  FolderWalk walk;
  TaskPool::Group group;
};

void start_folder(FolderRun& run, const fs::Path& folder, std::size_t order, TaskPool& pool) {
  run.group.order = order;
  WalkNode& root = run.walk.nodes.emplace_back();
  root.path = folder;
  pool.add(run.group, [&run, &root, &pool] { list_folder_task(root, run.walk, pool, run.group); });
}

Result<void, AddonScanError> finish_folder(FolderRun& run, std::vector<std::uint32_t>& hashes,
                                           TaskPool& pool) {
  pool.wait(run.group);
  if (auto failure = first_failure(run.walk.nodes.front(), run.walk))
    return std::unexpected(addon_scan_failed_error(*failure));
  hashes.reserve(hashes.size() + run.walk.files.size());
  for (const auto& f : run.walk.files) hashes.push_back(f.hash);
  return {};
}

// How many folders after the one being reported are read ahead: enough to
// keep every core busy while a folder's last files finish, few enough that a
// cancel wastes little.
constexpr std::size_t kFoldersAhead = 3;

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
  FolderRun run;
  TaskPool pool;
  start_folder(run, folder, 0, pool);
  return finish_folder(run, hashes, pool);
}

Result<std::vector<AddonFingerprint>, AddonScanError> fingerprint_wow_addons(
    const path_rules::InstallationPath& installation,
    const std::vector<std::string>& directory_names, CancelFlag cancel,
    FingerprintProgressCallback progress) {
  const fs::Path dir = addons_dir(installation.path());
  const auto st = fs::status(dir, fs::Follow::yes);
  if (!st) return std::unexpected(addon_scan_failed_error(fs::error_text(st.error())));
  if (!st->is_directory()) {
    return std::unexpected(
        fingerprint_error(AddonScanErrorCode::addonsDirectoryMissing,
                          "Missing AddOns directory at " + fingerprint_path_text(dir)));
  }
  if (directory_names.empty()) return std::vector<AddonFingerprint>{};

  std::set<std::string, std::less<>> wanted;
  for (const auto& name : directory_names) wanted.insert(text::unicode_lower(name));

  auto listing = fs::list_dir(dir, fs::Follow::no);
  if (!listing) {
    return std::unexpected(addon_scan_failed_error(
        fmt::format("Could not enumerate AddOns directory {}: {}", fingerprint_path_text(dir),
                    fs::error_text(listing.error()))));
  }

  struct Requested {
    std::string name;
    fs::Path path;
  };
  std::vector<Requested> requested;
  for (const auto& e : *listing) {
    if (e.status.type == fs::EntryType::missing) {
      fingerprint_logger()->warn(
          "Could not read AddOns entry in {}: {}", fingerprint_path_text(dir),
          fs::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
      continue;
    }
    if (e.status.is_link || !e.status.is_directory()) continue;
    std::string name = text::lossy_utf8(e.name);
    if (!wanted.contains(text::unicode_lower(name))) continue;
    requested.push_back({std::move(name), e.path});
  }

  // Folders are reported one after the other in listing order: the cancel
  // flag is read and the progress sent before each. Reading runs a few
  // folders ahead; what was read ahead of a cancel is dropped.
  std::vector<std::unique_ptr<FolderRun>> runs(requested.size());
  TaskPool pool;  // ends before the runs its tasks use
  std::vector<AddonFingerprint> out;
  std::size_t started = 0;
  for (std::size_t i = 0; i < requested.size(); ++i) {
    if (cancel && cancel->load()) break;
    for (; started < requested.size() && started <= i + kFoldersAhead; ++started) {
      runs[started] = std::make_unique<FolderRun>();
      start_folder(*runs[started], requested[started].path, started, pool);
    }
    const std::string& name = requested[i].name;
    if (progress) progress(FingerprintProgress{out.size(), wanted.size(), name});
    std::vector<std::uint32_t> hashes;
    auto r = finish_folder(*runs[i], hashes, pool);
    runs[i].reset();
    if (!r) {
      fingerprint_logger()->warn("Could not fingerprint {}: {}", name, r.error().message);
      continue;
    }
    if (auto print = addon_folder_fingerprint(std::move(hashes)))
      out.push_back(AddonFingerprint{name, *print});
  }
  for (auto& run : runs)
    if (run) pool.wait(run->group);
  std::stable_sort(out.begin(), out.end(),
                   [](const AddonFingerprint& a, const AddonFingerprint& b) {
                     return a.directoryName < b.directoryName;
                   });
  return out;
}

}  // namespace ondri::addon_scanner
