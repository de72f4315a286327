// `restore_wow_backup`: the steps of restore.hpp in their order. Up to the
// move into place nothing in the installation changes: the archive is
// checked whole, the plan is made by reading only, the restore point of
// every file the restore replaces or removes is written, and the entries to
// write are extracted and verified in a staging folder.
#include "backup_engine/restore.hpp"

#include "path_rules/components.hpp"
#include "support/text/text.hpp"

namespace ondri::backup_engine {

BackupResult<RestoreResult> restore_wow_backup(const std::string& game_path,
                                               const std::string& backup_path) {
  using namespace restore;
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

  auto checked = check_archive(*reader, game);
  if (!checked) return std::unexpected(checked.error());
  // A killed restore's staging folder holds only copies; it goes before the
  // free space is measured.
  remove_stale_staging(game);
  auto plan = plan_restore(*checked, game);
  if (!plan) return std::unexpected(plan.error());

  const std::string label = [&] {
    const std::string name = archive.filename().string();
    return !name.empty() && text::is_valid_utf8(name) ? name : std::string("a restore point");
  }();
  if (!plan->saved.empty()) {
    FilesBackupRequest point;
    point.reason = fmt::format("Before restoring {}", label);
    point.files = plan->saved;
    if (auto r = create_files_backup(game_path, point); !r) return std::unexpected(r.error());
  }

  auto staged = stage_writes(*reader, game, *plan);
  if (!staged) return std::unexpected(staged.error());
  auto removed = apply_plan(game, *checked, *plan, *staged);
  if (!removed) return std::unexpected(removed.error());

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

}  // namespace ondri::backup_engine
