// Scoped backups and file-level restore points: choose what to copy, walk
// it once (the walk both measures and lists the entries, so `total` is
// known before the first byte is written), then write the archive through
// the zip layer's parallel pipeline in the archive's fixed entry order.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <thread>

#include "backup_engine/archive.hpp"
#include "backup_engine/backup_engine.hpp"
#include "path_rules/path_rules.hpp"
#include "support/cleanup/cleanup.hpp"
#include "support/text/text.hpp"

namespace ondri::backup_engine {

namespace {

bool is_set(const CancelFlag& cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

std::uint64_t writer_saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

fs::Path native(const fs::Path& root, const RelPath& rel) {
  fs::Path p = root;
  for (const auto& c : rel) p /= c;
  return p;
}

std::string writer_os_text(const std::error_code& ec, const fs::Path& p) {
  return fs::error_text(ec) + ": " + p.string();
}

bool is_directory_following_links(const fs::Path& p) {
  auto st = fs::status(p, fs::Follow::yes);
  return st && st->is_directory();
}

// The game finds Interface, WTF and WTF's Account whatever their letter
// case; a source takes the installation's own spelling of them. Names the
// user chose stay as given.
RelPath on_disk_spelling(const fs::Path& game, RelPath source) {
  if (source.empty()) return source;
  if (auto top = fs::find_child(game, source[0], true)) source[0] = top->filename().string();
  if (source.size() >= 2 && text::iequals(source[1], "Account")) {
    if (auto acc = fs::find_child(game / source[0], source[1], true))
      source[1] = acc->filename().string();
  }
  return source;
}

// One walk over a source folder, links followed: the entries to write in
// archive order and the bytes they hold. Any folder or entry that cannot be
// read fails the backup; a folder link back into its own ancestors too.
// The first folder of many folders (the AddOns, an account's realms) has
// them walked side by side and joined in order: walked on one thread, a
// large installation's tree kept every core but one idle before the first
// file was read.
struct TreeWalk {
  const CancelFlag& cancel;
  std::vector<zip::Source>& out;
  std::uint64_t total = 0;
  std::set<std::pair<dev_t, ino_t>> open_dirs;
  bool may_split = true;

  static constexpr unsigned kSplitDepth = 4;  // folders below the source
  static constexpr std::size_t kSplitFolders = 4;

  // `dir` is the folder's native path: the paths of the files below it are
  // made as text, not as `fs::Path`s (whose parsed components, made and
  // copied per file, took more time than listing the folders).
  BackupResult<void> walk_dir(const std::string& dir, const std::string& name, unsigned depth = 0) {
    if (is_set(cancel)) return std::unexpected(cancelled());
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
      return std::unexpected(
          backup_failed(writer_os_text(std::error_code(errno, std::generic_category()), dir)));
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    if (!open_dirs.insert(key).second)
      return std::unexpected(
          backup_failed(fmt::format("Folder links lead back into their own folder: {}", dir)));
    out.push_back(zip::Source::directory(name + "/"));
    auto entries = fs::list_names(fs::Path(dir), fs::Follow::yes);
    if (!entries) return std::unexpected(backup_failed(writer_os_text(entries.error(), dir)));
    std::vector<std::optional<Piece>> pieces;
    if (may_split && depth < kSplitDepth) pieces = walk_folders_apart(*entries, dir, name, depth);
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const auto& e = (*entries)[i];
      if (is_set(cancel)) return std::unexpected(cancelled());
      const std::string child = name + "/" + e.name;
      std::string path = dir + "/" + e.name;
      switch (e.status.type) {
        case fs::EntryType::directory:
          if (!pieces.empty()) {
            auto& piece = *pieces[i];
            if (!piece.result) return piece.result;
            std::move(piece.out.begin(), piece.out.end(), std::back_inserter(out));
            total = writer_saturating_add(total, piece.total);
            break;
          }
          if (auto r = walk_dir(path, child, depth + 1); !r) return r;
          break;
        case fs::EntryType::file:
          if (has_extension(e.name, "bak")) break;
          out.push_back(zip::Source::file(child, std::move(path), e.status.size));
          total = writer_saturating_add(total, e.status.size);
          break;
        case fs::EntryType::missing:
          return std::unexpected(backup_failed(
              writer_os_text(std::make_error_code(std::errc::no_such_file_or_directory), path)));
        default:
          // Sockets, pipes and devices hold no file content; reading a pipe
          // would wait for ever.
          break;
      }
    }
    open_dirs.erase(key);
    return {};
  }

 private:
  // A sub-folder walked on its own: its entries, its bytes, how it ended.
  struct Piece {
    std::vector<zip::Source> out;
    std::uint64_t total = 0;
    BackupResult<void> result;
  };

  // The sub-folders of `entries` walked on several threads, each with this
  // walk's ancestors, by the entry's place; nothing when there are too few
  // to be worth it (they are then walked in turn).
  std::vector<std::optional<Piece>> walk_folders_apart(const std::vector<fs::NamedEntry>& entries,
                                                       const std::string& dir,
                                                       const std::string& name, unsigned depth) {
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].status.type == fs::EntryType::directory) folders.push_back(i);
    std::vector<std::optional<Piece>> pieces;
    if (folders.size() < kSplitFolders) return pieces;
    pieces.resize(entries.size());
    for (const std::size_t i : folders) pieces[i].emplace();
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t k = next++; k < folders.size(); k = next++) {
        const std::size_t i = folders[k];
        Piece& piece = *pieces[i];
        try {
          TreeWalk sub{cancel, piece.out, 0, open_dirs, false};
          piece.result =
              sub.walk_dir(dir + "/" + entries[i].name, name + "/" + entries[i].name, depth + 1);
          piece.total = sub.total;
        } catch (const std::exception& e) {
          piece.result = std::unexpected(backup_failed(e.what()));
        }
      }
    };
    const unsigned threads =
        std::clamp<unsigned>(zip::usable_cores(), 1, static_cast<unsigned>(folders.size()));
    {
      std::vector<std::jthread> pool;
      try {
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
      } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones there share the work.
      }
      work();
    }
    return pieces;
  }
};

