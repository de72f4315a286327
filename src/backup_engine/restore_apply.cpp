// The installation changed, in the order that keeps it whole the longest:
// what stands in the way goes, each new folder comes in whole, each other
// staged file is moved over its name in one step (a file is never
// half-written in place), what a replaced root held beyond the archive goes
// last, then the created paths of a restore point.
//
// Every change is made relative to folders opened from the game folder down
// without following a link, so a folder swapped for a link after the plan
// looked at it is refused, never written or deleted through. Nothing is
// deleted while the restore runs: what goes is moved aside into a folder of
// the run's own, and a file replaced keeps a second name there, so that a
// failure after the first change puts everything back as it was before the
// restore says so. Only a restore that has ended well drops what it set
// aside.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "backup_engine/removed_files.hpp"
#include "backup_engine/restore.hpp"
#include "support/cleanup/cleanup.hpp"
#include "support/fs/fs.hpp"

namespace ondri::backup_engine::restore {

namespace {

constexpr std::string_view kAsideName = ".ondri-restore-aside";

bool is_link_fault(const std::error_code& ec) {
  return ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::not_a_directory;
}

std::string became_link(const fs::Path& p) {
  return fmt::format(
      "{} became a link or no folder while the restore ran, and a restore never writes or "
      "deletes through one",
      p.string());
}

}  // namespace

BackupResult<fs::Dir> open_parent(const fs::Path& game, const RelPath& rel, bool create) {
  fs::Path failed_at;
  auto dir = fs::Dir::open_below(
      game, std::span<const std::string>(rel.data(), rel.empty() ? 0 : rel.size() - 1), create,
      &failed_at);
  if (dir) return std::move(*dir);
  if (is_link_fault(dir.error())) return std::unexpected(restore_failed(became_link(failed_at)));
  return std::unexpected(restore_failed(os_text(dir.error(), failed_at)));
}

BackupResult<std::optional<fs::Dir>> open_existing_parent(const fs::Path& game,
                                                          const RelPath& rel) {
  fs::Path failed_at;
  auto dir = fs::Dir::open_below(
      game, std::span<const std::string>(rel.data(), rel.empty() ? 0 : rel.size() - 1), false,
      &failed_at);
  if (dir) return std::optional<fs::Dir>(std::move(*dir));
  if (dir.error() == std::errc::no_such_file_or_directory) return std::optional<fs::Dir>();
  if (is_link_fault(dir.error())) return std::unexpected(restore_failed(became_link(failed_at)));
  return std::unexpected(restore_failed(os_text(dir.error(), failed_at)));
}

namespace {

// What the run changed so far, in order, and how to take it back.
class Changes {
 public:
  // `prefix` keeps the names this log gives in the aside folder apart from
  // those of the other logs of the run.
  Changes(const fs::Path& game, const fs::Dir& aside, std::string prefix)
      : game_(game), aside_(aside), prefix_(std::move(prefix)) {}

  // `rel` moved aside whole (a file, a link as the link, a folder with all
  // it holds). Missing is nothing to do.
  BackupResult<void> set_aside(const RelPath& rel) {
    auto opened = open_existing_parent(game_, rel);
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) return {};  // a parent that is gone took `rel` with it
    fs::Dir* parent = &**opened;
    const fs::Path target = native(game_, rel);
    auto st = parent->stat(rel.back());
    if (!st) return std::unexpected(restore_failed(os_text(st.error(), target)));
    if (!st->exists()) return {};
    const std::string name = next_name();
    auto moved = parent->move_to(rel.back(), aside_, name, false);
    if (moved) {
      steps_.push_back({rel, name, false});
      return {};
    }
    // Another file system inside the installation: it cannot be moved
    // aside, only removed; the restore point is then its only copy.
    if (moved.error() == std::errc::cross_device_link) {
      if (auto r = parent->remove_all(rel.back()); !r)
        return std::unexpected(restore_failed(os_text(r.error(), target)));
      lost_.push_back(rel);
      return {};
    }
    return std::unexpected(restore_failed(os_text(moved.error(), target)));
  }

