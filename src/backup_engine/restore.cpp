// Restore: check the whole archive first (nothing changes when any entry,
// include or created path breaks the path rules), take a restore point of
// every file the restore will replace or delete, clear the include roots the
// archive holds entries for, write the entries (in parallel, one archive
// reader per thread) and delete the created paths of a restore point.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "backup_engine/archive.hpp"
#include "backup_engine/backup_engine.hpp"
#include "path_rules/components.hpp"
#include "support/text/text.hpp"

namespace ondri::backup_engine {

namespace {

constexpr std::uint64_t kManifestLimit = 16 << 20;
constexpr std::uint64_t kWholeEntryLimit = 4 << 20;

struct RestoreItem {
  std::uint64_t index = 0;
  RelPath path;
  bool is_dir = false;
  bool write = true;  // false when a later entry of the same path replaces it
};

std::string os_text(const std::error_code& ec, const fs::Path& p) {
  return fs::error_text(ec) + ": " + p.string();
}

// Windows finds WTF, Interface and WTF's Account whatever their case: an
// archive entry "wtf/account/..." lands in the installation's own
// "WTF/Account" folder. Looked up once per spelling.
struct TopFolders {
  const fs::Path& game;
  std::map<std::string, std::string> spelled;
  std::map<std::pair<std::string, std::string>, std::string> accounts;
  RelPath operator()(RelPath p) {
    if (p.empty()) return p;
    auto it = spelled.find(p[0]);
    if (it == spelled.end()) {
      auto found = fs::find_child(game, p[0], true);
      it = spelled.emplace(p[0], found ? found->filename().string() : p[0]).first;
    }
    p[0] = it->second;
    if (p.size() >= 2 && text::iequals(p[0], "WTF") && text::iequals(p[1], "Account")) {
      auto key = std::make_pair(p[0], p[1]);
      auto at = accounts.find(key);
      if (at == accounts.end()) {
        auto found = fs::find_child(game / p[0], p[1], true);
        at = accounts.emplace(key, found ? found->filename().string() : p[1]).first;
      }
      p[1] = at->second;
    }
    return p;
  }
};

// What would stop an entry from being read, found before anything changes:
// an archive from another tool may hold encrypted entries or other
// compression methods, and failing on them half-way would leave the
// installation half restored.
std::optional<std::string> unreadable_entry(const zip::EntryInfo& e) {
  if (e.is_directory()) return std::nullopt;
  constexpr std::uint16_t kStored = 0, kDeflated = 8;
  if (e.encrypted) return fmt::format("entry {} is encrypted", e.name);
  if (e.method != kStored && e.method != kDeflated)
    return fmt::format("entry {} uses an unsupported compression method", e.name);
  if (e.size > zip::ReaderLimits{}.max_entry_size)
    return fmt::format("entry {} is larger than allowed", e.name);
  return std::nullopt;
}

fs::Path native(const fs::Path& root, const RelPath& rel) {
  fs::Path p = root;
  for (const auto& c : rel) p /= c;
  return p;
}

bool starts_with_root(const RelPath& path, const RelPath& root) {
  if (path.size() < root.size()) return false;
  for (std::size_t i = 0; i < root.size(); ++i)
    if (!text::iequals(path[i], root[i])) return false;
  return true;
}

// Every regular file below a folder; links are neither followed nor saved
// (clearing a root removes a link, never what it leads to).
void collect_files(const fs::Path& dir, const RelPath& rel, std::vector<std::string>& out) {
  auto entries = fs::list_dir(dir, fs::Follow::no);
  if (!entries) return;
  for (const auto& e : *entries) {
    RelPath child = rel;
    child.push_back(e.name);
    if (e.status.type == fs::EntryType::directory)
      collect_files(e.path, child, out);
    else if (e.status.type == fs::EntryType::file)
      out.push_back(join_path(child));
  }
}

BackupResult<void> clear_root(const fs::Path& root) {
  auto st = fs::status(root, fs::Follow::no);
  if (!st) return std::unexpected(restore_failed(os_text(st.error(), root)));
  if (st->exists()) {
    if (st->is_directory()) {
      if (auto r = fs::remove_all(root); !r)
        return std::unexpected(restore_failed(os_text(r.error(), root)));
    } else if (auto r = fs::remove_file(root); !r) {
      return std::unexpected(restore_failed(os_text(r.error(), root)));
    }
  }
  if (auto r = fs::create_directories(root); !r)
    return std::unexpected(restore_failed(os_text(r.error(), root)));
  return {};
}

void prune_empty_parents(const fs::Path& game, RelPath rel) {
  while (rel.size() >= 2) {
    if (::rmdir(native(game, rel).c_str()) != 0) return;
    rel.pop_back();
  }
}

// What one writing thread keeps between entries.
struct WriterState {
  fs::Path last_parent;  // the folder made for the previous entry
  std::string buffer;
};

BackupResult<void> write_entry(zip::Reader& reader, std::uint64_t index, std::uint64_t size,
                               const fs::Path& target, WriterState& state) {
  // Entries come in archive order, so siblings share the folder just made.
  if (target.parent_path() != state.last_parent) {
    if (auto r = fs::create_directories(target.parent_path()); !r)
      return std::unexpected(restore_failed(os_text(r.error(), target.parent_path())));
    state.last_parent = target.parent_path();
  }
  auto out = fs::WriteFile::create(target, fs::WriteFile::Mode::truncate);
  if (!out) return std::unexpected(restore_failed(os_text(out.error(), target)));
  if (size <= kWholeEntryLimit) {
    if (auto r = reader.read_into(index, state.buffer, kWholeEntryLimit); !r)
      return std::unexpected(restore_failed(r.error().message));
    if (auto w = out->write(state.buffer); !w)
      return std::unexpected(restore_failed(os_text(w.error(), target)));
  } else {
    std::optional<std::error_code> write_error;
    auto n = reader.read_to(index, [&](std::string_view chunk) -> zip::Result<void> {
      if (auto w = out->write(chunk); !w) {
        write_error = w.error();
        return std::unexpected(zip::Error{zip::Error::Kind::io, "write failed", w.error()});
      }
      return {};
    });
    if (!n) {
      if (write_error) return std::unexpected(restore_failed(os_text(*write_error, target)));
      return std::unexpected(restore_failed(n.error().message));
    }
  }
  if (auto c = out->close(); !c) return std::unexpected(restore_failed(os_text(c.error(), target)));
  return {};
}

BackupResult<void> write_bytes(const fs::Path& target, std::string_view data, WriterState& state) {
  if (target.parent_path() != state.last_parent) {
    if (auto r = fs::create_directories(target.parent_path()); !r)
      return std::unexpected(restore_failed(os_text(r.error(), target.parent_path())));
    state.last_parent = target.parent_path();
  }
  auto out = fs::WriteFile::create(target, fs::WriteFile::Mode::truncate);
  if (!out) return std::unexpected(restore_failed(os_text(out.error(), target)));
  if (auto w = out->write(data); !w)
    return std::unexpected(restore_failed(os_text(w.error(), target)));
  if (auto c = out->close(); !c) return std::unexpected(restore_failed(os_text(c.error(), target)));
  return {};
}

// Writes the file entries. This thread reads each entry's stored bytes in
// archive order (the archive library is not shared between threads); a few
// helpers inflate, check and write them. Entries too large to hold are
// streamed by this thread itself. Memory in flight is bounded; the first
// failure stops everything and is the answer.
BackupResult<void> write_files(zip::Reader& reader, const fs::Path& game,
                               const std::vector<const RestoreItem*>& files,
                               const std::vector<std::uint64_t>& sizes) {
  constexpr std::size_t kBudget = 96 << 20;
  struct Task {
    zip::EntryInfo info;
    std::string raw;
    fs::Path target;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Task> queue;     // guarded by mu
  std::size_t in_flight = 0;  // bytes held by queued and running tasks; guarded by mu
  bool done = false;          // guarded by mu
  std::optional<BackupEngineError> first_error;  // guarded by mu
  std::atomic<bool> failed{false};
  auto fail = [&](BackupEngineError e) {
    std::lock_guard lock(mu);
    if (!first_error) first_error = std::move(e);
    failed = true;
    cv.notify_all();
  };
  auto helper = [&] {
    WriterState state;
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return done || failed || !queue.empty(); });
      if (failed || (queue.empty() && done)) return;
      Task task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      const std::size_t charge = task.raw.size() + task.info.size;
      try {
        auto decoded = zip::decode_entry(task.info, task.raw, state.buffer);
        BackupResult<void> r =
            decoded ? write_bytes(task.target, state.buffer, state)
                    : BackupResult<void>(std::unexpected(restore_failed(decoded.error().message)));
        if (!r) fail(std::move(r.error()));
      } catch (const std::exception& e) {
        fail(restore_failed(e.what()));
      }
      lock.lock();
      in_flight -= charge;
      cv.notify_all();
    }
  };
  const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u) - 1;
  {
    std::vector<std::jthread> pool;
    if (files.size() > 1)
      for (unsigned t = 0; t < helpers; ++t) pool.emplace_back(helper);
    WriterState own;
    // The helpers must be told to end on every way out, or joining them waits for ever.
    try {
      for (std::size_t i = 0; i < files.size() && !failed; ++i) {
        const RestoreItem& item = *files[i];
        const fs::Path target = native(game, item.path);
        if (sizes[i] > kWholeEntryLimit || pool.empty()) {
          if (auto r = write_entry(reader, item.index, sizes[i], target, own); !r)
            fail(std::move(r.error()));
          continue;
        }
        Task task;
        task.target = target;
        auto info = reader.read_stored(item.index, task.raw, kWholeEntryLimit);
        if (!info) {
          fail(restore_failed(info.error().message));
          break;
        }
        task.info = std::move(*info);
        const std::size_t charge = task.raw.size() + task.info.size;
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return failed || in_flight == 0 || in_flight + charge <= kBudget; });
        if (failed) break;
        in_flight += charge;
        queue.push_back(std::move(task));
        cv.notify_one();
      }
    } catch (const std::exception& e) {
      fail(restore_failed(e.what()));
    }
    {
      std::lock_guard lock(mu);
      done = true;
    }
    cv.notify_all();
  }
  if (first_error) return std::unexpected(std::move(*first_error));
  return {};
}

}  // namespace

