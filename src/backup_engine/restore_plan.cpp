// The archive held against the installation, reading only: which entries
// are already in place, which must be written, what stands in their way,
// what a replaced root holds beyond the archive, which links the restore
// would have to pass, and whether the installation's drive has room.
//
// An entry is in place when the installation holds a regular file of the
// same size whose content has the entry's CRC-32; it is neither written nor
// saved, so restoring an installation's own backup over it writes only what
// changed. Links are never followed into the restore's work, except a link
// to a folder inside the installation on the way to a path: a replaced root
// that is a link is removed as the link; a link inside a replaced root stays
// where it is (no restore point could bring it back) and nothing is written
// below it; a path that leads through a link to a folder outside the
// installation stops the restore before it changes anything.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "backup_engine/restore.hpp"
#include "support/fs/fs.hpp"
#include "support/text/text.hpp"

namespace ondri::backup_engine::restore {

namespace {

// Room left on the drive beyond what the restore writes: the file system's
// own folders and the files the game writes while the restore runs.
constexpr std::uint64_t kSpareBytes = 16 << 20;

enum class Kind : std::uint8_t {
  missing,
  folder,
  file,
  other,          // a device, pipe or socket
  inside_folder,  // a link to a folder inside the installation
  outside_folder,
  other_link,  // dangling, a loop, or a link to something that is no folder
};

struct Probe {
  Kind kind = Kind::missing;
  std::uint64_t size = 0;
};

bool is_below(const fs::Path& p, const fs::Path& base) {
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    if (bi->empty()) continue;
    if (pi == p.end() || *pi != *bi) return false;
  }
  return true;
}

class DiskView {
 public:
  explicit DiskView(const fs::Path& game) : game_(game) {
    real_game_ = fs::canonical(game).value_or(game);
  }

  BackupResult<Probe> probe(const RelPath& rel) {
    if (auto it = cache_.find(rel); it != cache_.end()) return it->second;
    const fs::Path p = native(game_, rel);
    auto st = fs::status(p, fs::Follow::no);
    if (!st) return std::unexpected(restore_failed(os_text(st.error(), p)));
    Probe probe;
    switch (st->type) {
      case fs::EntryType::missing:
        break;
      case fs::EntryType::directory:
        probe.kind = Kind::folder;
        break;
      case fs::EntryType::file:
        probe.kind = Kind::file;
        probe.size = st->size;
        break;
      case fs::EntryType::symlink: {
        probe.kind = Kind::other_link;
        const auto target = fs::canonical(p);
        auto tst =
            target ? fs::status(*target, fs::Follow::no) : fs::Result<fs::Status>(fs::Status{});
        if (target && tst && tst->is_directory())
          probe.kind = is_below(*target, real_game_) ? Kind::inside_folder : Kind::outside_folder;
        break;
      }
      case fs::EntryType::other:
        probe.kind = Kind::other;
        break;
    }
    cache_.emplace(rel, probe);
    return probe;
  }

  const fs::Path& game() const { return game_; }

