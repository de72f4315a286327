// `restore_wow_backup`: the steps of restore.hpp in their order. Up to the
// move into place nothing in the installation changes: the archive is
// checked whole, the plan is made by reading only, the restore point of
// every file the restore replaces or removes is written, and the entries to
// write are extracted and verified in a staging folder.
#include "backup_engine/restore.hpp"

#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <set>

#include "path_rules/components.hpp"
#include "path_rules/storage.hpp"
#include "support/cleanup/cleanup.hpp"
#include "support/log/log.hpp"
#include "support/sync/sync.hpp"
#include "support/text/text.hpp"
#include "support/writers/writers.hpp"

namespace ondri::backup_engine {

namespace {

sync::Mutex g_hook_mutex;
std::function<void()> g_hook ONDRI_GUARDED_BY(g_hook_mutex);
std::function<void(std::string_view)> g_phase_hook ONDRI_GUARDED_BY(g_hook_mutex);

// The game folder named in a journal below the installation's
// ImportStaging folder (the form an import's and a clone's journals have),
// so that the program's next start removes the staging copy a killed
// restore left in it, before any restore of the installation runs again.
// Gone when the restore ends, however it ends.
class RestoreJournal {
 public:
  explicit RestoreJournal(const Installation& installation) {
    auto base =
        path_rules::installation_storage_dir(installation, path_rules::StorageKind::importStaging);
    if (!base) return;
    static std::atomic<std::uint64_t> counter{0};
    const fs::Path path = *base / fmt::format("restore-{}-{}.journal", ::getpid(), counter++);
    if (!fs::create_directories(*base) ||
        !fs::write_file_atomic(path, installation.path().native() + std::string(1, '\0'))) {
      log::module("backup_engine")->warn("could not write the restore's journal {}", path.string());
      return;
    }
    path_ = path;
  }
  ~RestoreJournal() {
    if (!path_.empty()) (void)fs::remove_file(path_);
  }
  RestoreJournal(const RestoreJournal&) = delete;
  RestoreJournal& operator=(const RestoreJournal&) = delete;

