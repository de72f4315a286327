// The installation changed, in the order that keeps it whole the longest:
// what stands in the way goes, each new folder comes in whole, each other
// staged file is moved over its name in one step (a file is never
// half-written in place), what a replaced root held beyond the archive goes
// last, then the created paths of a restore point. Removals never follow
// links.
#include <unistd.h>

#include <algorithm>

#include "backup_engine/removed_files.hpp"
#include "backup_engine/restore.hpp"
#include "support/cleanup/cleanup.hpp"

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
                                           const std::vector<RelPath>& created,
                                           const std::set<RelPath>& kept) {
  std::uint64_t removed = 0;
  for (const auto& c : created) {
    if (kept.contains(c)) continue;
    const fs::Path target = native(game, c);
    auto st = fs::status(target, fs::Follow::no);
    if (!st || !st->exists()) continue;
    // The count is of files, as every other count the player reads: a created
    // folder counts what it held.
    const std::uint64_t files = files_removed_with(target);
    if (auto r = remove_path(target); !r) return std::unexpected(r.error());
    prune_empty_parents(game, RelPath(c.begin(), c.end() - 1));
    removed = files > UINT64_MAX - removed ? UINT64_MAX : removed + files;
  }
  return removed;
}

// An entry's bytes into a new file at `target`, checked against its size
// and CRC; a failure of the file system is also given as its code.
BackupResult<void> extract_entry(zip::Reader& reader, const Item& item, const fs::Path& target,
                                 std::error_code& write_error) {
  auto out = fs::WriteFile::create(target, fs::WriteFile::Mode::exclusive);
  if (!out) {
    write_error = out.error();
    return std::unexpected(restore_failed(os_text(out.error(), target)));
  }
  auto n = reader.read_to(item.index, [&](std::string_view chunk) -> zip::Result<void> {
    if (auto w = out->write(chunk); !w) {
      write_error = w.error();
      return std::unexpected(zip::Error{zip::Error::Kind::io, "write failed", w.error()});
    }
    return {};
  });
  if (!n) {
    if (write_error) return std::unexpected(restore_failed(os_text(write_error, target)));
    return std::unexpected(restore_failed(n.error().message));
  }
  if (auto c = out->close(); !c) {
    write_error = c.error();
    return std::unexpected(restore_failed(os_text(c.error(), target)));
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
BackupResult<void> write_in_place(zip::Reader& reader, const Item& item, const fs::Path& target) {
  if (auto r = fs::create_directories(target.parent_path()); !r)
    return std::unexpected(restore_failed(os_text(r.error(), target.parent_path())));
  const fs::Path beside = fs::partial_sibling(target);
  Cleanup remove_beside([&] { (void)fs::remove_file(beside); });
  std::error_code write_error;
  auto written = extract_entry(reader, item, beside, write_error);
  if (!written && is_full(write_error)) {
    (void)fs::remove_file(beside);
    auto st = fs::status(target, fs::Follow::no);
    if (st && st->exists() && !st->is_directory()) {
      if (auto r = fs::remove_file(target); !r)
        return std::unexpected(restore_failed(os_text(r.error(), target)));
      write_error.clear();
      written = extract_entry(reader, item, beside, write_error);
    }
  }
  if (!written) return written;
  if (auto r = fs::rename(beside, target); !r)
    return std::unexpected(restore_failed(os_text(r.error(), target)));
  remove_beside.cancel();
  return {};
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
                                       const CheckedArchive& archive, const Plan& plan) {
  auto removed = remove_created(game, archive.created, plan.kept_created);
  if (!removed) return removed;
  for (const auto* list : {&plan.obstacles, &plan.leftovers})
    for (const auto& p : *list)
      if (auto r = remove_path(native(game, p)); !r) return std::unexpected(r.error());
  for (const auto& f : plan.staged_folders) {
    const fs::Path dir = native(game, f);
    if (auto r = fs::create_directories(dir); !r)
      return std::unexpected(restore_failed(os_text(r.error(), dir)));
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
    if (auto r = write_in_place(reader, *w, native(game, w->path)); !r)
      return std::unexpected(r.error());
  return removed;
}

BackupResult<std::uint64_t> apply_plan(const fs::Path& game, const CheckedArchive& archive,
                                       const Plan& plan, const Staged& staged) {
  auto applied = apply_changes(game, plan, staged);
  auto removed = applied ? remove_created(game, archive.created, plan.kept_created)
                         : BackupResult<std::uint64_t>(std::unexpected(applied.error()));
  if (!staged.folder.empty()) (void)fs::remove_all(staged.folder);
  return removed;
}

}  // namespace ondri::backup_engine::restore
