// Every entry the restore writes, extracted into a staging folder inside the
// installation folder (so on its file system, and moved into place by
// rename) and verified on the way: the real size must be the declared one
// and the CRC must match. A damaged entry, a full disk or any other failure
// here removes the staging folder and leaves the installation as it was.
//
// This thread reads each entry's stored bytes in archive order (the archive
// library is not shared between threads); a few helpers inflate, check and
// write them. Entries too large to hold are streamed by this thread itself.
// Memory in flight is bounded; the first failure stops everything.
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>

#include "backup_engine/restore.hpp"
#include "support/cleanup/cleanup.hpp"
#include "support/fs/fs.hpp"
#include "support/sync/sync.hpp"

namespace ondri::backup_engine::restore {

namespace {

constexpr std::uint64_t kWholeEntryLimit = 4 << 20;
constexpr std::size_t kBudget = 96 << 20;
constexpr std::string_view kStagingName = ".ondri-restore";
constexpr std::size_t kShards = 64;

// The file's write-back started on this thread: the rename over the
// player's file later has the file system write the new one back before the
// name is committed, and finding it under way already makes that rename
// cheap, so the one thread that renames does not do every file's block
// allocation itself.
void start_write_back(const fs::WriteFile& out) {
  (void)::sync_file_range(out.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Failures name `shown`, the file's place in the installation: the staging
// copy is the restore's own business.
BackupResult<void> write_bytes(const fs::Path& target, std::string_view data,
                               const fs::Path& shown) {
  auto out = fs::WriteFile::create(target, fs::WriteFile::Mode::exclusive);
  if (!out) return std::unexpected(restore_failed(os_text(out.error(), shown)));
  if (auto w = out->write(data); !w)
    return std::unexpected(restore_failed(os_text(w.error(), shown)));
  start_write_back(*out);
  if (auto c = out->close(); !c) return std::unexpected(restore_failed(os_text(c.error(), shown)));
  return {};
}

BackupResult<void> stream_entry(zip::Reader& reader, const Item& item, const fs::Path& target,
                                const fs::Path& shown) {
  auto out = fs::WriteFile::create(target, fs::WriteFile::Mode::exclusive);
  if (!out) return std::unexpected(restore_failed(os_text(out.error(), shown)));
  std::optional<std::error_code> write_error;
  auto n = reader.read_to(item.index, [&](std::string_view chunk) -> zip::Result<void> {
    if (auto w = out->write(chunk); !w) {
      write_error = w.error();
      return std::unexpected(zip::Error{zip::Error::Kind::io, "write failed", w.error()});
    }
    return {};
  });
  if (!n) {
    if (write_error) return std::unexpected(restore_failed(os_text(*write_error, shown)));
    return std::unexpected(restore_failed(n.error().message));
  }
  start_write_back(*out);
  if (auto c = out->close(); !c) return std::unexpected(restore_failed(os_text(c.error(), shown)));
  return {};
}

BackupResult<void> extract(zip::Reader& reader, const std::vector<const Item*>& items,
                           const std::vector<fs::Path>& targets, const std::vector<fs::Path>& shown,
                           const std::atomic<bool>* stop) {
  struct Task {
    zip::EntryInfo info;
    std::string raw;
    const fs::Path* target = nullptr;
    const fs::Path* shown = nullptr;
  };
  struct Shared {
    sync::Mutex mu;
    sync::CondVar cv;
    std::deque<Task> queue ONDRI_GUARDED_BY(mu);
    std::size_t in_flight ONDRI_GUARDED_BY(mu) = 0;  // bytes held by queued and running tasks
    bool done ONDRI_GUARDED_BY(mu) = false;
    std::optional<BackupEngineError> first_error ONDRI_GUARDED_BY(mu);
  } shared;
  std::atomic<bool> failed{false};
  auto fail = [&](BackupEngineError e) {
    sync::MutexLock lock(shared.mu);
    if (!shared.first_error) shared.first_error = std::move(e);
    failed = true;
    shared.cv.notify_all();
  };
  auto helper = [&] {
    std::string buffer;
    sync::MutexLock lock(shared.mu);
    for (;;) {
      lock.wait(shared.cv, [&]() ONDRI_REQUIRES(shared.mu) {
        return shared.done || failed || !shared.queue.empty();
      });
      if (failed || (shared.queue.empty() && shared.done)) return;
      Task task = std::move(shared.queue.front());
      shared.queue.pop_front();
      lock.unlock();
      const std::size_t charge = task.raw.size() + task.info.size;
      try {
        auto decoded = zip::decode_entry(task.info, task.raw, buffer);
        BackupResult<void> r =
            decoded ? write_bytes(*task.target, buffer, *task.shown)
                    : BackupResult<void>(std::unexpected(restore_failed(decoded.error().message)));
        if (!r) fail(std::move(r.error()));
      } catch (const std::exception& e) {
        fail(restore_failed(e.what()));
      }
      lock.lock();
      shared.in_flight -= charge;
      shared.cv.notify_all();
    }
  };
  const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u) - 1;
  {
    std::vector<std::jthread> pool;
    if (items.size() > 1)
      for (unsigned t = 0; t < helpers; ++t) pool.emplace_back(fs::faults::carry(helper));
    std::string own;
    // The helpers must be told to end on every way out, or joining them waits for ever.
    try {
      for (std::size_t i = 0; i < items.size() && !failed; ++i) {
        if (stop != nullptr && stop->load()) {
          fail(restore_failed("the restore stopped"));
          break;
        }
        const Item& item = *items[i];
        if (item.size > kWholeEntryLimit || pool.empty()) {
          if (auto r = item.size > kWholeEntryLimit
                           ? stream_entry(reader, item, targets[i], shown[i])
                           : [&]() -> BackupResult<void> {
                if (auto d = reader.read_into(item.index, own, kWholeEntryLimit); !d)
                  return std::unexpected(restore_failed(d.error().message));
                return write_bytes(targets[i], own, shown[i]);
              }();
              !r)
            fail(std::move(r.error()));
          continue;
        }
        Task task;
        task.target = &targets[i];
        task.shown = &shown[i];
        auto info = reader.read_stored(item.index, task.raw, kWholeEntryLimit);
        if (!info) {
          fail(restore_failed(info.error().message));
          break;
        }
        task.info = std::move(*info);
        const std::size_t charge = task.raw.size() + task.info.size;
        sync::MutexLock lock(shared.mu);
        lock.wait(shared.cv, [&]() ONDRI_REQUIRES(shared.mu) {
          return failed || shared.in_flight == 0 || shared.in_flight + charge <= kBudget;
        });
        if (failed) break;
        shared.in_flight += charge;
        shared.queue.push_back(std::move(task));
        shared.cv.notify_one();
      }
    } catch (const std::exception& e) {
      fail(restore_failed(e.what()));
    }
    {
      sync::MutexLock lock(shared.mu);
      shared.done = true;
    }
    shared.cv.notify_all();
  }
  sync::MutexLock lock(shared.mu);  // the helpers have ended; the analysis cannot tell
  if (shared.first_error) return std::unexpected(std::move(*shared.first_error));
  return {};
}

}  // namespace

void remove_stale_staging(const fs::Path& game) { (void)fs::remove_stale_partials(game, false); }

BackupResult<Staged> stage_writes(zip::Reader& reader, const fs::Path& game, const Plan& plan,
                                  const std::atomic<bool>* stop) {
  Staged staged;
  if (plan.writes.empty() && plan.new_folders.empty()) return staged;
  staged.folder = fs::partial_sibling(game / std::string(kStagingName));
  if (auto r = fs::create_directories(staged.folder); !r)
    return std::unexpected(
        restore_failed(fmt::format("{}; nothing was changed", os_text(r.error(), game))));
  Cleanup remove_staging([&] { (void)fs::remove_all(staged.folder); });
  auto make = [&](const fs::Path& dir, const fs::Path& shown) -> BackupResult<void> {
    if (auto r = fs::create_directories(dir); !r)
      return std::unexpected(
          restore_failed(fmt::format("{}; nothing was changed", os_text(r.error(), shown))));
    return {};
  };
  const fs::Path tree = staged.folder / "tree";
  for (const auto& f : plan.staged_folders)
    if (auto r = make(native(tree, f), native(game, f)); !r) return std::unexpected(r.error());
  for (const auto& f : plan.new_folders) staged.new_folders.push_back(native(tree, f));
  // Single files made at the same moment go into different sub-folders: the
  // threads creating them would otherwise all wait for one folder's lock.
  const std::size_t singles = static_cast<std::size_t>(
      std::count(plan.in_new_folder.begin(), plan.in_new_folder.end(), false));
  const std::size_t shards = std::clamp<std::size_t>(singles, 1, kShards);
  if (singles > 0)
    for (std::size_t s = 0; s < shards; ++s)
      if (auto r = make(staged.folder / std::to_string(s), game); !r)
        return std::unexpected(r.error());
  staged.files.reserve(plan.writes.size());
  for (std::size_t i = 0; i < plan.writes.size(); ++i)
    staged.files.push_back(plan.in_new_folder[i]
                               ? native(tree, plan.writes[i]->path)
                               : staged.folder / std::to_string(i % shards) / std::to_string(i));
  std::vector<fs::Path> shown;
  shown.reserve(plan.writes.size());
  for (const Item* w : plan.writes) shown.push_back(native(game, w->path));
  BackupResult<void> r = std::unexpected(restore_failed("staging failed"));
  try {
    r = extract(reader, plan.writes, staged.files, shown, stop);
  } catch (const std::exception& e) {
    r = std::unexpected(restore_failed(e.what()));
  }
  if (!r) {
    std::string text = r.error().message;
    if (!text.ends_with("nothing was changed")) text += "; nothing was changed";
    return std::unexpected(BackupEngineError{r.error().code, std::move(text)});
  }
  remove_staging.cancel();
  phase_done("staged");
  return staged;
}

}  // namespace ondri::backup_engine::restore
