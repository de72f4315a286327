// The second half of an import run: the selected entries staged into the
// run's private folder, a restore point of exactly what the apply can
// change written on a thread of its own, the apply, and on its failure the
// restore of that restore point. Nothing in the game folder changes before
// the restore point exists.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "import_engine/destination.hpp"
#include "import_engine/identity.hpp"
#include "import_engine/internal.hpp"
#include "import_engine/package.hpp"
#include "import_engine/run.hpp"
#include "path_rules/entry_rules.hpp"
#include "support/jobs/jobs.hpp"
#include "support/sync/sync.hpp"
#include "support/text/text.hpp"
#include "support/zip/zip.hpp"

namespace ondri::import_engine {

using detail::fail;
namespace bk = backup_engine;

namespace {

ImportEngineError cancelled() {
  return error_of(ImportEngineErrorCode::importCancelled, std::string(kImportCancelledMessage));
}

bool is_set(const ImportCancelFlag& cancel) { return cancel && cancel->load(); }

ImportEngineError staging_failure(const std::error_code& ec, const fs::Path& p) {
  return import_failed_error(fmt::format("{}: {}", detail::path_text(p), fs::error_text(ec)));
}

// Writes one staged file. The file is created new: whatever already stands
// at its place, a link included, makes the step fail rather than be written
// through.
class StagedFile {
 public:
  static ImportResultOr<StagedFile> create(const fs::Path& target) {
    auto out = fs::WriteFile::create(target, fs::WriteFile::Mode::exclusive);
    if (!out) return fail(staging_failure(out.error(), target));
    return StagedFile(std::move(*out), target);
  }
  ImportResultOr<void> write(std::string_view data) {
    if (auto r = out_.write(data); !r) return fail(staging_failure(r.error(), target_));
    return {};
  }
  ImportResultOr<void> close() {
    if (auto r = out_.close(); !r) return fail(staging_failure(r.error(), target_));
    return {};
  }

 private:
  StagedFile(fs::WriteFile out, fs::Path target)
      : out_(std::move(out)), target_(std::move(target)) {}
  fs::WriteFile out_;
  fs::Path target_;
};

// The files among the entries and their bytes: the progress's whole and
// what decides whether staging is worth more than one thread.
struct StagingTotals {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

StagingTotals count_staged(std::span<const PackageEntry> entries) {
  StagingTotals out;
  for (const auto& e : entries) {
    if (e.isDirectory) continue;
    ++out.files;
    out.bytes += e.sizeBytes;
  }
  return out;
}

// Stages one entry at a time, from any of the staging threads; what they
// share (the progress count, the memory budget, the decode slots) is
// guarded by its own lock.
class Stager {
 public:
  Stager(const ImportApplyContext& c, const PackageArchive& archive, std::uint64_t files)
      : c_(c), archive_(archive), total_(files == 0 ? 1 : files), sizes_(c.entries.size(), 0) {}

  // Entry `pos` of the context's; each thread writes the sizes of its own
  // entries only.
  ImportResultOr<void> stage(std::size_t pos) {
    const PackageEntry& e = c_.entries[pos];
    if (is_set(c_.cancel)) return fail(cancelled());
    const fs::Path target = c_.stagingFolder / e.relativePath;
    if (e.isDirectory) return make_folder(target);
    // Its folder was made before the threads started.
    auto out = StagedFile::create(target);
    if (!out) return std::unexpected(out.error());
    auto written = is_adapted(e) ? write_adapted(e, *out) : write_copied(e, *out);
    if (!written) return std::unexpected(written.error());
    if (auto r = out->close(); !r) return r;
    sizes_[pos] = *written;
    staged_one();
    return {};
  }

  // The bytes each entry's staged file holds, once every thread has ended.
  std::vector<std::uint64_t> take_sizes() && { return std::move(sizes_); }

 private:
 public:
  static ImportResultOr<void> make_folder(const fs::Path& target) {
    if (auto r = fs::create_directories(target); !r)
      return fail(staging_failure(r.error(), target));
    return {};
  }