 private:
  const fs::Path& game_;
  fs::Path real_game_;
  std::map<RelPath, Probe> cache_;
};

BackupEngineError through_link(const fs::Path& link) {
  return restore_failed(fmt::format(
      "{} is a link, and a restore never writes or deletes through one (an import refuses it "
      "too); nothing was changed",
      link.string()));
}

BackupEngineError leads_outside(const fs::Path& link) {
  return restore_failed(fmt::format(
      "{} is a link to a folder outside the installation, and a restore never writes or "
      "deletes through one; nothing was changed",
      link.string()));
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Every regular file at or below a path, links neither followed nor saved;
// their bytes are added to `bytes`.
// A name holding a back-slash (which Linux allows and the game does not):
// a restore point's paths are split at back-slashes, so it cannot hold one.
bool has_back_slash(const RelPath& rel) {
  return std::any_of(rel.begin(), rel.end(),
                     [](const std::string& c) { return c.find('\\') != std::string::npos; });
}

void collect_files(const fs::Path& game, const RelPath& rel, std::vector<std::string>& out,
                   std::uint64_t& bytes, std::vector<RelPath>* odd = nullptr) {
  auto st = fs::status(native(game, rel), fs::Follow::no);
  if (!st) return;
  if ((st->is_file() || st->is_directory()) && has_back_slash(rel)) {
    if (odd) odd->push_back(rel);
    return;
  }
  if (st->is_file()) {
    out.push_back(join_path(rel));
    bytes = saturating_add(bytes, st->size);
    return;
  }
  if (!st->is_directory()) return;
  auto entries = fs::list_dir(native(game, rel), fs::Follow::no);
  if (!entries) return;
  for (const auto& e : *entries) {
    RelPath child = rel;
    child.push_back(e.name);
    if ((e.status.type == fs::EntryType::directory || e.status.type == fs::EntryType::file) &&
        e.name.find('\\') != std::string::npos) {
      if (odd) odd->push_back(child);
      continue;
    }
    if (e.status.type == fs::EntryType::directory) {
      collect_files(game, child, out, bytes, odd);
    } else if (e.status.type == fs::EntryType::file) {
      out.push_back(join_path(child));
      bytes = saturating_add(bytes, e.status.size);
    }
  }
}

// Whether a folder holds, at any depth, a file that a scoped archive leaves
// out (the game's ".bak" copies): a restore keeps those where they are.
bool holds_left_out_file(const fs::Path& dir) {
  auto entries = fs::list_dir(dir, fs::Follow::no);
  if (!entries) return false;
  for (const auto& e : *entries) {
    if (e.status.type == fs::EntryType::file && has_extension(e.name, "bak")) return true;
    if (e.status.type == fs::EntryType::directory && holds_left_out_file(e.path)) return true;
  }
  return false;
}

struct Builder {
  const CheckedArchive& archive;
  Mode mode;
  DiskView disk;
  Plan plan;
  std::set<RelPath> folders;             // what must be a folder afterwards
  std::map<RelPath, const Item*> files;  // file entries by path
  std::set<RelPath> removed;             // obstacles and leftovers, to keep them once
  std::vector<std::pair<const Item*, std::uint64_t>> candidates;  // same size on disk
  std::set<const Item*> settled;  // decided by the walk of a replaced root
  // Links in a replaced root that no file entry replaces: no restore point
  // holds a link, so they stay, and nothing is written through them.
  std::vector<RelPath> kept_links;

  bool below_kept_link(const RelPath& p) const {
    return std::any_of(kept_links.begin(), kept_links.end(),
                       [&](const RelPath& l) { return starts_with(p, l); });
  }

  void remove_obstacle(const RelPath& p) {
    if (!removed.insert(p).second) return;
    plan.obstacles.push_back(p);
    const std::size_t before = plan.saved.size();
    collect_files(disk.game(), p, plan.saved, plan.freed_bytes, &plan.unsavable);
    plan.removed_files += plan.saved.size() - before;
    plan.saved_obstacles.insert(plan.saved_obstacles.end(),
                                plan.saved.begin() + static_cast<std::ptrdiff_t>(before),
                                plan.saved.end());
  }
  void remove_leftover(const RelPath& p) {
    if (!removed.insert(p).second) return;
    plan.leftovers.push_back(p);
    const std::size_t before = plan.saved.size();
    collect_files(disk.game(), p, plan.saved, plan.freed_bytes, &plan.unsavable);
    plan.removed_files += plan.saved.size() - before;
  }
  // What a replaced root holds beyond the archive goes, except the files the
  // archive's own rules left out (a scoped backup never holds the ".bak"
  // copies): those stay, with the folders that hold them.
  void leave_over(const RelPath& p, const Probe& probe) {
    const bool keeps_left_out = !archive.files_only;
    if (keeps_left_out && probe.kind == Kind::file && has_extension(p.back(), "bak")) return;
    if (keeps_left_out && probe.kind == Kind::folder &&
        holds_left_out_file(native(disk.game(), p))) {
      auto entries = fs::list_dir(native(disk.game(), p), fs::Follow::no);
      if (!entries) return;  // unreadable: left as it is
      for (const auto& e : *entries) {
        RelPath child = p;
        child.push_back(e.name);
        Probe inner;
        inner.kind = e.status.type == fs::EntryType::directory ? Kind::folder
                     : e.status.type == fs::EntryType::file    ? Kind::file
                                                               : Kind::other;
        if (e.status.type == fs::EntryType::missing) continue;
        leave_over(child, inner);
      }
      return;
    }
    remove_leftover(p);
  }

  // The folders above `p`: true when they all exist, so `p` itself can be
  // looked at; what stands where a folder must be is removed when
  // `clear_way` (the restore writes below it).
  BackupResult<bool> check_parents(const RelPath& p, bool clear_way = true) {
    for (std::size_t n = 1; n < p.size(); ++n) {
      const RelPath prefix(p.begin(), p.begin() + n);
      auto probe = disk.probe(prefix);
      if (!probe) return std::unexpected(probe.error());
      switch (probe->kind) {
        case Kind::folder:
          continue;
        case Kind::inside_folder:
          return std::unexpected(through_link(native(disk.game(), prefix)));
        case Kind::missing:
          return false;
        case Kind::outside_folder:
          return std::unexpected(leads_outside(native(disk.game(), prefix)));
        default:
          if (clear_way) remove_obstacle(prefix);
          return false;
      }
    }
    return true;
  }

  // A file entry meets what the installation holds under its name.
  void meet_file(const Item& item, const Probe& on_disk) {
    switch (on_disk.kind) {
      case Kind::file:
        if (on_disk.size == item.size) {
          candidates.emplace_back(&item, on_disk.size);
          return;
        }
        plan.saved.push_back(join_path(item.path));
        plan.freed_bytes = saturating_add(plan.freed_bytes, on_disk.size);
        break;
      case Kind::folder:
        // Where a rolled-back import found a file, another program has put a
        // folder since: a rollback never deletes what the import did not write.
        if (mode == Mode::rollback) {
          plan.kept.push_back(item.path);
          return;
        }
        remove_obstacle(item.path);
        break;
      default:
        // Nothing, or a link or device: the staged file is moved over the
        // name itself, never through it.
        break;
    }
    plan.writes.push_back(&item);
  }

  // A replaced root's own folder, walked without following links: entries
  // of the archive are met, everything else is left over.
  BackupResult<void> walk(const RelPath& dir) {
    const fs::Path path = native(disk.game(), dir);
    auto entries = fs::list_dir(path, fs::Follow::no);
    if (!entries) return std::unexpected(restore_failed(os_text(entries.error(), path)));
    for (const auto& e : *entries) {
      RelPath child = dir;
      child.push_back(e.name);
      Probe probe;
      switch (e.status.type) {
        case fs::EntryType::directory:
          probe.kind = Kind::folder;
          break;
        case fs::EntryType::file:
          probe.kind = Kind::file;
          probe.size = e.status.size;
          break;
        case fs::EntryType::missing:
          continue;  // gone while listing
        default:
          probe.kind = e.status.is_link ? Kind::other_link : Kind::other;
          break;
      }
      if (e.status.is_link && !files.contains(child)) {
        kept_links.push_back(child);
        continue;
      }
      if (auto f = files.find(child); f != files.end()) {
        meet_file(*f->second, probe);
        settled.insert(f->second);
      } else if (folders.contains(child)) {
        if (probe.kind == Kind::folder) {
          if (auto r = walk(child); !r) return r;
        } else {
          remove_obstacle(child);
        }
      } else {
        leave_over(child, probe);
      }
    }
    return {};
  }

  BackupResult<void> replace_root(const RelPath& root) {
    auto parents = check_parents(root);
    if (!parents) return std::unexpected(parents.error());
    if (!*parents) return {};
    auto probe = disk.probe(root);
    if (!probe) return std::unexpected(probe.error());
    if (probe->kind == Kind::folder) return walk(root);
    // A root that is a link is removed as the link, whatever it leads to.
    if (probe->kind != Kind::missing) remove_obstacle(root);
    return {};
  }

  BackupResult<void> place_outside_roots(const Item& item) {
    auto parents = check_parents(item.path);
    if (!parents) return std::unexpected(parents.error());
    Probe probe;
    if (*parents) {
      auto p = disk.probe(item.path);
      if (!p) return std::unexpected(p.error());
      probe = *p;
    }
    if (!item.is_dir) {
      meet_file(item, probe);
      return {};
    }
    // A folder entry writes nothing itself; only what stands in its place goes.
    if (probe.kind == Kind::file || probe.kind == Kind::other || probe.kind == Kind::other_link)
      remove_obstacle(item.path);
    return {};
  }

  // A created path is deleted, never made: nothing on its way is removed.
  // Where a rolled-back import made a file, a folder found now was made by
  // another program, and stays.
  BackupResult<void> check_created(const RelPath& c, bool made_as_folder) {
    auto parents = check_parents(c, false);
    if (!parents) return std::unexpected(parents.error());
    if (!*parents) return {};
    if (mode == Mode::rollback && !made_as_folder) {
      auto probe = disk.probe(c);
      if (!probe) return std::unexpected(probe.error());
      if (probe->kind == Kind::folder) {
        plan.kept_created.insert(c);
        plan.kept.push_back(c);
        return {};
      }
    }
    collect_files(disk.game(), c, plan.saved, plan.freed_bytes, &plan.unsavable);
    return {};
  }

  // The candidates whose content really is the entry's: the same CRC-32 of
  // the same number of bytes. Read on a few threads; a file that cannot be
  // read is written anew.
  void settle_candidates() {
    std::vector<char> in_place(candidates.size(), 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      std::vector<char> buf(1 << 20);
      for (std::size_t i; (i = next.fetch_add(1)) < candidates.size();) {
        const Item& item = *candidates[i].first;
        auto f = fs::ReadFile::open(native(disk.game(), item.path));
        if (!f) continue;
        std::uint32_t crc = 0;
        std::uint64_t total = 0;
        bool ok = true;
        for (;;) {
          auto n = f->read(buf);
          if (!n) {
            ok = false;
            break;
          }
          if (*n == 0) break;
          crc = zip::crc32(std::string_view(buf.data(), *n), crc);
          total += *n;
        }
        in_place[i] = ok && total == item.size && crc == item.crc;
      }
    };
    {
      const std::size_t most = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
      const std::size_t threads = std::min(candidates.size() / 64 + 1, most);
      std::vector<std::jthread> pool;
      for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(fs::faults::carry(work));
      work();
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (in_place[i]) continue;
      plan.saved.push_back(join_path(candidates[i].first->path));
      plan.freed_bytes = saturating_add(plan.freed_bytes, candidates[i].second);
      plan.writes.push_back(candidates[i].first);
    }
  }
};

// Whether the drive has room for the restore as planned: the staging of
// everything it writes before anything changes, and some to spare (the file
// system's own folders, the files the game writes meanwhile). Without that
// room a restore runs lean (room made first, each file on its own) when the
// drive holds what it writes once what it removes or replaces is gone, and
// so does a rollback, which must undo what filled the drive. Otherwise it
// says so before anything changes.
BackupResult<void> check_free_space(const fs::Path& game, Plan& plan, Mode mode) {
  if (plan.write_bytes == 0) return {};
  auto space = fs::free_space(game);
  if (!space) return {};  // unknown: the writes will tell
  const std::uint64_t free = *space;
  if (plan.write_bytes <= UINT64_MAX - kSpareBytes && plan.write_bytes + kSpareBytes <= free)
    return {};
  if (plan.write_bytes <= saturating_add(free, plan.freed_bytes) || mode == Mode::rollback) {
    plan.lean = true;
    return {};
  }
  return std::unexpected(restore_failed(fmt::format(
      "not enough free space for {}: the restore writes {:.1f} MB, frees {:.1f} MB and {:.1f} MB "
      "are free; nothing was changed",
      game.string(), static_cast<double>(plan.write_bytes) / 1048576.0,
      static_cast<double>(plan.freed_bytes) / 1048576.0, static_cast<double>(free) / 1048576.0)));
}

}  // namespace

BackupResult<void> check_room(const fs::Path& game, Plan& plan, Mode mode) {
  return check_free_space(game, plan, mode);
}

BackupResult<void> check_changeable(const fs::Path& game, const CheckedArchive& archive,
                                    const Plan& plan) {
  std::map<RelPath, std::optional<fs::Dir>> parents;
  auto parent_of = [&](const RelPath& rel) -> BackupResult<fs::Dir*> {
    const RelPath key(rel.begin(), rel.end() - 1);
    auto it = parents.find(key);
    if (it == parents.end()) {
      fs::Path failed_at;
      auto d = fs::Dir::open_below(game, key, false, &failed_at);
      std::optional<fs::Dir> dir;
      if (d) {
        dir = std::move(*d);
      } else if (d.error() == std::errc::too_many_symbolic_link_levels ||
                 d.error() == std::errc::not_a_directory) {
        return std::unexpected(through_link(failed_at));
      } else if (d.error() != std::errc::no_such_file_or_directory) {
        return std::unexpected(
            restore_failed(fmt::format("{}; nothing was changed", os_text(d.error(), failed_at))));
      }
      it = parents.emplace(key, std::move(dir)).first;
    }
    return it->second ? &*it->second : nullptr;
  };
  auto refuse = [&](const fs::Path& p, const std::error_code& ec) {
    return std::unexpected(
        restore_failed(fmt::format("{} cannot be replaced or removed ({}); nothing was changed",
                                   p.string(), fs::error_text(ec))));
  };
  // A name that goes or is replaced: it and its folder must allow it.
  auto changes = [&](const RelPath& rel) -> BackupResult<void> {
    auto dir = parent_of(rel);
    if (!dir) return std::unexpected(dir.error());
    if (!*dir) return {};
    auto st = (*dir)->stat(rel.back());
    const bool exists = st && st->exists();
    if (auto r = (*dir)->check_changeable(exists ? rel.back() : std::string()); !r)
      return refuse(exists ? native(game, rel) : (*dir)->path(), r.error());
    return {};
  };
  for (const auto* list : {&plan.obstacles, &plan.leftovers, &plan.new_folders})
    for (const auto& p : *list)
      if (auto r = changes(p); !r) return r;
  for (std::size_t i = 0; i < plan.writes.size(); ++i)
    if (!plan.in_new_folder[i])
      if (auto r = changes(plan.writes[i]->path); !r) return r;
  for (const auto& c : archive.created)
    if (!plan.kept_created.contains(c))
      if (auto r = changes(c); !r) return r;
  return {};
}

BackupResult<Plan> plan_restore(const CheckedArchive& archive, const fs::Path& game, Mode mode) {
  Builder b{archive, mode, DiskView(game), {}, {}, {}, {}, {}, {}};
  for (const auto& item : archive.items) {
    if (item.is_dir)
      b.folders.insert(item.path);
    else
      b.files.emplace(item.path, &item);
    for (std::size_t n = 1; n < item.path.size(); ++n)
      b.folders.insert(RelPath(item.path.begin(), item.path.begin() + n));
  }
  // A root inside another replaced root is walked with it.
  std::vector<RelPath> roots;
  for (const auto& r : archive.cleared) {
    const bool nested = std::any_of(archive.cleared.begin(), archive.cleared.end(),
                                    [&](const RelPath& o) { return o != r && starts_with(r, o); });
    if (!nested) roots.push_back(r);
    b.folders.insert(r);
    for (std::size_t n = 1; n < r.size(); ++n) b.folders.insert(RelPath(r.begin(), r.begin() + n));
  }
  for (const auto& r : roots)
    if (auto w = b.replace_root(r); !w) return std::unexpected(w.error());
  for (const auto& item : archive.items) {
    const bool in_root = std::any_of(roots.begin(), roots.end(),
                                     [&](const RelPath& r) { return starts_with(item.path, r); });
    if (in_root) {
      if (b.below_kept_link(item.path)) continue;
      // Not met by the walk: nothing of that name is there yet.
      if (!item.is_dir && !b.settled.contains(&item)) b.plan.writes.push_back(&item);
      continue;
    }
    if (auto r = b.place_outside_roots(item); !r) return std::unexpected(r.error());
  }
  for (std::size_t i = 0; i < archive.created.size(); ++i) {
    const bool folder = i < archive.created_folder.size() && archive.created_folder[i];
    if (auto r = b.check_created(archive.created[i], folder); !r) return std::unexpected(r.error());
  }
  b.settle_candidates();

  // In the set's order a folder's descendants follow it at once.
  for (const auto& f : b.folders) {
    if (b.below_kept_link(f)) continue;
    auto& news = b.plan.new_folders;
    if (!news.empty() && starts_with(f, news.back())) {
      b.plan.staged_folders.push_back(f);
      continue;
    }
    bool is_new = b.removed.contains(f);
    if (!is_new) {
      auto probe = b.disk.probe(f);
      if (!probe) return std::unexpected(probe.error());
      switch (probe->kind) {
        case Kind::folder:
          break;
        case Kind::inside_folder:
          return std::unexpected(through_link(native(game, f)));
        case Kind::missing:
          is_new = true;
          break;
        case Kind::outside_folder:
          return std::unexpected(leads_outside(native(game, f)));
        default:
          b.remove_obstacle(f);
          is_new = true;
          break;
      }
    }
    if (is_new) {
      news.push_back(f);
      b.plan.staged_folders.push_back(f);
    }
  }

  Plan plan = std::move(b.plan);
  plan.kept_links = std::move(b.kept_links);
  std::stable_sort(plan.writes.begin(), plan.writes.end(),
                   [](const Item* x, const Item* y) { return x->index < y->index; });
  for (const Item* w : plan.writes)
    plan.write_bytes =
        w->size > UINT64_MAX - plan.write_bytes ? UINT64_MAX : plan.write_bytes + w->size;
  const std::set<RelPath> new_set(plan.new_folders.begin(), plan.new_folders.end());
  for (const Item* w : plan.writes) {
    bool inside = false;
    for (std::size_t n = 1; n < w->path.size() && !inside; ++n)
      inside = new_set.contains(RelPath(w->path.begin(), w->path.begin() + n));
    plan.in_new_folder.push_back(inside);
  }
  if (auto r = check_free_space(game, plan, mode); !r) return std::unexpected(r.error());
  return plan;
}

}  // namespace ondri::backup_engine::restore
