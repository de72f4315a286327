// The steps of a restore, each in its own file:
//
//   restore_checks.cpp   the whole archive checked before anything happens:
//                        names, manifest, entry kinds, names that would be
//                        both a file and a folder
//   restore_plan.cpp     the archive held against the installation: what is
//                        already in place (same size and CRC), what is
//                        written, what stands in the way or is left over,
//                        links, free space, the files the restore point saves
//   restore_staging.cpp  every entry to write extracted and verified in a
//                        staging folder on the installation's file system
//   restore_apply.cpp    the staged files moved into place, what stands in
//                        the way and what is left over removed, the created
//                        paths of a restore point deleted
//   restore.cpp          `restore_wow_backup`, the steps in their order
//
// Nothing in the installation changes before the plan, the checks that every
// name it changes may be changed, the restore point and the staging have all
// succeeded; a failure after that takes back every change it made, and a
// restore stopped after that (a crash, a kill) is undone for the settings by
// restoring its restore point, which removes whatever stands in its way and
// what the restore made anew.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backup_engine/archive.hpp"
#include "backup_engine/backup_engine.hpp"

namespace ondri::backup_engine::restore {

// One archive entry to restore, its path in the installation's own spelling
// of WTF, Interface and WTF/Account.
struct Item {
  std::uint64_t index = 0;
  RelPath path;
  bool is_dir = false;
  std::uint64_t size = 0;  // declared; checked when the entry is read
  std::uint32_t crc = 0;
};

struct CheckedArchive {
  std::vector<Item> items;       // archive order; each file path once (its last entry)
  std::vector<RelPath> roots;    // the include roots as the manifest names them
  std::vector<RelPath> cleared;  // the roots that are replaced whole, on-disk spelling
  std::vector<RelPath> created;  // created paths, on-disk spelling
  // For each created path: whether the manifest marks it as a folder its
  // maker made (a trailing '/'), rather than a file.
  std::vector<bool> created_folder;
  bool files_only = false;
  std::uint64_t file_entry_count = 0;  // every file entry, repeats included
};

BackupResult<CheckedArchive> check_archive(zip::Reader& reader, const fs::Path& game);

// A restore the user asked for, or an import's rollback (no restore point
// of what it replaces, which is the failed import's own writing; removals
// first and each file on its own when room is short).
enum class Mode : std::uint8_t { restore, rollback };

struct Plan {
  // Entries whose content differs from the installation's, in archive order.
  std::vector<const Item*> writes;
  // Folders the installation lacks (or that stand in the way, and go
  // first): each is staged whole, with everything the archive puts below
  // it, and moved in with one rename. Outermost only, parents first.
  std::vector<RelPath> new_folders;
  // Every folder at or below a new folder, parents first, made in the staging.
  std::vector<RelPath> staged_folders;
  // For each write, whether it lies in a new folder (and moves with it).
  std::vector<bool> in_new_folder;
  // What stands in the way of a write or a folder (removed first) and what
  // a replaced root holds that the archive does not (removed last); links
  // are removed as links.
  std::vector<RelPath> obstacles;
  std::vector<RelPath> leftovers;
  // Regular files the restore replaces or removes: the restore point's files.
  std::vector<std::string> saved;
  // Files and folders the restore would remove whose names hold a
  // back-slash: no restore point can keep them.
  std::vector<RelPath> unsavable;
  // Regular files that go with what stands in the way and what is left over.
  std::uint64_t removed_files = 0;
  std::uint64_t write_bytes = 0;
  // Bytes of the files the restore removes or replaces.
  std::uint64_t freed_bytes = 0;
  // A rollback's: the files of what stands in the way (another program put
  // it there; the import wrote none of it), saved before it goes; and the
  // folders found where the import's restore point holds a file, which a
  // rollback leaves where they are (their entries are not written).
  std::vector<std::string> saved_obstacles;
  std::vector<RelPath> kept;
  // A rollback's created paths left in place: a folder where the import
  // made a file.
  std::set<RelPath> kept_created;
  // Links found in a replaced root where the archive has no file: left in
  // place, with whatever the archive holds below them.
  std::vector<RelPath> kept_links;
  // Whether the restore makes room before it writes and puts each file in
  // place on its own (apply_lean): when the drive is too full to stage
  // everything first but holds what the restore writes once what it removes
  // or replaces is gone, and for a rollback that finds the drive too full.
  bool lean = false;
};

BackupResult<Plan> plan_restore(const CheckedArchive& archive, const fs::Path& game, Mode mode);

// Whether the drive still has room for the plan, measured now (the plan
// measures it once; the restore point written after it may share the
// drive): staged, lean, or refused with the space it needs.
BackupResult<void> check_room(const fs::Path& game, Plan& plan, Mode mode);

// The entries to write, extracted into a new staging folder inside the
// installation folder: the new folders as they will stand, the other files
// each on their own. The folder, the staged folder of each new folder and
// the staged file of each write, in the plan's order. On failure nothing is
// left behind.
struct Staged {
  fs::Path folder;
  std::vector<fs::Path> new_folders;
  std::vector<fs::Path> files;
};
// Set, `stop` ends the staging early (with a failure) once the entries in
// hand are written.
BackupResult<Staged> stage_writes(zip::Reader& reader, const fs::Path& game, const Plan& plan,
                                  const std::atomic<bool>* stop = nullptr);

// A staging folder that is not applied, removed whole.
void remove_staging(const Staged& staged);

// Moves the staged files into place and removes what the plan removes, then
// the created paths; answers the number of created paths removed. The
// staging folder is removed on every way out.
// A failure after the first change takes every change back and says so;
// what cannot go back is named, with the restore point `point` (a file
// name, empty for none) that holds the settings as they were.
// With `later` (a folder of the program's own on the installation's drive,
// which the program's start clears of what ended processes left), the many
// files a restore that ended well set aside are moved there under a partial
// name and removed after it has answered; otherwise, or when they cannot be
// moved there, before.
BackupResult<std::uint64_t> apply_plan(const fs::Path& game, const CheckedArchive& archive,
                                       const Plan& plan, const Staged& staged,
                                       const std::string& point, const fs::Path& later = {});

// Removes `folder` whole, its entries side by side on many threads: freeing
// each file's room waits on the file system (on a drive mounted with
// `discard`, a trim of its blocks), and the waits use no processor.
void remove_side_by_side(const fs::Path& folder);

// Removes `folder` (which has a partial name) on a thread of the program's
// own, after the caller has answered; the program's end waits for it, and
// what a killed process left goes with the program's next start, or with
// the next restore of the installation.
void remove_after_answer(fs::Path folder);

// Waits until every folder handed to remove_after_answer is gone.
void wait_for_later_removals();

// Called with the name of each step of a restore as it ends (from the
// thread that did it), for the restore bench's times; none by default.
void set_phase_hook(std::function<void(std::string_view)> hook);
void phase_done(std::string_view step);

// The plan carried out without a staging folder, for a drive without room
// for one: the created paths, what stands in the way and what is left over
// are removed first; then each entry is written beside its name and moved
// over it, those that shrink their file first; a file that cannot be
// written beside the one it replaces (the drive is full) replaces it after
// that one was removed. Answers the number of created paths removed.
// Without room to keep anything aside, a failure part-way says that the
// installation is part restored and names `point`.
BackupResult<std::uint64_t> apply_lean(zip::Reader& reader, const fs::Path& game,
                                       const CheckedArchive& archive, const Plan& plan,
                                       const std::string& point);

// The folder that holds `rel`, opened from the game folder down without
// following a link (made where missing with `create`); a link or a file on
// the way is refused with a sentence that names it. The second form answers
// nothing where a folder on the way is missing.
BackupResult<fs::Dir> open_parent(const fs::Path& game, const RelPath& rel, bool create);
BackupResult<std::optional<fs::Dir>> open_existing_parent(const fs::Path& game, const RelPath& rel);

// Every name the restore will replace or remove, and every folder it will
// make names in, known to allow it now (a file system mounted read-only, an
// immutable file, a folder that refuses writers), and no link on the way:
// found before the first change.
BackupResult<void> check_changeable(const fs::Path& game, const CheckedArchive& archive,
                                    const Plan& plan);

// Every entry the plan writes read through once, its real size and CRC
// checked against the archive's, writing nothing: what a lean restore does
// before its first change, since it has no staging to find a damaged entry
// in.
BackupResult<void> verify_writes(zip::Reader& reader, const Plan& plan);

// "<pid>-<n>" staging folders of restores that were killed.
void remove_stale_staging(const fs::Path& game);

// ---- shared by the steps ----

inline fs::Path native(const fs::Path& root, const RelPath& rel) {
  fs::Path p = root;
  for (const auto& c : rel) p /= c;
  return p;
}

inline std::string os_text(const std::error_code& ec, const fs::Path& p) {
  return fs::error_text(ec) + ": " + p.string();
}

// Whether `path` is `prefix` or lies below it.
inline bool starts_with(const RelPath& path, const RelPath& prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (path[i] != prefix[i]) return false;
  return true;
}

}  // namespace ondri::backup_engine::restore