  // A staged file or folder moved to `rel`. Over a file, the file keeps a
  // second name aside and the new one replaces it in one step; under a free
  // name nothing that appeared there since is replaced.
  BackupResult<void> place(const fs::Path& staged, const RelPath& rel, bool folder) {
    auto parent = open_parent(game_, rel, true);
    if (!parent) return std::unexpected(parent.error());
    const fs::Path target = native(game_, rel);
    const std::string& name = rel.back();
    auto st = parent->stat(name);
    if (!st) return std::unexpected(restore_failed(os_text(st.error(), target)));
    if (st->exists() && !folder && st->is_file() && !st->is_link) {
      const std::string kept = next_name();
      if (auto l = parent->link_to(name, aside_, kept); l) {
        steps_.push_back({rel, kept, false, true});
        // Renamed over the file rather than swapped with it: the file system
        // then writes the new file back before the new name is committed, so
        // a power cut never leaves an empty file under the player's name.
        auto moved = parent->move_in(staged, name);
        if (moved) {
          steps_.push_back({rel, {}, true});
          return {};
        }
        if (moved.error() != std::errc::cross_device_link)
          return std::unexpected(restore_failed(os_text(moved.error(), target)));
        auto copied = parent->copy_in(staged, name);
        if (!copied) return std::unexpected(restore_failed(os_text(copied.error(), target)));
        steps_.push_back({rel, {}, true});
        return {};
      }
      // No second name on this file system: the file itself goes aside.
    }
    // What stood in the way went first; a folder found now, or anything
    // under the name of a new folder, came since and is no restore point's:
    // it is never replaced. A link or device under a file's name is
    // replaced as the plan found it, as the name, never through it.
    if (st->exists() && (folder || (st->is_directory() && !st->is_link)))
      return std::unexpected(restore_failed(fmt::format(
          "{} changed while the restore ran (something now stands there); nothing was written "
          "over it",
          target.string())));
    if (st->exists())
      if (auto r = set_aside(rel); !r) return r;
    auto moved = parent->move_in_new(staged, name);
    if (moved) {
      steps_.push_back({rel, {}, true});
      return {};
    }
    if (moved.error() != std::errc::cross_device_link)
      return std::unexpected(restore_failed(os_text(moved.error(), target)));
    // A folder of the installation on another file system (a mount inside
    // it): made there, its content copied in one by one.
    steps_.push_back({rel, {}, true});
    return folder ? copy_folder(staged, *parent, name, target) : copy_file(staged, *parent, name);
  }

  // Everything taken back, newest first. Answers what could not be put back.
  std::vector<RelPath> undo() {
    std::vector<RelPath> failed;
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
      if (it->placed) {
        auto parent = open_existing_parent(game_, it->rel);
        if (!parent || (*parent && !(*parent)->remove_all(it->rel.back())))
          failed.push_back(it->rel);
        continue;
      }
      auto parent = open_parent(game_, it->rel, true);
      if (!parent || !aside_.move_to(it->aside, *parent, it->rel.back(), it->second_name))
        failed.push_back(it->rel);
    }
    failed.insert(failed.end(), lost_.begin(), lost_.end());
    steps_.clear();
    return failed;
  }

  bool changed() const { return !steps_.empty() || !lost_.empty(); }

  // How many names it gave in the aside folder.
  std::size_t set_aside_count() const {
    return static_cast<std::size_t>(std::count_if(steps_.begin(), steps_.end(),
                                                  [](const Step& s) { return !s.aside.empty(); }));
  }

 private:
  struct Step {
    RelPath rel;
    std::string aside;  // the name it has aside (set aside, or a replaced file's second name)
    bool placed = false;
    // A second name of a file that may still stand under its own (the
    // move over it failed): it goes back over whatever is there.
    bool second_name = false;
  };

  std::string next_name() { return prefix_ + std::to_string(counter_++); }