struct ArchiveOutcome {
  std::uint64_t size = 0;
};

// Writes the entries and the manifest, finishes the archive, reads its size
// back and publishes it under its final name. The caller removes the
// partial file on failure.
BackupResult<ArchiveOutcome> write_archive(CreatedArchive& archive,
                                           std::vector<zip::Source> sources,
                                           const BackupManifest& manifest, const CancelFlag& cancel,
                                           const SharedProgress& progress) {
  sources.push_back(
      zip::Source::bytes(std::string(kManifestName), write_backup_manifest(manifest)));
  zip::WriteHooks hooks;
  hooks.cancel = cancel.get();
  // Files above the zip layer's whole-entry limit (8 MiB) are streamed and
  // their blocks deflated on every thread: admitted whole, large
  // SavedVariables would pass the budget two at a time.
  hooks.memory_budget = 128 << 20;
  if (progress) {
    hooks.on_read = [p = progress.get()](std::uint64_t n) {
      p->processed.fetch_add(n, std::memory_order_relaxed);
    };
    hooks.on_entry = [p = progress.get()](const zip::WrittenEntry& e) {
      p->output.store(e.archive_size, std::memory_order_relaxed);
    };
  }
  if (auto r = zip::write_entries(archive.writer, sources, hooks); !r)
    return std::unexpected(from_zip_write(r.error()));
  if (is_set(cancel)) return std::unexpected(cancelled());
  if (auto r = archive.writer.finish(); !r) return std::unexpected(from_zip_write(r.error()));
  auto st = fs::status(archive.partial, fs::Follow::no);
  if (!st) return std::unexpected(backup_failed(writer_os_text(st.error(), archive.partial)));
  if (auto r = publish_archive(archive); !r) return std::unexpected(r.error());
  if (progress) progress->output.store(st->size, std::memory_order_relaxed);
  return ArchiveOutcome{st->size};
}

BackupEntry make_entry(const CreatedArchive& a, std::uint64_t seconds, std::uint64_t size,
                       std::vector<std::string> includes) {
  return BackupEntry{text::lossy_utf8(a.path.string()), a.file_name, std::to_string(seconds), size,
                     std::move(includes)};
}

}  // namespace

