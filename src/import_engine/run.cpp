// One import run, start to end: every check before anything is written, in
// a fixed order, then staging, the restore point, the apply and, on
// failure, the rollback (staging.cpp). One run per installation at a time,
// however its path is spelled.
#include "import_engine/run.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_set>

#include "import_engine/import_engine.hpp"
#include "import_engine/internal.hpp"
#include "path_rules/entry_rules.hpp"
#include "path_rules/storage.hpp"
#include "support/log/log.hpp"
#include "support/sync/sync.hpp"
#include "support/text/text.hpp"
#include "support/writers/writers.hpp"

namespace ondri::import_engine {

using detail::fail;

namespace {

std::atomic<std::uint64_t> g_import_counter{1};

sync::Mutex g_hooks_mutex;
ImportTestHooks g_hooks ONDRI_GUARDED_BY(g_hooks_mutex);

// Whole seconds since 1970, or the clock's complaint.
std::expected<std::uint64_t, std::string> unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  if (secs < 0) return std::unexpected(std::string("system clock is set before 1970"));
  return static_cast<std::uint64_t>(secs);
}

// Removes a staging folder whole, the folders a few levels down side by
// side: it holds the files the apply replaced and, for a package of many
// folders, as many emptied ones, and each removal waits on the file system.
fs::Result<std::uint64_t> remove_staging(const fs::Path& staging) {
  std::vector<fs::Path> level{staging};
  for (int depth = 0; depth < 4 && !level.empty() && level.size() < 64; ++depth) {
    std::vector<fs::Path> next;
    for (const auto& folder : level) {
      auto listed = fs::list_dir(folder, fs::Follow::no);
      if (!listed) break;
      for (auto& e : *listed)
        if (e.status.is_directory() && !e.status.is_link) next.push_back(std::move(e.path));
    }
    level = std::move(next);
  }
  if (level.size() > 1)
    (void)detail::run_in_order(level.size(), detail::worker_threads(),
                               [&](std::size_t i) -> std::optional<ImportEngineError> {
                                 // A failure here is met again, and named, below.
                                 (void)fs::remove_all(level[i]);
                                 return std::nullopt;
                               });
  return fs::remove_all(staging);
}

// Removes the run's staging folder however the run ends.
class StagingFolder {
 public:
  explicit StagingFolder(fs::Path path) : path_(std::move(path)) {}
  ~StagingFolder() {
    if (auto r = remove_staging(path_); !r)
      log::module("import_engine")
          ->warn("Could not remove import staging directory {}: {}", detail::path_text(path_),
                 fs::error_text(r.error()));
    (void)fs::remove_file(detail::apply_journal_path(path_));
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::Path& path() const { return path_; }

 private:
  fs::Path path_;
};

}  // namespace

std::uint64_t next_import_counter() { return g_import_counter.fetch_add(1); }

std::string installation_key(const fs::Path& canonical_game_path) {
  return text::ascii_lower(text::lossy_utf8(canonical_game_path.native()));
}

ImportResultOr<fs::Path> import_staging_dir(const Installation& installation,
                                            std::uint64_t started_at_unix) {
  auto base =
      path_rules::installation_storage_dir(installation, path_rules::StorageKind::importStaging);
  if (!base) return fail(import_failed_error(base.error()));
  return *base / fmt::format("{}-{}-{}", started_at_unix, ::getpid(), next_import_counter());
}

std::optional<ImportProfileMapping> effective_profile_mapping(const ImportSelection& selection,
                                                              std::string_view share_profile_key) {
  if (selection.profileMapping) return selection.profileMapping;
  if (!selection.targetCharacter) return std::nullopt;
  const auto at = share_profile_key.find(" - ");
  if (at == std::string_view::npos || at == 0 || at + 3 >= share_profile_key.size())
    return std::nullopt;
  ImportProfileMapping m;
  m.source.accountName = "";
  m.source.realmName = std::string(share_profile_key.substr(at + 3));
  m.source.characterName = std::string(share_profile_key.substr(0, at));
  const auto& t = *selection.targetCharacter;
  m.target = ImportProfileScope{t.accountName, t.realmName, t.characterName};
  return m;
}

ImportResultOr<void> refuse_type_replacements(const fs::Path& game,
                                              std::span<const PackageEntry> entries,
                                              std::span<const ImportConflict> conflicts,
                                              ImportConflictResolution resolution) {
  // A file where the installation has a folder would delete the folder with
  // everything in it (a realm, a character, part of an AddOn); a folder
  // where it has a file would delete the file. Skipped entries replace
  // nothing.
  if (resolution == ImportConflictResolution::overwrite) {
    for (const auto& c : conflicts) {
      if (c.kind != ImportConflictKind::typeMismatch) continue;
      if (c.packageSizeBytes)
        return fail(import_failed_error(fmt::format(
            "The package has a file at {} where this installation has a folder; importing it "
            "would delete that folder and everything in it. Nothing was imported.",
            c.path)));
      return fail(import_failed_error(
          fmt::format("The package has a folder at {} where this installation has a file; "
                      "importing it would delete that file. Nothing was imported.",
                      c.path)));
    }
  }
  // An entry below what the installation holds as a file could only be
  // written by replacing that file with a folder, whatever the resolution.
  auto where = resolve_import_destinations(game, entries);
  if (!where) return std::unexpected(where.error());
  // Each folder looked at once; a folder seen before had its own folders
  // looked at then.
  std::unordered_set<std::string> folders_seen;
  // The destinations are the game folder's text and names below it, so a
  // parent is the text up to its last '/', and only one as short as the game
  // folder's can be the game folder or the root.
  const std::size_t game_length = game.native().size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string_view text = (*where)[i].path;
    for (;;) {
      const auto slash = text.rfind('/');
      text = slash == std::string_view::npos ? std::string_view() : text.substr(0, slash);
      if (text.empty() && slash == 0) text = "/";
      if (!folders_seen.emplace(text).second) break;
      const fs::Path p(std::string{text});
      if (text.size() <= game_length && (p == game || !p.has_relative_path())) break;
      auto st = fs::status(p, fs::Follow::no);
      if (!st || !st->exists() || st->is_directory()) continue;
      const auto rel = p.lexically_relative(game).generic_string();
      return fail(import_failed_error(fmt::format(
          "The package puts {} inside {}, which is a file in this installation; importing it "
          "would replace that file with a folder. Nothing was imported.",
          path_to_slash_string(entries[i].relativePath), rel)));
    }
  }
  return {};
}