BackupResult<RestoreResult> restore_wow_backup(const std::string& game_path,
                                               const std::string& backup_path) {
  if (auto r = validate_game_path(game_path); !r) return std::unexpected(r.error());
  if (path_rules::path_text_has_nul(backup_path))
    return std::unexpected(archive_missing(backup_path));
  const fs::Path game(game_path);
  const fs::Path archive(backup_path);
  auto st = fs::status(archive, fs::Follow::yes);
  if (!st || !st->is_file()) return std::unexpected(archive_missing(backup_path));
  if (auto probe = fs::ReadFile::open(archive); !probe)
    return std::unexpected(restore_failed(os_text(probe.error(), archive)));
  auto reader = zip::Reader::open(archive);
  if (!reader) return std::unexpected(invalid_archive(reader.error().message));

  // First pass: nothing is changed until every name has been checked.
  std::vector<RestoreItem> items;
  std::vector<RelPath> roots;
  std::vector<RelPath> created;
  bool files_only = false;
  bool has_manifest = false;
  for (std::uint64_t i = 0; i < reader->size(); ++i) {
    auto e = reader->entry(i);
    if (!e) return std::unexpected(invalid_archive(e.error().message));
    if (e->name == kManifestName) {
      auto bytes = reader->read(i, kManifestLimit);
      if (!bytes) return std::unexpected(invalid_archive(bytes.error().message));
      auto m = read_backup_manifest(*bytes);
      if (!m) return std::unexpected(invalid_archive(m.error()));
      std::vector<RelPath> r2, c2;
      for (const auto& inc : m->includes) {
        auto p = restore_target_path(inc);
        if (!p) return std::unexpected(p.error());
        r2.push_back(std::move(*p));
      }
      for (const auto& c : m->createdPaths) {
        auto p = restore_target_path(c);
        if (!p) return std::unexpected(p.error());
        c2.push_back(std::move(*p));
      }
      roots = std::move(r2);
      created = std::move(c2);
      files_only = m->filesOnly;
      has_manifest = true;
      continue;
    }
    auto p = restorable_entry_path(e->name);
    if (!p) return std::unexpected(p.error());
    if (!*p) continue;
    if (auto unreadable = unreadable_entry(*e))
      return std::unexpected(invalid_archive(*unreadable));
    items.push_back(RestoreItem{i, std::move(**p), !e->name.empty() && e->name.back() == '/'});
  }
  if (!has_manifest) {
    roots = {{"Interface"}, {"WTF"}};
    files_only = false;
    created.clear();
  }
  if (items.empty() && !(files_only && !created.empty()))
    return std::unexpected(invalid_archive("Backup archive does not contain restorable files."));

  TopFolders on_disk{game, {}};
  for (auto& item : items) item.path = on_disk(std::move(item.path));
  for (auto& c : created) c = on_disk(std::move(c));
  std::vector<RelPath> disk_roots;
  for (const auto& r : roots) disk_roots.push_back(on_disk(r));

  // Only a root the archive holds entries for is cleared: clearing one it
  // has nothing for would only lose data.
  std::vector<RelPath> cleared;
  if (!files_only) {
    for (const auto& r : disk_roots) {
      const bool covered = std::any_of(items.begin(), items.end(), [&](const RestoreItem& it) {
        return starts_with_root(it.path, r);
      });
      if (covered) cleared.push_back(r);
    }
  }

  // The restore point holds every file this restore replaces or deletes.
  const std::string label = [&] {
    const std::string name = archive.filename().string();
    return !name.empty() && text::is_valid_utf8(name) ? name : std::string("a restore point");
  }();
  FilesBackupRequest point;
  point.reason = fmt::format("Before restoring {}", label);
  for (const auto& item : items) point.files.push_back(join_path(item.path));
  for (const auto& c : created) {
    point.files.push_back(join_path(c));
    // A created path that is a folder now is deleted with all it holds.
    auto cst = fs::status(native(game, c), fs::Follow::no);
    if (cst && cst->is_directory()) collect_files(native(game, c), c, point.files);
  }
  for (const auto& r : cleared) collect_files(native(game, r), r, point.files);
  {
    std::vector<std::string> existing;
    for (auto& f : point.files) {
      auto rel = restore_target_path(f);
      if (!rel) continue;
      auto fst = fs::status(native(game, *rel), fs::Follow::yes);
      if (fst && fst->is_file()) existing.push_back(std::move(f));
    }
    point.files = std::move(existing);
  }
  if (!point.files.empty()) {
    if (auto r = create_files_backup(game_path, point); !r) return std::unexpected(r.error());
  }

  for (const auto& r : cleared)
    if (auto c = clear_root(native(game, r)); !c) return std::unexpected(c.error());

  // A path given twice is written once, with its last entry.
  std::map<RelPath, RestoreItem*> last;
  std::uint64_t file_count = 0;
  for (auto& item : items) {
    if (item.is_dir) continue;
    ++file_count;
    auto [it, inserted] = last.try_emplace(item.path, &item);
    if (!inserted) {
      it->second->write = false;
      it->second = &item;
    }
  }
  std::vector<const RestoreItem*> files;
  std::vector<std::uint64_t> sizes;
  for (const auto& item : items) {
    if (item.is_dir) {
      const fs::Path dir = native(game, item.path);
      if (auto r = fs::create_directories(dir); !r)
        return std::unexpected(restore_failed(os_text(r.error(), dir)));
      continue;
    }
    if (!item.write) continue;
    auto e = reader->entry(item.index);
    if (!e) return std::unexpected(restore_failed(e.error().message));
    files.push_back(&item);
    sizes.push_back(e->size);
  }
  if (auto w = write_files(*reader, game, files, sizes); !w) return std::unexpected(w.error());

  std::uint64_t removed = 0;
  for (const auto& c : created) {
    const fs::Path target = native(game, c);
    auto cst = fs::status(target, fs::Follow::no);
    if (!cst || !cst->exists()) continue;
    if (cst->is_directory()) {
      if (auto r = fs::remove_all(target); !r)
        return std::unexpected(restore_failed(os_text(r.error(), target)));
    } else if (auto r = fs::remove_file(target); !r) {
      return std::unexpected(restore_failed(os_text(r.error(), target)));
    }
    prune_empty_parents(game, RelPath(c.begin(), c.end() - 1));
    ++removed;
  }

  auto now = unix_now_seconds();
  if (!now) return std::unexpected(now.error());
  RestoreResult result;
  result.backupPath = backup_path;
  result.restoredAtUnix = std::to_string(*now);
  for (const auto& r : roots) result.restoredPaths.push_back(join_path(r));
  result.restoredFileCount = file_count;
  result.removedFileCount = removed;
  return result;
}

}  // namespace ondri::backup_engine
