// One clone, start to end. The restore point is complete before the first
// target file is touched, so every outcome after it can be undone by
// restoring it; the copy goes file by file through a temporary sibling, so a
// failure leaves no half-written file.
#include "character_clone/run.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "addon_settings/classification.hpp"
#include "character_clone/clone_files.hpp"
#include "character_clone/errors.hpp"
#include "path_rules/storage.hpp"
#include "profile_keys/profile_keys.hpp"
#include "support/jobs/jobs.hpp"
#include "support/log/log.hpp"
#include "support/sync/sync.hpp"
#include "support/text/text.hpp"

namespace ondri::character_clone {

namespace bk = backup_engine;

namespace {

constexpr std::string_view kCharacterEditModeCache = "edit-mode-cache-character.txt";
constexpr std::string_view kAccountEditModeCache = "edit-mode-cache-account.txt";

sync::Mutex g_hook_mutex;
CloneStepHook g_hook ONDRI_GUARDED_BY(g_hook_mutex);

void step(ClonePhase phase, std::uint64_t files) {
  CloneStepHook hook;
  {
    sync::MutexLock lock(g_hook_mutex);
    hook = g_hook;
  }
  if (hook) hook(phase, files);
}

bool is_set(const CloneCancelFlag& cancel) {
  return cancel && cancel->load(std::memory_order_relaxed);
}

std::string path_text(const fs::Path& p) { return text::lossy_utf8(p.native()); }

// floor(scale * part / whole) without overflow; part <= whole.
std::uint8_t share_of(std::uint64_t part, std::uint64_t whole, unsigned scale) {
  return static_cast<std::uint8_t>(jobs::scaled_share(part, whole, scale));
}

// Copies the restore point writer's counters into the clone's progress every
// 150 ms (the first pass at once) until it is told to stop.
class BackupMirror {
 public:
  BackupMirror(const bk::BackupProgress& from, CloneProgress& to) : from_(from), to_(to) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Without the thread the clone only shows less progress.
    }
  }
  ~BackupMirror() {
    {
      sync::MutexLock lock(mutex_);
      stop_ = true;
    }
    woken_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    sync::MutexLock lock(mutex_);
    while (!stop_) {
      const std::uint64_t total = from_.total.load(std::memory_order_relaxed);
      const std::uint64_t processed =
          std::min(from_.processed.load(std::memory_order_relaxed), total);
      to_.totalBytes.store(total, std::memory_order_relaxed);
      to_.processedBytes.store(processed, std::memory_order_relaxed);
      to_.percent.store(share_of(processed, total, 80), std::memory_order_relaxed);
      lock.wait_for(woken_, std::chrono::milliseconds(150),
                    [this]() ONDRI_REQUIRES(mutex_) { return stop_; });
    }
  }

  const bk::BackupProgress& from_;
  CloneProgress& to_;
  sync::Mutex mutex_;
  std::condition_variable woken_;
  bool stop_ ONDRI_GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

bk::BackupResult<BackupEntry> backup_before_clone(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request,
    const CloneCancelFlag& cancel, CloneProgress& progress,
    const std::optional<std::vector<fs::Path>>& switched_files) {
  auto backup_progress = std::make_shared<bk::BackupProgress>();
  BackupMirror mirror(*backup_progress, progress);
  const auto files_request = clone_backup_request(installation, request, switched_files);
  return bk::create_files_backup(installation, files_request, cancel, backup_progress);
}

// A clone that failed half-way put back from its restore point, in the
// restore's rollback form (its own writing replaced, nothing else saved
// first); the message says whether that worked and names the point either
// way.
CharacterCloneError failed_after_backup(const path_rules::InstallationPath& installation,
                                        const BackupEntry& backup, const std::string& what) {
  auto undone = bk::roll_back_to_restore_point(installation, backup.backupPath);
  if (undone)
    return clone_failed(fmt::format("{}. The previous settings were put back from the backup {}.",
                                    what, backup.fileName));
  log::module("character_clone")
      ->warn("Could not put back the restore point {}: {}", backup.fileName,
             undone.error().message);
  return clone_failed(
      fmt::format("{}. The backup {} has the previous settings.", what, backup.fileName));
}

// The folders a clone writes partial files into, in a journal below the
// installation's ImportStaging folder (the form an import's apply journal
// has), so that the program's next start removes what a killed clone left
// there. Gone when the clone ends, however it ends.
class CloneJournal {
 public:
  CloneJournal(const path_rules::InstallationPath& installation,
               const std::set<fs::Path>& folders) {
    auto base =
        path_rules::installation_storage_dir(installation, path_rules::StorageKind::importStaging);
    if (!base) return;
    static std::atomic<std::uint64_t> counter{0};
    const fs::Path path = *base / fmt::format("clone-{}-{}.journal", ::getpid(), counter++);
    std::string text;
    for (const auto& f : folders) {
      text += f.native();
      text += '\0';
    }
    if (!fs::create_directories(*base) || !fs::write_file_atomic(path, text)) {
      log::module("character_clone")
          ->warn("Could not write the clone's journal {}", path_text(path));
      return;
    }
    path_ = path;
  }
  ~CloneJournal() {
    if (!path_.empty()) (void)fs::remove_file(path_);
  }
  CloneJournal(const CloneJournal&) = delete;
  CloneJournal& operator=(const CloneJournal&) = delete;