BackupResult<void> validate_game_path(const std::string& game_path) {
  if (auto r = path_rules::validate_game_path(game_path); !r)
    return std::unexpected(make_error(BackupEngineErrorCode::invalidInstallationPath, r.error()));
  return {};
}

BackupResult<fs::Path> installation_backups_dir(const std::string& game_path) {
  auto dir = path_rules::installation_storage_dir(game_path, path_rules::StorageKind::backups);
  if (!dir) return std::unexpected(backup_failed(dir.error()));
  return *dir;
}

BackupResult<BackupEntry> create_wow_backup(const std::string& game_path,
                                            const BackupRequest& request) {
  return create_wow_backup(game_path, request, nullptr, nullptr);
}

BackupResult<BackupEntry> create_wow_backup(const std::string& game_path,
                                            const BackupRequest& request, CancelFlag cancel,
                                            SharedProgress progress) {
  if (auto r = validate_game_path(game_path); !r) return std::unexpected(r.error());
  const fs::Path game(game_path);
  const auto account = clean_selected_name(request.accountName);
  const auto realm = clean_selected_name(request.realmName);
  const auto character = clean_selected_name(request.characterName);

  std::vector<RelPath> sources;
  const bool with_interface = request.includeInterface && request.scope != BackupScope::wtf;
  if (with_interface && request.scope != BackupScope::files) sources.push_back({"Interface"});
  auto need = [](const std::optional<std::string>& v, const char* what) -> BackupResult<void> {
    if (v) return {};
    return std::unexpected(backup_failed(what));
  };
  switch (request.scope) {
    case BackupScope::full:
    case BackupScope::wtf:
      sources.push_back({"WTF"});
      break;
    case BackupScope::account:
      if (auto r = need(account, "Account backup requires a selected account name."); !r)
        return std::unexpected(r.error());
      sources.push_back({"WTF", "Account", *account});
      break;
    case BackupScope::realm:
      if (auto r = need(account, "Realm backup requires a selected account name."); !r)
        return std::unexpected(r.error());
      if (auto r = need(realm, "Realm backup requires a selected realm name."); !r)
        return std::unexpected(r.error());
      sources.push_back({"WTF", "Account", *account, *realm});
      break;
    case BackupScope::character:
      if (auto r = need(account, "Character backup requires a selected account name."); !r)
        return std::unexpected(r.error());
      if (auto r = need(realm, "Character backup requires a selected realm name."); !r)
        return std::unexpected(r.error());
      if (auto r = need(character, "Character backup requires a selected character name."); !r)
        return std::unexpected(r.error());
      sources.push_back({"WTF", "Account", *account, *realm, *character});
      break;
    case BackupScope::files:
      return std::unexpected(backup_failed("A file-level backup has no folder sources."));
  }
  // Sorted in the game's own spelling, so Interface precedes the WTF source
  // whatever the folders are called on disk.
  std::sort(sources.begin(), sources.end(), component_less);
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  for (auto& s : sources) {
    const fs::Path wanted = native(game, s);
    s = on_disk_spelling(game, std::move(s));
    if (!is_directory_following_links(native(game, s)))
      return std::unexpected(
          make_error(BackupEngineErrorCode::missingSourceDirectory,
                     fmt::format("Missing required directory for backup in installation: {}",
                                 wanted.string())));
  }

  std::vector<zip::Source> entries;
  TreeWalk walk{cancel, entries};
  for (const auto& s : sources)
    if (auto r = walk.walk_dir(native(game, s).native(), join_path(s)); !r)
      return std::unexpected(r.error());
  if (progress) progress->total.store(walk.total, std::memory_order_relaxed);

  auto base = installation_backups_dir(game_path);
  if (!base) return std::unexpected(base.error());
  remove_stale_archives(*base);
  fs::Path folder = *base / std::string(scope_label(request.scope));
  for (const auto& name : {account, realm, character})
    if (name) folder /= path_rules::safe_folder_name(*name);
  if (auto r = fs::create_directories(folder); !r)
    return std::unexpected(directory_unavailable(folder, fs::error_text(r.error())));
  auto seconds = unix_now_seconds();
  if (!seconds) return std::unexpected(seconds.error());
  auto archive = create_partial_archive(
      folder, fmt::format("ondri-backup-{}-{}", *seconds, wire_name(request.scope)));
  if (!archive) return std::unexpected(archive.error());
  Cleanup remove_partial([&] { (void)fs::remove_file(archive->partial); });

  BackupManifest manifest;
  manifest.createdAtUnix = *seconds;
  for (const auto& s : sources) manifest.includes.push_back(join_path(s));
  manifest.reason = request.reason;
  auto written = write_archive(*archive, std::move(entries), manifest, cancel, progress);
  if (!written) return std::unexpected(written.error());
  remove_partial.cancel();
  return make_entry(*archive, *seconds, written->size, manifest.includes);
}

