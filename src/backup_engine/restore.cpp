// `restore_wow_backup`: the steps of restore.hpp in their order. Up to the
// move into place nothing in the installation changes: the archive is
// checked whole, the plan is made by reading only, the restore point of
// every file the restore replaces or removes is written, and the entries to
// write are extracted and verified in a staging folder.
#include "backup_engine/restore.hpp"

#include <functional>
#include <mutex>

#include "path_rules/components.hpp"
#include "support/log/log.hpp"
#include "support/text/text.hpp"
#include "support/writers/writers.hpp"

namespace ondri::backup_engine {

namespace {

std::mutex g_hook_mutex;
std::function<void()> g_hook;  // guarded by g_hook_mutex

BackupResult<RestoreResult> run_restore(const Installation& installation,
                                        const std::string& backup_path, restore::Mode mode) {
  using namespace restore;
  if (path_rules::path_text_has_nul(backup_path))
    return std::unexpected(archive_missing(backup_path));
  const fs::Path& game = installation.path();
  const fs::Path archive(backup_path);
  auto st = fs::status(archive, fs::Follow::yes);
  if (!st || !st->is_file()) return std::unexpected(archive_missing(backup_path));
  if (auto probe = fs::ReadFile::open(archive); !probe)
    return std::unexpected(restore_failed(os_text(probe.error(), archive)));
  auto reader = zip::Reader::open(archive);
  if (!reader) return std::unexpected(invalid_archive(reader.error().message));

  auto checked = check_archive(*reader, game);
  if (!checked) return std::unexpected(checked.error());
  // A killed restore's staging folder holds only copies; it goes before the
  // free space is measured.
  remove_stale_staging(game);
  auto plan = plan_restore(*checked, game, mode);
  if (!plan) return std::unexpected(plan.error());

  // Without a staging folder the first change comes before the last entry
  // is read: every entry is checked first, so a damaged one changes nothing.
  if (plan->lean)
    if (auto r = verify_writes(*reader, *plan); !r) return std::unexpected(r.error());
  if (!plan->kept_links.empty()) {
    std::string paths;
    for (const auto& k : plan->kept_links) paths += (paths.empty() ? "" : ", ") + join_path(k);
    log::module("backup_engine")->info("a restore leaves these links in place: {}", paths);
  }

  const std::string label = [&] {
    const std::string name = archive.filename().string();
    return !name.empty() && text::is_valid_utf8(name) ? name : std::string("a restore point");
  }();
  // What a rollback replaces or removes is what the failed import wrote from
  // its package, except what stands in the way of it: only that is saved.
  const auto& to_save = mode == Mode::restore ? plan->saved : plan->saved_obstacles;
  if (!to_save.empty()) {
    FilesBackupRequest point;
    point.reason = fmt::format("Before restoring {}", label);
    point.files = to_save;
    auto made = create_files_backup(installation, point);
    if (!made) return std::unexpected(made.error());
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
    removed = apply_lean(*reader, game, *checked, *plan);
  } else {
    auto staged = stage_writes(*reader, game, *plan);
    if (!staged) return std::unexpected(staged.error());
    removed = apply_plan(game, *checked, *plan, *staged);
  }
  if (!removed) return std::unexpected(removed.error());
  if (!plan->kept.empty()) {
    std::string paths;
    for (const auto& k : plan->kept) paths += (paths.empty() ? "" : ", ") + join_path(k);
    return std::unexpected(restore_failed(fmt::format(
        "{} changed while the import ran and {} left as {} now; everything else was restored",
        paths, plan->kept.size() == 1 ? "was" : "were",
        plan->kept.size() == 1 ? "it is" : "they are")));
  }

  auto now = unix_now_seconds();
  if (!now) return std::unexpected(now.error());
  RestoreResult result;
  result.backupPath = backup_path;
  result.restoredAtUnix = std::to_string(*now);
  for (const auto& r : checked->roots) result.restoredPaths.push_back(join_path(r));
  result.restoredFileCount = checked->file_entry_count;
  result.removedFileCount = *removed;
  return result;
}

}  // namespace

BackupResult<RestoreResult> restore_wow_backup(const std::string& game_path,
                                               const std::string& backup_path) {
  auto installation = check_installation(game_path);
  if (!installation) return std::unexpected(installation.error());
  return restore_wow_backup(*installation, backup_path);
}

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
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  if (hook) hook();
  return run_restore(installation, backup_path, restore::Mode::restore);
}

void set_restore_test_hook(std::function<void()> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

BackupResult<RestoreResult> roll_back_to_restore_point(const std::string& game_path,
                                                       const std::string& backup_path) {
  auto installation = check_installation(game_path);
  if (!installation) return std::unexpected(installation.error());
  return roll_back_to_restore_point(*installation, backup_path);
}

BackupResult<RestoreResult> roll_back_to_restore_point(const Installation& installation,
                                                       const std::string& backup_path) {
  return run_restore(installation, backup_path, restore::Mode::rollback);
}

}  // namespace ondri::backup_engine