  BackupResult<void> copy_file(const fs::Path& staged, const fs::Dir& parent,
                               const std::string& name) {
    auto copied = parent.copy_in(staged, name);
    if (!copied)
      return std::unexpected(restore_failed(os_text(copied.error(), parent.child(name))));
    return {};
  }

  BackupResult<void> copy_folder(const fs::Path& staged, const fs::Dir& parent,
                                 const std::string& name, const fs::Path& target) {
    auto dir = parent.open_child(name, true);
    if (!dir) {
      if (is_link_fault(dir.error())) return std::unexpected(restore_failed(became_link(target)));
      return std::unexpected(restore_failed(os_text(dir.error(), target)));
    }
    auto entries = fs::list_dir(staged, fs::Follow::no);
    if (!entries) return std::unexpected(restore_failed(os_text(entries.error(), target)));
    for (const auto& e : *entries) {
      auto r = e.status.is_directory() ? copy_folder(e.path, *dir, e.name, target / e.name)
                                       : copy_file(e.path, *dir, e.name);
      if (!r) return r;
    }
    return {};
  }

  const fs::Path& game_;
  const fs::Dir& aside_;
  std::string prefix_;
  std::uint64_t counter_ = 0;
  std::vector<Step> steps_;
  std::vector<RelPath> lost_;
};

// The folders of a removed created path, up to but not including WTF,
// Interface and the installation folder, while they are empty.
void prune_empty_parents(const fs::Path& game, RelPath rel) {
  while (rel.size() >= 2) {
    auto parent = open_existing_parent(game, rel);
    if (!parent || !*parent || !(*parent)->remove_empty_dir(rel.back())) return;
    rel.pop_back();
  }
}

// The logs of one run: what came before the files were moved in, the files
// (one log per thread that moved them), what came after. Taken back in the
// reverse order; the files' logs touch different names, so their order
// among themselves does not matter.
struct RunChanges {
  RunChanges(const fs::Path& game_folder, const fs::Dir& aside_folder)
      : game(game_folder),
        aside(aside_folder),
        before(game_folder, aside_folder, ""),
        after(game_folder, aside_folder, "a") {}
  const fs::Path& game;
  const fs::Dir& aside;
  Changes before;
  std::deque<Changes> files;
  Changes after;

  bool changed() const {
    return before.changed() || after.changed() ||
           std::any_of(files.begin(), files.end(), [](const Changes& c) { return c.changed(); });
  }
  std::size_t set_aside_count() const {
    std::size_t n = before.set_aside_count() + after.set_aside_count();
    for (const auto& c : files) n += c.set_aside_count();
    return n;
  }
  std::vector<RelPath> undo() {
    std::vector<RelPath> failed = after.undo();
    for (auto& c : files) {
      auto f = c.undo();
      failed.insert(failed.end(), f.begin(), f.end());
    }
    auto f = before.undo();
    failed.insert(failed.end(), f.begin(), f.end());
    return failed;
  }
};

// From this many files set aside, a restore that ended well leaves their
// removal until after it has answered: each freed file can wait for the
// drive (a trim of its blocks), and the player waits for none of them.
constexpr std::size_t kRemovedLater = 256;

// Below this many files moved in one by one, one thread does it.
constexpr std::size_t kParallelPlacing = 512;
// Files moved in by one thread at a time: neighbours in the archive share a
// folder, so the threads seldom wait for one folder's lock.
constexpr std::size_t kPlacingRun = 64;