 private:
  fs::Path path_;
};

bool is_wtf(const std::string& top) { return text::iequals(top, "WTF"); }

bool is_wtf(const RelPath& p) { return !p.empty() && is_wtf(p[0]); }

// The restore point taken before a restore: the WTF files it replaces or
// removes as `files`, and what it makes where nothing stands now as
// `createdPaths` (a new folder whole, with a trailing '/'), so that
// restoring the point brings the settings back byte for byte, re-created
// files removed. Interface is never in it (its AddOns may be large), and
// so it is not half in it either. A created path that holds or is a saved
// file is left out: restoring the point removes what stands in that file's
// way by itself.
FilesBackupRequest restore_point_request(const restore::Plan& plan, const std::string& label) {
  FilesBackupRequest point;
  point.reason = fmt::format("Before restoring {}", label);
  for (const auto& f : plan.saved)
    if (is_wtf(f.substr(0, f.find('/')))) point.files.push_back(f);
  std::set<std::string> saved(point.files.begin(), point.files.end());
  auto holds_saved = [&](const std::string& p) {
    auto it = saved.lower_bound(p);
    return it != saved.end() && (*it == p || it->starts_with(p + "/"));
  };
  const std::set<RelPath> news(plan.new_folders.begin(), plan.new_folders.end());
  for (const auto& f : plan.new_folders) {
    if (!is_wtf(f)) continue;
    const std::string p = join_path(f);
    if (!holds_saved(p)) point.createdPaths.push_back(p + "/");
  }
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    const RelPath& w = plan.writes[i]->path;
    if (plan.in_new_folder[i] || !is_wtf(w)) continue;
    const std::string p = join_path(w);
    if (!holds_saved(p)) point.createdPaths.push_back(p);
  }
  return point;
}

std::string paths_text(const std::vector<RelPath>& paths) {
  std::string out;
  for (const auto& k : paths) out += (out.empty() ? "" : ", ") + join_path(k);
  return out;
}

BackupResult<RestoreResult> run_restore(const Installation& installation,
                                        const std::string& backup_path, restore::Mode mode) {
  using namespace restore;
  const fs::Path& game = installation.path();
  // What an earlier restore set aside is gone before this one measures the
  // drive's room, a killed one's too.
  wait_for_later_removals();
  const auto later_base =
      path_rules::installation_storage_dir(installation, path_rules::StorageKind::importStaging);
  if (later_base) (void)fs::remove_stale_partials(*later_base, false);
  // A killed restore's staging folder holds only copies (and what it set
  // aside, which its restore point holds): it goes first, before the free
  // space is measured, whatever this restore then finds.
  remove_stale_staging(game);
  if (path_rules::path_text_has_nul(backup_path))
    return std::unexpected(archive_missing(backup_path));
  const fs::Path archive(backup_path);
  auto st = fs::status(archive, fs::Follow::yes);
  if (!st || !st->is_file()) return std::unexpected(archive_missing(backup_path));
  if (auto probe = fs::ReadFile::open(archive); !probe)
    return std::unexpected(restore_failed(os_text(probe.error(), archive)));
  auto reader = zip::Reader::open(archive);
  if (!reader) return std::unexpected(invalid_archive(reader.error().message));

  auto checked = check_archive(*reader, game);
  if (!checked) return std::unexpected(checked.error());
  phase_done("archive checked");
  auto plan = plan_restore(*checked, game, mode);
  phase_done("planned");
  if (!plan) return std::unexpected(plan.error());
  if (!plan->unsavable.empty()) {
    const auto& odd = plan->unsavable;
    return std::unexpected(restore_failed(fmt::format(
        "{} {} a back-slash in {} name, which the game cannot hold and no restore point can "
        "keep; rename or move {}, then restore again; nothing was changed",
        paths_text(odd), odd.size() == 1 ? "has" : "have", odd.size() == 1 ? "its" : "their",
        odd.size() == 1 ? "it" : "them")));
  }
  // The staging writes only into a folder of the run's own: it runs beside
  // the checks that every name may be changed and the restore point, and a
  // failure of either stops it and removes what it wrote. The journal that
  // names a killed run's staging folder comes first.
  const RestoreJournal journal(installation);
  std::atomic<bool> stop_staging{false};
  std::future<BackupResult<Staged>> staging;
  if (!plan->lean)
    staging = std::async(std::launch::async | std::launch::deferred, fs::faults::carry([&] {
                           return stage_writes(*reader, game, *plan, &stop_staging);
                         }));
  Cleanup drop_staging([&] {
    if (!staging.valid()) return;
    stop_staging = true;
    try {
      if (auto s = staging.get()) remove_staging(*s);
    } catch (const std::exception& e) {
      log::module("backup_engine")->warn("the staging of a restore failed: {}", e.what());
    }
  });
  if (auto r = check_changeable(game, *checked, *plan); !r) return std::unexpected(r.error());
  phase_done("names checked");

  // Without a staging folder the first change comes before the last entry
  // is read: every entry is checked first, so a damaged one changes nothing.
  if (plan->lean)
    if (auto r = verify_writes(*reader, *plan); !r) return std::unexpected(r.error());
  if (!plan->kept_links.empty())
    log::module("backup_engine")
        ->info("a restore leaves these links in place: {}", paths_text(plan->kept_links));

  const std::string label = [&] {
    const std::string name = archive.filename().string();
    return !name.empty() && text::is_valid_utf8(name) ? name : std::string("a restore point");
  }();
  // What a rollback replaces or removes is what the failed import wrote from
  // its package, except what stands in the way of it: only that is saved.
  FilesBackupRequest point;
  if (mode == Mode::restore) {
    point = restore_point_request(*plan, label);
  } else {
    point.reason = fmt::format("Before restoring {}", label);
    point.files = plan->saved_obstacles;
  }
  std::string point_name;
  if (!point.files.empty() || !point.createdPaths.empty()) {
    auto made = create_files_backup(installation, point);
    if (!made)
      return std::unexpected(BackupEngineError{
          made.error().code,
          fmt::format("{}; the restore point taken first could not be written, so nothing was "
                      "changed",
                      made.error().message)});
    point_name = made->fileName;
    phase_done("restore point written");
    // A lean restore has no staging to fail in: the room the restore point
    // took from its drive is measured before the first change. Refused,
    // the point goes again (everything it holds is still in place).
    if (plan->lean) {
      if (auto r = check_room(game, *plan, mode); !r) {
        (void)fs::remove_file(fs::Path(made->backupPath));
        return std::unexpected(r.error());
      }
    }
  }

  BackupResult<std::uint64_t> removed = 0;
  if (plan->lean) {
    removed = apply_lean(*reader, game, *checked, *plan, point_name);
  } else {
    drop_staging.cancel();
    auto staged = staging.get();
    if (!staged) return std::unexpected(staged.error());
    // What a restore replaces goes after it answers, from a folder of the
    // program's that its next start clears. A rollback's is an import's
    // own business: it goes before the import answers.
    fs::Path later;
    if (mode == Mode::restore && later_base && fs::create_directories(*later_base))
      later = *later_base;
    removed = apply_plan(game, *checked, *plan, *staged, point_name, later);
  }
  if (!removed) return std::unexpected(removed.error());
  if (!plan->kept.empty()) {
    return std::unexpected(restore_failed(fmt::format(
        "{} changed while the import ran and {} left as {} now; everything else was restored",
        paths_text(plan->kept), plan->kept.size() == 1 ? "was" : "were",
        plan->kept.size() == 1 ? "it is" : "they are")));
  }

  auto now = unix_now_seconds();
  if (!now) return std::unexpected(now.error());
  RestoreResult result;
  result.backupPath = backup_path;
  result.restoredAtUnix = std::to_string(*now);
  for (const auto& r : checked->roots) result.restoredPaths.push_back(join_path(r));
  // What was written, not what the archive holds: entries already in place
  // and entries below a link left in place are not counted.
  result.restoredFileCount = plan->writes.size();
  // The created paths removed, and the files that went with what stood in
  // the way or what a replaced root held beyond the archive.
  result.removedFileCount =
      *removed > UINT64_MAX - plan->removed_files ? UINT64_MAX : *removed + plan->removed_files;
  for (const auto& k : plan->kept_links) result.keptLinks.push_back(join_path(k));
  return result;
}

}  // namespace