void set_import_test_hooks(ImportTestHooks hooks) {
  sync::MutexLock lock(g_hooks_mutex);
  g_hooks = std::move(hooks);
}
void clear_import_test_hooks() { set_import_test_hooks({}); }
ImportTestHooks import_test_hooks() {
  sync::MutexLock lock(g_hooks_mutex);
  return g_hooks;
}

ImportResultOr<ImportResult> import_ondri_profile(const Installation& installation,
                                                  const std::string& package_path,
                                                  ImportConflictResolution conflict_resolution,
                                                  const ImportSelection& selection) {
  return import_ondri_profile(installation, package_path, conflict_resolution, selection, {}, {});
}

ImportResultOr<ImportResult> import_ondri_profile(const Installation& installation,
                                                  const std::string& package_path,
                                                  ImportConflictResolution conflict_resolution,
                                                  const ImportSelection& selection,
                                                  const ImportProgress& progress,
                                                  const ImportCancelFlag& cancel) {
  return import_ondri_profile_held(installation, package_path, conflict_resolution, selection,
                                   progress, cancel, nullptr);
}

ImportResultOr<ImportResult> import_ondri_profile_held(const Installation& installation,
                                                       const std::string& package_path,
                                                       ImportConflictResolution conflict_resolution,
                                                       const ImportSelection& selection,
                                                       const ImportProgress& progress,
                                                       const ImportCancelFlag& cancel,
                                                       const std::shared_ptr<writers::Hold>& held) {
  auto report = [&](ImportPhase phase, std::uint8_t percent, std::optional<std::string> message) {
    if (progress) progress(phase, percent, std::move(message));
  };
  report(ImportPhase::validating, 3, std::nullopt);
  if (cancel && cancel->load())
    return fail(
        error_of(ImportEngineErrorCode::importCancelled, std::string(kImportCancelledMessage)));
  if (auto r = check_import_folders(installation); !r) return std::unexpected(r.error());

  const auto real = fs::canonical(installation.path());
  if (!real) return fail(import_failed_error(fs::error_text(real.error())));
  const fs::Path& canonical = *real;
  // One writer of the installation at a time: another import, a clone or
  // a restore refuses this one (a job claimed it when it started).
  writers::Hold guard;
  if (!held || !held->held()) {
    auto claimed = writers::claim(canonical, writers::Writer::import());
    if (!claimed) return fail(import_failed_error(claimed.error()));
    guard = std::move(*claimed);
  }

  auto started = unix_now();
  if (!started) return fail(import_failed_error(started.error()));
  // What an interrupted run left goes before this run makes anything.
  remove_import_leftovers(installation);

  auto package = validate_import_package(package_path, selection.targetCharacter);
  if (!package) return std::unexpected(package.error());
  if (auto r = check_game_flavor(installation, package->validation.gameVersionLabel); !r)
    return std::unexpected(r.error());
  if (package->requiresTargetCharacter && !selection.targetCharacter)
    return fail(import_failed_error(
        "This UI belongs to one character. Choose which character to import it onto."));
  if (!selection.addons && !selection.savedVariables && !selection.settings)
    return fail(import_failed_error("Select at least one profile component to import."));

  const auto sources = collect_source_profiles(package->entries);
  auto mapped = apply_profile_mapping(installation.path(), package->entries,
                                      selection.profileMapping, sources);
  if (!mapped) return std::unexpected(mapped.error());
  const auto effective = effective_profile_mapping(selection, package->shareProfileKey);

  std::vector<PackageEntry> selected;
  for (auto& e : *mapped) {
    if (path_rules::import_path_selected(e.relativePath, selection.addons, selection.savedVariables,
                                         selection.settings, selection.excludedCategories))
      selected.push_back(std::move(e));
  }
  // Only the selected entries go on; a package may hold 100,000.
  std::vector<PackageEntry>().swap(*mapped);
  std::vector<PackageEntry>().swap(package->entries);

  auto notices = adapt_character_identity(package_path, selected, effective);
  if (!notices) return std::unexpected(notices.error());
  auto destination =
      check_import_destination(installation.path(), package_path, selected, effective);
  if (!destination) return std::unexpected(destination.error());
  if (auto r = refuse_type_replacements(installation.path(), selected, destination->conflicts,
                                        conflict_resolution);
      !r)
    return std::unexpected(r.error());
  const auto files = std::count_if(selected.begin(), selected.end(),
                                   [](const PackageEntry& e) { return !e.isDirectory; });
  report(ImportPhase::staging, 15, fmt::format("Validated {} package files", files));
  // The checks' working memory (the archive's directory, path sets, on
  // several threads' heaps) goes back to the system before staging begins.
  detail::return_free_memory();

  auto staging_path = import_staging_dir(installation, *started);
  if (!staging_path) return std::unexpected(staging_path.error());
  detail::LiveStaging live(*staging_path);
  if (auto r = fs::create_directories(*staging_path); !r)
    return fail(import_failed_error(fs::error_text(r.error())));
  StagingFolder staging(*staging_path);

  ImportApplyContext context(installation);
  context.packagePath = package_path;
  context.validation = std::move(package->validation);
  context.entries = selected;
  context.conflicts = std::move(destination->conflicts);
  context.conflictResolution = conflict_resolution;
  context.identityNotices = std::move(*notices);
  context.effectiveMapping = effective;
  context.profileMapping = selection.profileMapping;
  context.targetCharacter = selection.targetCharacter;
  context.shareProfileKey = package->shareProfileKey;
  context.enabledAddonFolders = package->enabledAddonFolders;
  context.stagingFolder = staging.path();
  context.startedAtUnix = *started;
  context.progress = progress;
  context.cancel = cancel;
  return apply_import_with_backup(context);
}

}  // namespace ondri::import_engine
