// The import itself, after the checks: the run with its one-import-per-
// installation guard, staging into a private folder, the automatic restore
// point on a thread of its own, the apply through temporary siblings, and
// the rollback through the restore. The game folder is written only by the
// apply, and only once the restore point exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backup_engine/backup_engine.hpp"
#include "import_engine/errors.hpp"
#include "import_engine/records.hpp"
#include "support/fs/fs.hpp"
#include "support/writers/writers.hpp"

namespace ondri::import_engine {

// Called with the phase, a whole percent and, for the steps the job's
// activity list shows, a message.
using ImportProgress =
    std::function<void(ImportPhase phase, std::uint8_t percent, std::optional<std::string>)>;
using ImportCancelFlag = std::shared_ptr<const std::atomic<bool>>;

inline constexpr std::string_view kImportCancelledMessage =
    "Import was cancelled. Existing UI data was preserved or restored.";

// The run as the job's worker calls it; either may be empty.
ImportResultOr<ImportResult> import_ondri_profile(const Installation& installation,
                                                  const std::string& package_path,
                                                  ImportConflictResolution conflict_resolution,
                                                  const ImportSelection& selection,
                                                  const ImportProgress& progress,
                                                  const ImportCancelFlag& cancel);

// The same for a job's worker, whose start claimed the installation for it
// (`held`); without a hold the run claims the installation itself.
ImportResultOr<ImportResult> import_ondri_profile_held(const Installation& installation,
                                                       const std::string& package_path,
                                                       ImportConflictResolution conflict_resolution,
                                                       const ImportSelection& selection,
                                                       const ImportProgress& progress,
                                                       const ImportCancelFlag& cancel,
                                                       const std::shared_ptr<writers::Hold>& held);

// The process-wide import counter (job ids, staging folders, temporary
// names): the current value, then one more. The first value is 1.
std::uint64_t next_import_counter();

// The canonical game folder as text, ASCII letters lower-cased.
std::string installation_key(const fs::Path& canonical_game_path);

// <program>/ImportStaging/<installation>/"{started}-{counter}"; not created.
ImportResultOr<fs::Path> import_staging_dir(const Installation& installation,
                                            std::uint64_t started_at_unix);

// The selection's own mapping; else, with a target character, the mapping
// from the character of the package's share key ("Name - Realm") onto it.
std::optional<ImportProfileMapping> effective_profile_mapping(const ImportSelection& selection,
                                                              std::string_view share_profile_key);

// Where the apply writes an entry: the game folder's existing spelling of
// each component, found without ASCII case, and for components that do not
// exist yet the first spelling any entry uses, so two entries never create
// two folders that differ only in case.
// Held as text: a package may hold 100,000 entries, and a path object keeps
// each of its components apart as well.
struct ImportDestination {
  std::string path;      // on the disk (native text)
  std::string relative;  // below the game folder, '/' between components
  // What the installation held when it was resolved: whether the
  // destination exists, and the components of its outermost missing folder
  // or itself (0: nothing missing).
  bool exists = false;
  std::size_t missing_depth = 0;
};
// One per entry, in the entries' order; a destination reached through a
// symbolic link is refused. The first spelling of a new folder is the one
// met in the apply's order (import_apply_order), so the restore point names
// what the apply makes.
ImportResultOr<std::vector<ImportDestination>> resolve_import_destinations(
    const fs::Path& game_path, std::span<const PackageEntry> entries);

// The order the apply takes the entries in: fewest path components first
// (a folder before what it holds, the AddOns' .toc files before every
// character's AddOns.txt), entries of equal depth as given.
std::vector<std::size_t> import_apply_order(std::span<const PackageEntry> entries);

// Refuses, before anything is written, an import that would turn a folder of
// the installation into a file or a file into a folder, at any depth: a
// file or folder entry whose destination is the other kind (when conflicts
// are overwritten), and any entry below something the installation holds as
// a file. The message names the path.
ImportResultOr<void> refuse_type_replacements(const fs::Path& game,
                                              std::span<const PackageEntry> entries,
                                              std::span<const ImportConflict> conflicts,
                                              ImportConflictResolution resolution);

struct ProfileKeyBinding {
  std::string sourceKey;
  std::string targetKey;
  bool operator==(const ProfileKeyBinding&) const = default;
};

struct ImportApplyOutcome {
  std::optional<std::string> editModeLayout;
  std::uint64_t importedFiles = 0;
  std::uint64_t skippedFiles = 0;
  std::uint64_t unchangedFiles = 0;
  std::uint64_t importedBytes = 0;
  bool operator==(const ImportApplyOutcome&) const = default;
};

struct ImportApplyRequest {
  explicit ImportApplyRequest(Installation checked) : installation(std::move(checked)) {}
  Installation installation;
  fs::Path stagingFolder;
  std::span<const PackageEntry> entries;
  std::span<const ImportConflict> conflicts;
  ImportConflictResolution conflictResolution = ImportConflictResolution::overwrite;
  std::optional<std::string> packageStem;
  std::span<const std::string> enabledAddonFolders;
  std::optional<ProfileKeyBinding> binding;
  ImportProgress progress;
  ImportCancelFlag cancel;
  // resolve_import_destinations of `entries`, when the caller has them.
  std::span<const ImportDestination> destinations;
  // What staging wrote for each entry (its bytes), when the caller staged
  // `entries` itself under their own names: a new folder whose every entry
  // is a plain copy is then moved in whole, in one rename.
  std::span<const std::uint64_t> stagedSizes;
};

// Writes the staged tree into the game folder (skips, merges, regenerated
// AddOns.txt, replacements through temporary siblings) and counts what it
// did. Stops at the first failure; undoing is the caller's restore. A
// temporary sibling of a failed step is removed again.
ImportResultOr<ImportApplyOutcome> apply_import_files(const ImportApplyRequest& request);

// ".{name}.ondri-import-{counter}.tmp" beside `destination` ("import" for a
// name that is not text); takes the next counter value.
fs::Path import_temp_name(const fs::Path& destination);
// Whether a file name has that form.
bool is_import_temp_name(std::string_view name);

// The package file's name without its last extension; none without a name
// or when it is not text.
std::optional<std::string> package_stem(const std::string& package_path);

struct ImportApplyContext {
  explicit ImportApplyContext(Installation checked) : installation(std::move(checked)) {}
  Installation installation;
  std::string packagePath;
  ImportValidation validation;
  std::span<const PackageEntry> entries;
  std::vector<ImportConflict> conflicts;
  ImportConflictResolution conflictResolution = ImportConflictResolution::overwrite;
  std::vector<IdentityNotice> identityNotices;
  std::optional<ImportProfileMapping> effectiveMapping;
  std::optional<ImportProfileMapping> profileMapping;
  std::optional<CharacterTarget> targetCharacter;
  std::string shareProfileKey;
  std::vector<std::string> enabledAddonFolders;
  fs::Path stagingFolder;
  std::uint64_t startedAtUnix = 0;
  ImportProgress progress;
  ImportCancelFlag cancel;
};

// The restore point an import takes: the files it replaces and the paths it
// creates; a folder backup when a file would replace a folder or the reverse.
backup_engine::AutomaticBackup choose_automatic_backup(const ImportApplyContext& context,
                                                       std::span<const ImportDestination> where);

// Staging, the restore point, the apply and the rollback; the result.
ImportResultOr<ImportResult> apply_import_with_backup(const ImportApplyContext& context);

// Removes what an interrupted run of the installation left: its staging
// folders and the temporary siblings its apply had begun. Runs still going
// in this process are left alone. Failures are only logged.
void remove_import_leftovers(const Installation& installation);
// The same for every installation at the program's start, when no run of
// this process goes yet: the staging folders of killed imports, and the
// temporary and partial files in the folders their journals (and those of
// killed clones) name.
void remove_import_leftovers_at_start();

// Tests only: what the engine does at a few points it cannot be made to
// reach otherwise. Set before a run, cleared after it.
struct ImportTestHooks {
  bool refuse_worker_thread = false;   // the job's worker cannot start
  bool refuse_backup_thread = false;   // the backup's thread cannot start
  bool fail_completion_clock = false;  // the clock fails after the apply
  // Called on the named thread as it begins: "worker", "backup"; may throw.
  std::function<void(std::string_view thread)> on_thread_start;
  // Called by the apply before each entry (its path below the game folder,
  // '/' between components), to stand for another program changing the
  // installation while the import writes it.
  std::function<void(std::string_view relative)> before_apply_entry;
};
void set_import_test_hooks(ImportTestHooks hooks);
void clear_import_test_hooks();
ImportTestHooks import_test_hooks();

// Tests only: forget every import job.
void clear_import_jobs_for_tests();

}  // namespace ondri::import_engine