// The staged files that are not in a new folder, each moved over its name.
// Many are moved on several threads at once: each move has the file system
// write the new file back first, and most of that time is spent waiting.
BackupResult<void> place_files(RunChanges& changes, const fs::Path& game, const Plan& plan,
                               const Staged& staged) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < plan.writes.size(); ++i)
    if (!plan.in_new_folder[i]) order.push_back(i);
  const std::size_t threads =
      order.size() < kParallelPlacing
          ? 1
          : std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u),
                                  order.size() / kPlacingRun);
  if (threads <= 1) {
    for (const std::size_t i : order)
      if (auto r = changes.before.place(staged.files[i], plan.writes[i]->path, false); !r)
        return std::unexpected(r.error());
    return {};
  }
  for (std::size_t t = 0; t < threads; ++t)
    changes.files.emplace_back(game, changes.aside, fmt::format("f{}-", t));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mu;
  std::optional<BackupEngineError> first_error;  // guarded by mu
  auto fail = [&](BackupEngineError e) {
    std::lock_guard lock(mu);
    if (!first_error) first_error = std::move(e);
    failed = true;
  };
  auto work = [&](Changes& log) {
    try {
      for (std::size_t run = next++; run * kPlacingRun < order.size() && !failed; run = next++) {
        const std::size_t end = std::min(order.size(), (run + 1) * kPlacingRun);
        for (std::size_t k = run * kPlacingRun; k < end && !failed; ++k) {
          const std::size_t i = order[k];
          if (auto r = log.place(staged.files[i], plan.writes[i]->path, false); !r) {
            fail(std::move(r.error()));
            return;
          }
        }
      }
    } catch (const std::exception& e) {
      fail(restore_failed(e.what()));
    }
  };
  {
    std::vector<std::jthread> pool;
    try {
      for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(fs::faults::carry(work), std::ref(changes.files[t]));
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the ones that started do the work.
    }
    work(changes.files[0]);
  }
  if (first_error) return std::unexpected(std::move(*first_error));
  return {};
}

BackupResult<std::uint64_t> apply_changes(RunChanges& changes, const fs::Path& game,
                                          const CheckedArchive& archive, const Plan& plan,
                                          const Staged& staged, std::vector<RelPath>& gone) {
  for (const auto& p : plan.obstacles)
    if (auto r = changes.before.set_aside(p); !r) return std::unexpected(r.error());
  for (std::size_t i = 0; i < plan.new_folders.size(); ++i)
    if (auto r = changes.before.place(staged.new_folders[i], plan.new_folders[i], true); !r)
      return std::unexpected(r.error());
  if (auto r = place_files(changes, game, plan, staged); !r) return std::unexpected(r.error());
  phase_done("files moved in");
  for (const auto& p : plan.leftovers)
    if (auto r = changes.after.set_aside(p); !r) return std::unexpected(r.error());
  std::uint64_t removed = 0;
  for (const auto& c : archive.created) {
    if (plan.kept_created.contains(c)) continue;
    auto opened = open_existing_parent(game, c);
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) continue;
    fs::Dir* parent = &**opened;
    auto st = parent->stat(c.back());
    if (!st || !st->exists()) continue;
    // The count is of files, as every other count the player reads: a created
    // folder counts what it held.
    const std::uint64_t files = files_removed_with(native(game, c));
    if (auto r = changes.after.set_aside(c); !r) return std::unexpected(r.error());
    gone.push_back(c);
    removed = files > UINT64_MAX - removed ? UINT64_MAX : removed + files;
  }
  return removed;
}

std::string joined(const std::vector<RelPath>& paths) {
  std::string out;
  for (const auto& p : paths) out += (out.empty() ? "" : ", ") + join_path(p);
  return out;
}

// The inner text of a failure (the message without its code's lead).
std::string inner_text(const BackupEngineError& e) {
  constexpr std::string_view lead = "Restoring backup failed: ";
  if (e.message.starts_with(lead)) return e.message.substr(lead.size());
  return e.message;
}