 private:
  bool is_adapted(const PackageEntry& e) const {
    return c_.effectiveMapping && e.sizeBytes <= SAFE_ADAPTER_SIZE_LIMIT &&
           path_rules::is_account_saved_variables_path(e.relativePath, *c_.effectiveMapping);
  }

  // An account-wide file rewritten for the character mapping, held whole;
  // the bytes written.
  ImportResultOr<std::uint64_t> write_adapted(const PackageEntry& e, StagedFile& out) {
    detail::BudgetHold hold(budget_, e.sizeBytes * 3);
    std::string content;
    content.reserve(e.sizeBytes);
    if (auto r = archive_.read_into(e, content, SAFE_ADAPTER_SIZE_LIMIT); !r)
      return std::unexpected(r.error());
    auto adapted = adapt_saved_variables_file(e.relativePath, content, *c_.effectiveMapping);
    if (auto r = out.write(adapted.content); !r) return std::unexpected(r.error());
    return adapted.content.size();
  }

  // Any other file as the package holds it: a small one read whole into
  // the thread's own buffer, a larger one decoded into a shared slot where
  // it fits one, and the rest streamed through; the bytes written (each way
  // checks them against the entry's size).
  ImportResultOr<std::uint64_t> write_copied(const PackageEntry& e, StagedFile& out) {
    auto info = archive_.reader().entry(e.archiveIndex);
    if (!info) return fail(invalid_package_error(info.error().message));
    auto written = [&](ImportResultOr<void> r) -> ImportResultOr<std::uint64_t> {
      if (!r) return std::unexpected(r.error());
      return info->size;
    };
    if (detail::decode_cost(info->size, info->compressed_size) <= detail::kSmallEntryCost) {
      thread_local std::string small;
      if (auto r = archive_.read_into(e, small, detail::kSmallEntryCost); !r)
        return std::unexpected(r.error());
      return written(out.write(small));
    }
    if (detail::DecodeSlots::fits(info->size, info->compressed_size)) {
      auto lease = slots_.take();
      auto content = detail::decode_into_slot(archive_.reader(), *info, lease.slot());
      if (!content) return fail(invalid_package_error(content.error().message));
      return written(out.write(*content));
    }
    auto streamed = archive_.stream(
        e,
        [&](std::string_view piece) -> ImportResultOr<bool> {
          if (auto r = out.write(piece); !r) return std::unexpected(r.error());
          return true;
        },
        1 << 20);
    if (!streamed) return std::unexpected(streamed.error());
    return info->size;
  }

  // Reported as files complete, in order of completion, the percentages
  // rising from 15 to 40.
  void staged_one() {
    sync::MutexLock lock(report_mutex_);
    ++done_;
    if (!c_.progress) return;
    const auto share = jobs::scaled_share(done_, total_, 25);
    const unsigned p = share > 255 ? 40 : std::min<unsigned>(15 + static_cast<unsigned>(share), 40);
    c_.progress(ImportPhase::staging, static_cast<std::uint8_t>(p), std::nullopt);
  }