 private:
  fs::Path path_;
};

std::string failed_switches(const std::vector<profile_keys::FailedWrite>& failed) {
  std::string out;
  for (const auto& f : failed) {
    if (!out.empty()) out += "; ";
    out += fmt::format("{}: {}", path_text(f.path), f.error);
  }
  return out;
}

}  // namespace

ClonePhase CloneProgress::current_phase() const {
  const auto v = phase.load(std::memory_order_relaxed);
  return v <= static_cast<std::uint8_t>(ClonePhase::done) ? static_cast<ClonePhase>(v)
                                                          : ClonePhase::backingUp;
}

void set_clone_step_hook(CloneStepHook hook) {
  sync::MutexLock lock(g_hook_mutex);
  g_hook = std::move(hook);
}

void remove_writer_leftovers(const path_rules::InstallationPath& installation) {
  const fs::Path& game = installation.path();
  // A killed restore's staging copy in the game folder (it holds only
  // copies, and what its restore point holds).
  if (auto r = fs::remove_stale_partials(game, false); !r)
    log::module("character_clone")
        ->warn("Could not remove what an interrupted restore left in {}: {}", path_text(game),
               fs::error_text(r.error()));
  if (auto wtf = fs::find_child(game, "WTF", true)) {
    if (auto r = fs::remove_stale_partials(*wtf, true); !r)
      log::module("character_clone")
          ->warn("Could not remove what an interrupted clone left in {}: {}", path_text(*wtf),
                 fs::error_text(r.error()));
  }
}

bk::FilesBackupRequest clone_backup_request(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request,
    const std::optional<std::vector<fs::Path>>& switched_files) {
  const fs::Path& game = installation.path();
  bk::FilesBackupRequest out;
  out.reason = fmt::format("Before cloning {} onto {}", request.source.characterName,
                           request.target.characterName);
  std::set<std::string> in_files, in_created;
  auto add = [&](const fs::Path& path, const std::string& relative) {
    auto st = fs::status(path, fs::Follow::yes);
    if (!st) return;
    if (st->is_file()) {
      if (in_files.insert(relative).second) out.files.push_back(relative);
    } else if (!st->exists()) {
      if (in_created.insert(relative).second) out.createdPaths.push_back(relative);
    }
  };

  const CloneFileSet set = collect_clone_files(installation, request);
  for (const auto* list : {&set.characterFiles, &set.accountFiles})
    for (const auto& f : *list) add(f.target, f.targetRelative);
  const GameFolder t = character_settings_dir(game, request.target);
  const GameFolder ta = account_settings_dir(game, request.target.accountName);
  const GameFolder t_cache = t.child(kCharacterEditModeCache);
  const GameFolder ta_cache = ta.child(kAccountEditModeCache);
  add(t_cache.path, t_cache.relative);
  add(ta_cache.path, ta_cache.relative);

  if (const auto plan = clone_profile_key_plan(installation, request)) {
    std::vector<fs::Path> changed;
    if (switched_files) {
      changed = *switched_files;
    } else {
      // Files the copy replaces are in the request already, whatever the
      // switch does to them; only the others need a look.
      profile_keys::RebindOptions options{.maxFileBytes = kMaxProfileKeyFileBytes};
      for (const auto& f : set.accountFiles) {
        if (f.target.parent_path() == plan->savedVariablesDir.path)
          options.skipNames.push_back(f.target.filename().string());
      }
      changed = profile_keys::rebind_profile_keys_in_dir(
                    plan->savedVariablesDir.path, plan->sourceKey, plan->targetKey, false, options)
                    .changedFiles;
    }
    for (const auto& p : changed) {
      const GameFolder f = plan->savedVariablesDir.child(p.filename().string());
      add(f.path, f.relative);
    }
  }
  std::erase_if(out.files, [&](const std::string& p) { return in_created.contains(p); });
  return out;
}