// An entry's bytes into a new file `name` of `dir`, checked against its size
// and CRC; a failure of the file system is also given as its code.
BackupResult<void> extract_entry(zip::Reader& reader, const Item& item, const fs::Dir& dir,
                                 const std::string& name, const fs::Path& shown,
                                 std::error_code& write_error) {
  auto out = dir.create_new(name);
  if (!out) {
    write_error = out.error();
    return std::unexpected(restore_failed(os_text(out.error(), shown)));
  }
  auto n = reader.read_to(item.index, [&](std::string_view chunk) -> zip::Result<void> {
    if (auto w = out->write(chunk); !w) {
      write_error = w.error();
      return std::unexpected(zip::Error{zip::Error::Kind::io, "write failed", w.error()});
    }
    return {};
  });
  if (!n) {
    if (write_error) return std::unexpected(restore_failed(os_text(write_error, shown)));
    return std::unexpected(restore_failed(n.error().message));
  }
  if (auto c = out->close(); !c) {
    write_error = c.error();
    return std::unexpected(restore_failed(os_text(c.error(), shown)));
  }
  return {};
}

bool is_full(const std::error_code& ec) {
  return ec == std::errc::no_space_on_device || ec == std::errc::file_too_large;
}

// One entry put in place without a staging folder: written beside its name
// and moved over it. When the drive has no room for both, the file it
// replaces (which the restore point, or the package of a rolled-back
// import, holds) goes first.
BackupResult<void> write_in_place(zip::Reader& reader, const Item& item, const fs::Path& game) {
  auto dir = open_parent(game, item.path, true);
  if (!dir) return std::unexpected(dir.error());
  const std::string& name = item.path.back();
  const fs::Path target = native(game, item.path);
  const std::string beside = fs::partial_sibling(target).filename().string();
  Cleanup remove_beside([&] { (void)dir->remove_file(beside); });
  std::error_code write_error;
  auto written = extract_entry(reader, item, *dir, beside, target, write_error);
  if (!written && is_full(write_error)) {
    (void)dir->remove_file(beside);
    auto st = dir->stat(name);
    if (st && st->exists() && !st->is_directory()) {
      if (auto r = dir->remove_file(name); !r)
        return std::unexpected(restore_failed(os_text(r.error(), target)));
      write_error.clear();
      written = extract_entry(reader, item, *dir, beside, target, write_error);
    }
  }
  if (!written) return written;
  if (auto r = dir->rename(beside, name); !r)
    return std::unexpected(restore_failed(os_text(r.error(), target)));
  remove_beside.cancel();
  return {};
}

BackupResult<void> remove_path(const fs::Path& game, const RelPath& rel) {
  auto parent = open_existing_parent(game, rel);
  if (!parent) return std::unexpected(parent.error());
  if (!*parent) return {};
  if (auto r = (*parent)->remove_all(rel.back()); !r)
    return std::unexpected(restore_failed(os_text(r.error(), native(game, rel))));
  return {};
}

BackupResult<std::uint64_t> lean_changes(zip::Reader& reader, const fs::Path& game,
                                         const CheckedArchive& archive, const Plan& plan) {
  std::uint64_t removed = 0;
  for (const auto& c : archive.created) {
    if (plan.kept_created.contains(c)) continue;
    auto opened = open_existing_parent(game, c);
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) continue;
    fs::Dir* parent = &**opened;
    auto st = parent->stat(c.back());
    if (!st || !st->exists()) continue;
    const std::uint64_t files = files_removed_with(native(game, c));
    if (auto r = parent->remove_all(c.back()); !r)
      return std::unexpected(restore_failed(os_text(r.error(), native(game, c))));
    prune_empty_parents(game, RelPath(c.begin(), c.end() - 1));
    removed = files > UINT64_MAX - removed ? UINT64_MAX : removed + files;
  }
  for (const auto* list : {&plan.obstacles, &plan.leftovers})
    for (const auto& p : *list)
      if (auto r = remove_path(game, p); !r) return std::unexpected(r.error());
  for (const auto& f : plan.staged_folders) {
    fs::Path failed_at;
    if (auto d = fs::Dir::open_below(game, f, true, &failed_at); !d)
      return std::unexpected(restore_failed(
          is_link_fault(d.error()) ? became_link(failed_at) : os_text(d.error(), failed_at)));
  }
  // Files that shrink make the room the growing ones need.
  std::vector<std::pair<long double, const Item*>> order;
  for (const Item* w : plan.writes) {
    auto st = fs::status(native(game, w->path), fs::Follow::no);
    const std::uint64_t now = st && st->is_file() ? st->size : 0;
    order.emplace_back(static_cast<long double>(w->size) - static_cast<long double>(now), w);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [growth, w] : order)
    if (auto r = write_in_place(reader, *w, game); !r) return std::unexpected(r.error());
  return removed;
}

}  // namespace