  const ImportApplyContext& c_;
  const PackageArchive& archive_;
  const std::uint64_t total_;  // the files, at least 1
  sync::Mutex report_mutex_;
  std::uint64_t done_ ONDRI_GUARDED_BY(report_mutex_) = 0;
  std::vector<std::uint64_t> sizes_;  // per entry
  // Account-wide files rewritten for a character mapping are held whole;
  // the budget keeps a few threads from holding many at once.
  detail::MemoryBudget budget_{96ULL << 20};
  detail::DecodeSlots slots_;
};

// Stages the entries side by side on a few threads; the bytes of each
// entry's staged file.
ImportResultOr<std::vector<std::uint64_t>> stage_entries(const ImportApplyContext& c) {
  auto archive = PackageArchive::open(fs::Path(c.packagePath));
  if (!archive) return std::unexpected(archive.error());
  const auto totals = count_staged(c.entries);
  // The folders the files go into, each made once here rather than looked
  // for by every file.
  {
    std::set<std::string> folders;
    for (const auto& e : c.entries)
      if (!e.isDirectory) folders.insert((c.stagingFolder / e.relativePath).parent_path().native());
    for (const auto& f : folders)
      if (auto r = Stager::make_folder(fs::Path(f)); !r) return std::unexpected(r.error());
  }
  Stager stager(c, *archive, totals.files);
  const unsigned threads = detail::threads_for(totals.files, totals.bytes);
  // Each thread takes a run of neighbouring entries at a time: a package
  // lists a folder's files together, and threads creating files in one
  // folder at once wait on that folder's lock in turn. A run is short
  // enough that every thread has several (a few large files stay one a
  // run). The first failure in the entries' order is the one named: every
  // run before a failing one was handed out first and runs to its end.
  const std::size_t count = c.entries.size();
  const std::size_t run = std::clamp<std::size_t>(count / (std::size_t{threads} * 8), 1, 128);
  auto failure = detail::run_in_order(
      (count + run - 1) / run, threads, [&](std::size_t k) -> std::optional<ImportEngineError> {
        for (std::size_t pos = k * run; pos < std::min(count, (k + 1) * run); ++pos)
          if (auto r = stager.stage(pos); !r) return r.error();
        return std::nullopt;
      });
  if (failure) return fail(std::move(*failure));
  return std::move(stager).take_sizes();
}

std::string backup_reason(const std::string& package_path) {
  const fs::Path p(package_path);
  if (!p.has_filename()) return "Before importing a UI";
  return fmt::format("Before importing {}", text::lossy_utf8(p.stem().native()));
}

// What the restore point's thread hands back.
struct BackupRun {
  sync::Mutex mutex;
  std::condition_variable finished;
  bool done ONDRI_GUARDED_BY(mutex) = false;
  bool panicked ONDRI_GUARDED_BY(mutex) = false;
  std::optional<bk::BackupResult<BackupEntry>> result ONDRI_GUARDED_BY(mutex);
};

// Runs the restore point's writer on a thread of its own and reports its
// progress every 200 ms until it ends; the thread is joined before this
// returns.
ImportResultOr<BackupEntry> take_restore_point(const ImportApplyContext& c,
                                               const bk::AutomaticBackup& request) {
  auto counters = std::make_shared<bk::BackupProgress>();
  // Without a cancel flag of the run's own the writer still gets one.
  const bk::CancelFlag flag = c.cancel ? bk::CancelFlag(c.cancel)
                                       : bk::CancelFlag(std::make_shared<std::atomic<bool>>(false));
  BackupRun run;
  const auto hooks = import_test_hooks();
  std::thread thread;
  try {
    if (hooks.refuse_backup_thread)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "could not start the backup thread");
    thread = std::thread([&run, &request, &c, flag, counters, on_start = hooks.on_thread_start] {
      std::optional<bk::BackupResult<BackupEntry>> result;
      bool panicked = false;
      try {
        if (on_start) on_start("backup");
        result = bk::run_automatic_backup(request, c.installation, flag, counters);
      } catch (...) {
        panicked = true;
      }
      sync::MutexLock lock(run.mutex);
      run.result = std::move(result);
      run.panicked = panicked;
      run.done = true;
      run.finished.notify_all();
    });
  } catch (const std::system_error& e) {
    return fail(
        error_of(ImportEngineErrorCode::backupFailed,
                 fmt::format("Automatic backup failed; no data was imported: {}", e.what())));
  }
  {
    sync::MutexLock lock(run.mutex);
    while (!run.done) {
      lock.unlock();
      if (c.progress) {
        const std::uint64_t total = counters->total.load();
        const std::uint64_t processed = std::min(counters->processed.load(), total);
        const auto p = total == 0
                           ? 42u
                           : 42u + static_cast<unsigned>(jobs::scaled_share(processed, total, 16));
        c.progress(ImportPhase::backup, static_cast<std::uint8_t>(p), std::nullopt);
      }
      lock.lock();
      lock.wait_for(run.finished, std::chrono::milliseconds(200),
                    [&]() ONDRI_REQUIRES(run.mutex) { return run.done; });
    }
  }
  thread.join();
  sync::MutexLock ended(run.mutex);  // the thread is gone: held for the analysis' sake
  if (run.panicked || !run.result)
    return fail(error_of(ImportEngineErrorCode::backupFailed,
                         "The backup thread stopped unexpectedly; no data was imported."));
  if (!*run.result) {
    const auto& e = run.result->error();
    if (e.code == bk::BackupEngineErrorCode::backupCancelled) return fail(cancelled());
    return fail(
        error_of(ImportEngineErrorCode::backupFailed,
                 fmt::format("Automatic backup failed; no data was imported: {}", e.message)));
  }
  return std::move(**run.result);
}

}  // namespace

bk::AutomaticBackup choose_automatic_backup(const ImportApplyContext& c,
                                            std::span<const ImportDestination> where) {
  bk::AutomaticBackup out;
  const bool mismatch = std::any_of(c.conflicts.begin(), c.conflicts.end(), [](const auto& x) {
    return x.kind == ImportConflictKind::typeMismatch;
  });
  if (!mismatch) {
    std::set<std::string> conflicts;
    for (const auto& x : c.conflicts) conflicts.insert(x.path);
    bk::FilesBackupRequest files;
    // What the apply makes is named by its outermost new path: a new folder
    // (marked by its trailing '/') stands for everything in it, which the
    // restore removes with it, and a new file in a folder the installation
    // has is named itself. A folder is listed even when the file in it was
    // never written, so that undoing the import leaves no empty folder.
    std::set<std::string> new_folders;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const auto& e = c.entries[i];
      if (conflicts.contains(path_to_slash_string(e.relativePath))) {
        if (!e.isDirectory && c.conflictResolution == ImportConflictResolution::overwrite)
          files.files.push_back(where[i].relative);
        continue;
      }
      const ImportDestination& d = where[i];
      if (d.exists || d.missing_depth == 0) continue;
      // The components of the outermost missing path, as the destinations
      // were resolved just before.
      std::size_t cut = 0;
      for (std::size_t n = 0; n < d.missing_depth && cut != std::string::npos; ++n)
        cut = d.relative.find('/', n == 0 ? 0 : cut + 1);
      if (cut == std::string::npos) {  // the destination itself is the outermost missing
        if (!e.isDirectory)
          files.createdPaths.push_back(d.relative);
        else if (new_folders.insert(d.relative).second)
          files.createdPaths.push_back(d.relative + "/");
        continue;
      }
      std::string rel = d.relative.substr(0, cut);
      if (new_folders.insert(rel).second) files.createdPaths.push_back(std::move(rel) + "/");
    }
    files.reason = backup_reason(c.packagePath);
    out.files = std::move(files);
    return out;
  }
  bk::BackupRequest scoped;
  scoped.reason = std::nullopt;
  const bool all_wtf = std::all_of(c.entries.begin(), c.entries.end(), [](const auto& e) {
    return path_rules::is_wtf_path(e.relativePath);
  });
  if (!all_wtf) {
    scoped.scope = bk::BackupScope::full;
    scoped.includeInterface = true;
    out.scoped = std::move(scoped);
    return out;
  }
  std::vector<std::string> accounts;
  bool every_under_an_account = true;
  for (const auto& e : c.entries) {
    const auto parts = path_rules::path_component_strings(e.relativePath);
    if (parts.size() < 3 || !text::iequals(parts[0], "wtf") ||
        !text::iequals(parts[1], "account")) {
      every_under_an_account = false;
      break;
    }
    if (std::none_of(accounts.begin(), accounts.end(),
                     [&](const std::string& a) { return text::fold_equals(a, parts[2]); }))
      accounts.push_back(parts[2]);
  }
  scoped.includeInterface = false;
  if (every_under_an_account && accounts.size() == 1) {
    scoped.scope = bk::BackupScope::account;
    scoped.accountName = accounts[0];
  } else {
    scoped.scope = bk::BackupScope::full;
  }
  out.scoped = std::move(scoped);
  return out;
}