CloneResult<writers::Hold> claim_for_clone(const path_rules::InstallationPath& installation,
                                           const CharacterCloneRequest& request) {
  auto claimed =
      writers::claim(installation.path(), writers::Writer::clone(request.target.accountName,
                                                                 request.source.characterName,
                                                                 request.target.characterName));
  if (!claimed) return std::unexpected(invalid_request(claimed.error()));
  return std::move(*claimed);
}

CloneResult<CharacterCloneResult> run_character_clone(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request,
    CloneCancelFlag cancel, SharedCloneProgress progress) {
  // The request's own faults come before a refusal for another writer.
  if (auto r = check_clone_request(installation, request); !r) return std::unexpected(r.error());
  auto hold = claim_for_clone(installation, request);
  if (!hold) return std::unexpected(hold.error());
  return run_held_character_clone(installation, request, std::move(cancel), std::move(progress));
}

CloneResult<CharacterCloneResult> run_held_character_clone(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request,
    CloneCancelFlag cancel, SharedCloneProgress progress) {
  if (!progress) progress = std::make_shared<CloneProgress>();
  remove_writer_leftovers(installation);
  auto plan = detail::plan(installation, request, /*dry_run=*/false);
  if (!plan) return std::unexpected(plan.error());

  // Only a clone without files needs the switch's count to know whether it
  // has work; the dry run it makes then also serves the restore point when
  // it looked at the very folder the switch rewrites.
  std::optional<std::vector<fs::Path>> switched_files;
  if (plan->characterFiles == 0 && plan->accountFiles == 0) {
    std::uint64_t switched = 0;
    if (const auto key_plan = clone_profile_key_plan(installation, request)) {
      const fs::Path source_sv =
          account_settings_dir(installation.path(), request.source.accountName)
              .fixed_child("SavedVariables")
              .path;
      auto dry = profile_keys::rebind_profile_keys_in_dir(
          source_sv, key_plan->sourceKey, key_plan->targetKey, false,
          {.maxFileBytes = kMaxProfileKeyFileBytes});
      switched = dry.changedFileCount;
      if (source_sv == key_plan->savedVariablesDir.path)
        switched_files = std::move(dry.changedFiles);
    }
    if (switched == 0) return std::unexpected(invalid_request(std::string(kNothingToCopy)));
  }

  // A link out of the installation is refused before the restore point,
  // which could not be restored through it.
  const CloneFileSet planned = collect_clone_files(installation, request);
  if (auto r = check_clone_targets(installation, request, planned); !r)
    return std::unexpected(r.error());
  const CloneJournal journal(installation, clone_target_folders(installation, request, planned));

  progress->phase.store(static_cast<std::uint8_t>(ClonePhase::backingUp));
  step(ClonePhase::backingUp, 0);
  auto backup = backup_before_clone(installation, request, cancel, *progress, switched_files);
  if (!backup) {
    if (backup.error().code == bk::BackupEngineErrorCode::backupCancelled)
      return std::unexpected(clone_cancelled(std::string(kStoppedBeforeCopy)));
    return std::unexpected(clone_failed(backup.error().message));
  }

  const CloneFileSet set = collect_clone_files(installation, request);
  std::uint64_t total = 0;
  for (const auto* list : {&set.characterFiles, &set.accountFiles})
    for (const auto& f : *list) total = total > UINT64_MAX - f.size ? UINT64_MAX : total + f.size;
  progress->totalBytes.store(total);
  progress->processedBytes.store(0);
  progress->percent.store(80);
  progress->phase.store(static_cast<std::uint8_t>(ClonePhase::copying));
  std::uint64_t count = 0, copied = 0;
  for (const auto* list : {&set.characterFiles, &set.accountFiles}) {
    for (const auto& f : *list) {
      step(ClonePhase::copying, count);
      if (is_set(cancel))
        return std::unexpected(clone_cancelled(
            fmt::format("Stopped after {} files. The backup {} has the previous settings.", count,
                        backup->fileName)));
      auto dir = open_target_folder(installation.path(), f.target.parent_path());
      if (!dir)
        return std::unexpected(failed_after_backup(installation, *backup, dir.error().message));
      auto n = dir->copy_in(f.source, f.target.filename().string());
      if (!n)
        return std::unexpected(failed_after_backup(
            installation, *backup,
            fmt::format("Could not copy {}: {}", path_text(f.source), fs::error_text(n.error()))));
      ++count;
      copied = copied > UINT64_MAX - *n ? UINT64_MAX : copied + *n;
      const std::uint64_t processed = std::min(total, copied);
      progress->processedBytes.store(processed);
      progress->percent.store(total == 0 ? 96 : 80 + share_of(processed, total, 16));
    }
  }

  progress->phase.store(static_cast<std::uint8_t>(ClonePhase::switchingProfiles));
  progress->percent.store(96);
  step(ClonePhase::switchingProfiles, count);
  // A link put on the way of the switch or the Edit Mode carry-over while
  // the files were copied stops them; both then write only through folders
  // held open from the game folder down, so one put there later is refused.
  if (auto r = check_clone_targets(installation, request, planned); !r)
    return std::unexpected(failed_after_backup(installation, *backup, r.error().message));
  std::uint64_t profile_key_files = 0;
  if (const auto key_plan = clone_profile_key_plan(installation, request)) {
    // An account without a SavedVariables folder has nothing to switch.
    const auto st = fs::status(key_plan->savedVariablesDir.path, fs::Follow::yes);
    std::optional<fs::Dir> folder;
    if (st && st->is_directory()) {
      auto opened = open_target_folder(installation.path(), key_plan->savedVariablesDir.path);
      if (!opened)
        return std::unexpected(failed_after_backup(installation, *backup, opened.error().message));
      folder = std::move(*opened);
    }
    const auto done =
        folder ? profile_keys::rebind_profile_keys_in_dir(
                     key_plan->savedVariablesDir.path, key_plan->sourceKey, key_plan->targetKey,
                     true, {.maxFileBytes = kMaxProfileKeyFileBytes, .into = &*folder})
               : profile_keys::ProfileKeyRebindOutcome{};
    profile_key_files = done.writtenFileCount;
    // Each failed file is still whole (its new text went to a temporary
    // sibling); the restore point holds the previous state of all of them.
    if (!done.failedWrites.empty())
      return std::unexpected(
          failed_after_backup(installation, *backup,
                              fmt::format("Could not switch the AddOn profiles in {}",
                                          failed_switches(done.failedWrites))));
  }

  if (!addon_settings::is_excluded(request.excludedCategories, SettingsCategory::layout))
    carry_over_edit_mode_layout(installation, request);

  return CharacterCloneResult{count, copied, profile_key_files, std::move(*backup)};
}