BackupResult<void> verify_writes(zip::Reader& reader, const Plan& plan) {
  for (const Item* w : plan.writes) {
    auto n = reader.read_to(w->index, [](std::string_view) -> zip::Result<void> { return {}; });
    if (!n)
      return std::unexpected(
          restore_failed(fmt::format("{}; nothing was changed", n.error().message)));
  }
  return {};
}

BackupResult<std::uint64_t> apply_lean(zip::Reader& reader, const fs::Path& game,
                                       const CheckedArchive& archive, const Plan& plan,
                                       const std::string& point) {
  auto removed = lean_changes(reader, game, archive, plan);
  if (removed) return removed;
  // Too little room to keep anything aside: what changed stays changed.
  const std::string rest =
      point.empty()
          ? std::string("the installation is part restored")
          : fmt::format(
                "the installation is part restored: restore \"{}\" from the Backups page to put "
                "the settings back as they were",
                point);
  return std::unexpected(restore_failed(fmt::format("{}; {}", inner_text(removed.error()), rest)));
}

void remove_staging(const Staged& staged) {
  if (!staged.folder.empty()) remove_side_by_side(staged.folder);
}

BackupResult<std::uint64_t> apply_plan(const fs::Path& game, const CheckedArchive& archive,
                                       const Plan& plan, const Staged& staged,
                                       const std::string& point, const fs::Path& later) {
  Cleanup remove_staging([&] {
    if (!staged.folder.empty()) remove_side_by_side(staged.folder);
  });
  const fs::Path aside_path = fs::partial_sibling(game / std::string(kAsideName));
  const std::vector<std::string> aside_below{aside_path.filename().string()};
  auto aside = fs::Dir::open_below(game, aside_below, true);
  if (!aside)
    return std::unexpected(
        restore_failed(fmt::format("{}; nothing was changed", os_text(aside.error(), game))));
  RunChanges changes(game, *aside);
  std::vector<RelPath> gone;
  auto removed = apply_changes(changes, game, archive, plan, staged, gone);
  if (removed) {
    for (const auto& c : gone) prune_empty_parents(game, RelPath(c.begin(), c.end() - 1));
    if (!later.empty() && changes.set_aside_count() >= kRemovedLater) {
      const fs::Path moved = fs::partial_sibling(later / std::string(kAsideName));
      if (fs::rename_no_replace(aside_path, moved)) {
        remove_after_answer(moved);
        phase_done("set aside handed over");
        return removed;
      }
    }
    remove_side_by_side(aside_path);
    phase_done("set aside removed");
    return removed;
  }
  if (!changes.changed()) {
    (void)fs::remove_all(aside_path);
    return std::unexpected(
        restore_failed(fmt::format("{}; nothing was changed", inner_text(removed.error()))));
  }
  const auto failed = changes.undo();
  if (failed.empty()) {
    (void)fs::remove_all(aside_path);
    return std::unexpected(restore_failed(
        fmt::format("{}; everything the restore had changed was put back, so nothing was changed",
                    inner_text(removed.error()))));
  }
  // What could not go back stays aside until the next start of a restore.
  const std::string where =
      point.empty()
          ? std::string()
          : fmt::format(": restore \"{}\" from the Backups page to put the settings back", point);
  return std::unexpected(restore_failed(
      fmt::format("{}; the restore was undone except for {}, which could not be put back as {}{}",
                  inner_text(removed.error()), joined(failed),
                  failed.size() == 1 ? "it was" : "they were", where)));
}

}  // namespace ondri::backup_engine::restore