ImportResultOr<ImportResult> apply_import_with_backup(const ImportApplyContext& c) {
  auto report = [&](ImportPhase phase, std::uint8_t percent, std::optional<std::string> message) {
    if (c.progress) c.progress(phase, percent, std::move(message));
  };

  auto staged_sizes = stage_entries(c);
  if (!staged_sizes) return std::unexpected(staged_sizes.error());
  report(ImportPhase::backup, 42, "Package staged securely");
  if (is_set(c.cancel)) return fail(cancelled());

  auto where = resolve_import_destinations(c.installation.path(), c.entries);
  if (!where) return std::unexpected(where.error());
  auto backup = [&] {
    const auto request = choose_automatic_backup(c, *where);
    return take_restore_point(c, request);
  }();
  if (!backup) return std::unexpected(backup.error());
  detail::return_free_memory();
  report(ImportPhase::applying, 58,
         fmt::format("Backup created successfully ({})", backup->fileName));
  if (is_set(c.cancel)) return fail(cancelled());

  std::optional<ProfileKeyBinding> binding;
  if (!c.shareProfileKey.empty() && c.targetCharacter)
    binding = ProfileKeyBinding{
        c.shareProfileKey,
        fmt::format("{} - {}", c.targetCharacter->characterName, c.targetCharacter->realmName)};

  // The folders the apply will put temporary siblings into, for the
  // clean-up after a run that was killed.
  std::vector<fs::Path> folders;
  {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      if (c.entries[i].isDirectory) continue;
      fs::Path parent = fs::Path((*where)[i].path).parent_path();
      if (seen.insert(parent.native()).second) folders.push_back(std::move(parent));
    }
  }
  auto applied = [&]() -> ImportResultOr<ImportApplyOutcome> {
    if (auto r = detail::write_apply_journal(c.stagingFolder, folders); !r)
      return std::unexpected(r.error());
    ImportApplyRequest a(c.installation);
    a.stagingFolder = c.stagingFolder;
    a.entries = c.entries;
    a.conflicts = c.conflicts;
    a.conflictResolution = c.conflictResolution;
    a.packageStem = package_stem(c.packagePath);
    a.enabledAddonFolders = c.enabledAddonFolders;
    a.binding = binding;
    a.progress = c.progress;
    a.cancel = c.cancel;
    a.destinations = *where;
    a.stagedSizes = *staged_sizes;
    // Whatever stops the apply, an exception included, is rolled back.
    try {
      return apply_import_files(a);
    } catch (const std::exception& e) {
      return fail(import_failed_error(e.what()));
    } catch (...) {
      return fail(import_failed_error("unknown failure"));
    }
  }();
  if (!applied) {
    const ImportEngineError failure = applied.error();
    auto restored = bk::roll_back_to_restore_point(c.installation, backup->backupPath);
    if (restored) return fail(failure);
    return fail(
        error_of(ImportEngineErrorCode::rollbackFailed,
                 fmt::format("{} Automatic rollback also failed: {}. Backup: {}", failure.message,
                             restored.error().message, backup->backupPath)));
  }
  report(ImportPhase::finalizing, 96, fmt::format("Applied {} files", applied->importedFiles));

  // Every file is in place: a clock that cannot be read now does not make
  // the import a failure; the start time stands in.
  std::uint64_t completed = c.startedAtUnix;
  if (!import_test_hooks().fail_completion_clock) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    if (secs >= 0) completed = static_cast<std::uint64_t>(secs);
  }

  ImportResult r;
  r.packagePath = text::lossy_utf8(c.packagePath);
  r.startedAtUnix = std::to_string(c.startedAtUnix);
  r.completedAtUnix = std::to_string(completed);
  r.conflictResolution = c.conflictResolution;
  r.validation = c.validation;
  r.conflicts = c.conflicts;
  r.backup = std::move(*backup);
  r.importedFiles = applied->importedFiles;
  r.skippedFiles = applied->skippedFiles;
  r.unchangedFiles = applied->unchangedFiles;
  r.importedBytes = applied->importedBytes;
  r.profileMapping = c.profileMapping;
  r.addonCompatibility = c.identityNotices;
  r.editModeLayout = applied->editModeLayout;
  return r;
}

}  // namespace ondri::import_engine