std::optional<std::size_t> find_edit_mode_layout(std::span<const edit_mode::EditModeLayout> layouts,
                                                 std::string_view name) {
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    if (text::iequals(layouts[i].name, name)) return i;
  }
  return std::nullopt;
}

// A whole file written into a folder of the installation held open from the
// game folder down without following links: under a partial name, then
// renamed over its own, so a link put on the way is refused, not followed.
bool write_into(const fs::Path& game, const fs::Path& file, std::string_view content) {
  auto dir = open_target_folder(game, file.parent_path());
  if (!dir) return false;
  const std::string name = file.filename().string();
  const std::string temp = fs::partial_sibling(file).filename().string();
  auto out = dir->create_new(temp);
  if (!out) return false;
  if (!out->write(content) || !out->close() || !dir->rename(temp, name)) {
    (void)dir->remove_file(temp);
    return false;
  }
  return true;
}

bool copy_into(const fs::Path& game, const fs::Path& from, const fs::Path& to) {
  auto dir = open_target_folder(game, to.parent_path());
  return dir && dir->copy_in(from, to.filename().string());
}

namespace {

// The carry-over itself; with `apply` false it writes nothing and answers the
// number of files it would have written.
std::uint64_t edit_mode_layout_carry(const path_rules::InstallationPath& installation,
                                     const CharacterCloneRequest& request, bool apply) {
  namespace em = edit_mode;
  std::uint64_t writes = 0;
  const fs::Path& game = installation.path();
  const fs::Path s = character_settings_dir(game, request.source).path;
  const fs::Path t = character_settings_dir(game, request.target).path;
  const fs::Path sa = account_settings_dir(game, request.source.accountName).path;
  const fs::Path ta = account_settings_dir(game, request.target.accountName).path;

  const auto source_cache = fs::read_file(s / kCharacterEditModeCache);
  if (!source_cache) return writes;
  const auto most_used = em::most_used_edit_mode_layout(*source_cache);
  if (!most_used || *most_used < 0) return writes;
  auto index = static_cast<std::uint64_t>(*most_used);
  const auto target_cache = fs::read_file(t / kCharacterEditModeCache);
  const std::string& base = target_cache ? *target_cache : *source_cache;

  if (index >= 2) {
    const auto sa_text = fs::read_file(sa / kAccountEditModeCache);
    if (!sa_text) return writes;
    const auto sa_cache = em::parse_edit_mode_layouts(*sa_text);
    if (!sa_cache || index - 2 >= sa_cache->layouts.size()) return writes;
    const auto& layout = sa_cache->layouts[index - 2];
    if (!same_account(request)) {
      const fs::Path ta_file = ta / kAccountEditModeCache;
      const auto st = fs::status(ta_file, fs::Follow::yes);
      if (st && st->is_file()) {
        const auto ta_text = fs::read_file(ta_file);
        if (!ta_text) return writes;
        auto ta_cache = em::parse_edit_mode_layouts(*ta_text);
        if (!ta_cache) return writes;
        if (const auto at = find_edit_mode_layout(ta_cache->layouts, layout.name)) {
          index = *at + 2;
        } else {
          auto copy = em::edit_mode_layout_name(*sa_cache, index - 2, layout.name);
          if (!copy) return writes;
          const auto at_new = em::push_edit_mode_layout(*ta_cache, std::move(*copy));
          if (apply && !write_into(game, ta_file, em::join_edit_mode_tokens(*ta_cache)))
            return writes;
          ++writes;
          index = at_new + 2;
        }
      } else if (apply && !copy_into(game, sa / kAccountEditModeCache, ta_file)) {
        return writes;
      } else {
        ++writes;
      }
    }
  }
  const auto text = em::set_edit_mode_active_layouts(base, index);
  if (!text) return writes;
  if (!apply) return writes + 1;
  return write_into(game, t / kCharacterEditModeCache, *text) ? writes + 1 : writes;
}

}  // namespace

void carry_over_edit_mode_layout(const path_rules::InstallationPath& installation,
                                 const CharacterCloneRequest& request) {
  (void)edit_mode_layout_carry(installation, request, true);
}

std::uint64_t edit_mode_layout_writes(const path_rules::InstallationPath& installation,
                                      const CharacterCloneRequest& request) {
  return edit_mode_layout_carry(installation, request, false);
}

CloneResult<CharacterCloneResult> clone_character_ui(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request) {
  auto cancel = std::make_shared<const std::atomic<bool>>(false);
  return run_character_clone(installation, request, cancel, std::make_shared<CloneProgress>());
}

}  // namespace ondri::character_clone