BackupResult<BackupEntry> create_files_backup(const std::string& game_path,
                                              const FilesBackupRequest& request, CancelFlag cancel,
                                              SharedProgress progress) {
  if (auto r = validate_game_path(game_path); !r) return std::unexpected(r.error());
  const fs::Path game(game_path);
  auto files = normalize_restore_paths(request.files);
  if (!files) return std::unexpected(files.error());
  auto created = normalize_restore_paths(request.createdPaths);
  if (!created) return std::unexpected(created.error());

  std::vector<RelPath> kept;
  std::vector<std::uint64_t> sizes;
  std::uint64_t total = 0;
  for (auto& f : *files) {
    auto st = fs::status(native(game, f), fs::Follow::yes);
    if (!st || !st->is_file()) continue;
    total = writer_saturating_add(total, st->size);
    kept.push_back(std::move(f));
    sizes.push_back(st->size);
  }
  if (progress) progress->total.store(total, std::memory_order_relaxed);

  auto base = installation_backups_dir(game_path);
  if (!base) return std::unexpected(base.error());
  remove_stale_archives(*base);
  const fs::Path folder = *base / std::string(kFilesFolder);
  if (auto r = fs::create_directories(folder); !r)
    return std::unexpected(directory_unavailable(folder, fs::error_text(r.error())));
  auto seconds = unix_now_seconds();
  if (!seconds) return std::unexpected(seconds.error());
  auto archive = create_partial_archive(folder, fmt::format("ondri-backup-{}-files", *seconds));
  if (!archive) return std::unexpected(archive.error());
  Cleanup remove_partial([&] { (void)fs::remove_file(archive->partial); });

  BackupManifest manifest;
  manifest.createdAtUnix = *seconds;
  {
    auto includes = summarize_backup_includes(kept);
    auto more = summarize_backup_includes(*created);
    includes.insert(includes.end(), more.begin(), more.end());
    std::sort(includes.begin(), includes.end());
    includes.erase(std::unique(includes.begin(), includes.end()), includes.end());
    manifest.includes = std::move(includes);
  }
  manifest.reason = request.reason;
  manifest.filesOnly = true;
  // A folder the caller makes keeps its trailing '/': a rollback removes
  // such a folder whole, but a folder found where the caller made a file
  // was made by someone else.
  std::set<RelPath> created_folders;
  for (const auto& c : request.createdPaths) {
    if (c.empty() || (c.back() != '/' && c.back() != '\\')) continue;
    if (auto p = restore_target_path(c)) created_folders.insert(std::move(*p));
  }
  for (const auto& c : *created)
    manifest.createdPaths.push_back(join_path(c) + (created_folders.contains(c) ? "/" : ""));

  std::vector<zip::Source> entries;
  entries.reserve(kept.size() + 1);
  for (std::size_t i = 0; i < kept.size(); ++i)
    entries.push_back(zip::Source::file(join_path(kept[i]), native(game, kept[i]), sizes[i]));
  auto written = write_archive(*archive, std::move(entries), manifest, cancel, progress);
  if (!written) return std::unexpected(written.error());
  remove_partial.cancel();
  return make_entry(*archive, *seconds, written->size, manifest.includes);
}

BackupResult<BackupEntry> run_automatic_backup(const AutomaticBackup& backup,
                                               const std::string& game_path, CancelFlag cancel,
                                               SharedProgress progress) {
  if (backup.files)
    return create_files_backup(game_path, *backup.files, std::move(cancel), std::move(progress));
  return create_wow_backup(game_path, backup.scoped, std::move(cancel), std::move(progress));
}

}  // namespace ondri::backup_engine
