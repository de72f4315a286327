// The installation changed, in the order that keeps it whole the longest:
// what stands in the way goes, each new folder comes in whole, each other
// staged file is moved over its name in one step (a file is never
// half-written in place), what a replaced root held beyond the archive goes
// last, then the created paths of a restore point. Removals never follow
// links.
#include <unistd.h>

#include "backup_engine/restore.hpp"

namespace ondri::backup_engine::restore {

namespace {

BackupResult<void> remove_path(const fs::Path& target) {
  if (auto r = fs::remove_all(target); !r)
    return std::unexpected(restore_failed(os_text(r.error(), target)));
  return {};
}

// The folders of a removed created path, up to but not including WTF,
// Interface and the installation folder, while they are empty.
void prune_empty_parents(const fs::Path& game, RelPath rel) {
  while (rel.size() >= 2) {
    if (::rmdir(native(game, rel).c_str()) != 0) return;
    rel.pop_back();
  }
}

BackupResult<void> move_into_place(const fs::Path& staged, const fs::Path& target) {
  auto r = fs::rename(staged, target);
  if (r) return {};
  // A folder of the installation on another file system (a mount inside
  // it): copied there under a temporary name, then renamed.
  if (r.error() == std::errc::cross_device_link) {
    if (auto c = fs::copy_file_atomic(staged, target); c) return {};
  }
  return std::unexpected(restore_failed(os_text(r.error(), target)));
}

// A staged folder moved in whole; across file systems, made there and its
// content moved one by one.
BackupResult<void> move_folder_into_place(const fs::Path& staged, const fs::Path& target) {
  auto r = fs::rename(staged, target);
  if (r) return {};
  if (r.error() != std::errc::cross_device_link)
    return std::unexpected(restore_failed(os_text(r.error(), target)));
  if (auto c = fs::create_directories(target); !c)
    return std::unexpected(restore_failed(os_text(c.error(), target)));
  auto entries = fs::list_dir(staged, fs::Follow::no);
  if (!entries) return std::unexpected(restore_failed(os_text(entries.error(), staged)));
  for (const auto& e : *entries) {
    auto m = e.status.is_directory() ? move_folder_into_place(e.path, target / e.name)
                                     : move_into_place(e.path, target / e.name);
    if (!m) return m;
  }
  return {};
}

BackupResult<void> apply_changes(const fs::Path& game, const Plan& plan, const Staged& staged) {
  for (const auto& p : plan.obstacles)
    if (auto r = remove_path(native(game, p)); !r) return r;
  for (std::size_t i = 0; i < plan.new_folders.size(); ++i)
    if (auto r = move_folder_into_place(staged.new_folders[i], native(game, plan.new_folders[i]));
        !r)
      return r;
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    if (plan.in_new_folder[i]) continue;
    if (auto r = move_into_place(staged.files[i], native(game, plan.writes[i]->path)); !r) return r;
  }
  for (const auto& p : plan.leftovers)
    if (auto r = remove_path(native(game, p)); !r) return r;
  return {};
}

BackupResult<std::uint64_t> remove_created(const fs::Path& game,
                                           const std::vector<RelPath>& created) {
  std::uint64_t removed = 0;
  for (const auto& c : created) {
    const fs::Path target = native(game, c);
    auto st = fs::status(target, fs::Follow::no);
    if (!st || !st->exists()) continue;
    if (auto r = remove_path(target); !r) return std::unexpected(r.error());
    prune_empty_parents(game, RelPath(c.begin(), c.end() - 1));
    if (removed != UINT64_MAX) ++removed;
  }
  return removed;
}

}  // namespace

BackupResult<std::uint64_t> apply_plan(const fs::Path& game, const CheckedArchive& archive,
                                       const Plan& plan, const Staged& staged) {
  auto applied = apply_changes(game, plan, staged);
  auto removed = applied ? remove_created(game, archive.created)
                         : BackupResult<std::uint64_t>(std::unexpected(applied.error()));
  if (!staged.folder.empty()) (void)fs::remove_all(staged.folder);
  return removed;
}

}  // namespace ondri::backup_engine::restore