BackupResult<RestoreResult> restore_wow_backup(const Installation& installation,
                                               const std::string& backup_path) {
  // The path's own faults come first; then one writer of the installation.
  const std::string name = fs::Path(backup_path).filename().string();
  auto hold = writers::claim(
      installation.path(),
      writers::Writer::restore(text::is_valid_utf8(name) ? name : text::lossy_utf8(name)));
  if (!hold) return std::unexpected(restore_failed(hold.error()));
  std::function<void()> hook;
  {
    sync::MutexLock lock(g_hook_mutex);
    hook = g_hook;
  }
  if (hook) hook();
  return run_restore(installation, backup_path, restore::Mode::restore);
}

namespace restore {

void set_phase_hook(std::function<void(std::string_view)> hook) {
  sync::MutexLock lock(g_hook_mutex);
  g_phase_hook = std::move(hook);
}

void phase_done(std::string_view step) {
  std::function<void(std::string_view)> hook;
  {
    sync::MutexLock lock(g_hook_mutex);
    hook = g_phase_hook;
  }
  if (hook) hook(step);
}

}  // namespace restore

void set_restore_test_hook(std::function<void()> hook) {
  sync::MutexLock lock(g_hook_mutex);
  g_hook = std::move(hook);
}

BackupResult<RestoreResult> roll_back_to_restore_point(const Installation& installation,
                                                       const std::string& backup_path) {
  return run_restore(installation, backup_path, restore::Mode::rollback);
}

}  // namespace ondri::backup_engine
