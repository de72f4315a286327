// Scoped backups and file-level restore points: choose what to copy, walk
// it once (the walk both measures and lists the entries, so `total` is
// known before the first byte is written), and write the archive through
// the zip layer's parallel pipeline in the archive's fixed entry order, the
// pipeline reading and deflating the entries the walk has found while it
// goes on.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "backup_engine/archive.hpp"
#include "backup_engine/backup_engine.hpp"
#include "path_rules/path_rules.hpp"
#include "support/cleanup/cleanup.hpp"
#include "support/sync/sync.hpp"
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
  // Where the walk hands its entries on as soon as their order is known,
  // so that they are read and deflated while the rest is still walked.
  zip::EntryFeed* feed = nullptr;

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
    std::unique_ptr<Pieces> pieces;
    if (may_split && depth < kSplitDepth) pieces = Pieces::start(*this, *entries, dir, name, depth);
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const auto& e = (*entries)[i];
      if (is_set(cancel)) return std::unexpected(cancelled());
      const std::string child = name + "/" + e.name;
      std::string path = dir + "/" + e.name;
      // An archive's names are split at back-slashes as well as slashes (a
      // Windows archive uses either), so such a name would come back as a
      // folder and a file; the game cannot hold it either.
      if ((e.status.type == fs::EntryType::directory || e.status.type == fs::EntryType::file) &&
          e.name.find('\\') != std::string::npos)
        return std::unexpected(backup_failed(fmt::format(
            "{} has a back-slash in its name, which the game cannot hold and a backup cannot keep; "
            "rename or move it, then back up again",
            path)));
      switch (e.status.type) {
        case fs::EntryType::directory:
          if (pieces) {
            auto& piece = pieces->wait(i);
            if (!piece.result) return piece.result;
            std::move(piece.out.begin(), piece.out.end(), std::back_inserter(out));
            std::vector<zip::Source>().swap(piece.out);
            total = writer_saturating_add(total, piece.total);
            hand_on();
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

  // Gives the entries found so far to the feed.
  void hand_on() {
    if (!feed || out.empty()) return;
    feed->append(std::move(out));
    out.clear();
  }

 private:
  // A sub-folder walked on its own: its entries, its bytes, how it ended.
  struct Piece {
    std::vector<zip::Source> out;
    std::uint64_t total = 0;
    BackupResult<void> result;
    bool done = false;
  };

  // The sub-folders of a folder walked on several threads, each with the
  // walk's ancestors, and taken in order as each is done.
  class Pieces {
   public:
    // Nothing when there are too few folders to be worth it (they are then
    // walked in turn).
    static std::unique_ptr<Pieces> start(const TreeWalk& parent,
                                         const std::vector<fs::NamedEntry>& entries,
                                         const std::string& dir, const std::string& name,
                                         unsigned depth) {
      std::vector<std::size_t> folders;
      for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].status.type == fs::EntryType::directory) folders.push_back(i);
      if (folders.size() < kSplitFolders) return nullptr;
      auto p = std::unique_ptr<Pieces>(new Pieces(parent, entries, dir, name, depth));
      p->folders_ = std::move(folders);
      {
        sync::MutexLock lock(p->mu_);  // no worker yet: held for the analysis' sake
        p->pieces_.resize(entries.size());
      }
      const unsigned threads =
          std::clamp<unsigned>(zip::usable_cores(), 1, static_cast<unsigned>(p->folders_.size()));
      try {
        for (unsigned t = 0; t < threads; ++t) p->pool_.emplace_back([q = p.get()] { q->work(); });
      } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones there share the work.
      }
      if (p->pool_.empty()) p->work();
      return p;
    }

    ~Pieces() {
      abandon_ = true;
      pool_.clear();
    }

    // The walk of the folder at `i` among the entries, once it is done.
    Piece& wait(std::size_t i) {
      sync::MutexLock lock(mu_);
      lock.wait(cv_, [&]() ONDRI_REQUIRES(mu_) { return pieces_[i].done; });
      return pieces_[i];
    }

   private:
    Pieces(const TreeWalk& parent, const std::vector<fs::NamedEntry>& entries,
           const std::string& dir, const std::string& name, unsigned depth)
        : parent_(parent), entries_(entries), dir_(dir), name_(name), depth_(depth) {}

    void work() {
      for (std::size_t k = next_++; k < folders_.size() && !abandon_; k = next_++) {
        const std::size_t i = folders_[k];
        Piece piece;
        try {
          TreeWalk sub{parent_.cancel, piece.out, 0, parent_.open_dirs, false};
          piece.result = sub.walk_dir(dir_ + "/" + entries_[i].name, name_ + "/" + entries_[i].name,
                                      depth_ + 1);
          piece.total = sub.total;
        } catch (const std::exception& e) {
          piece.result = std::unexpected(backup_failed(e.what()));
        }
        piece.done = true;
        {
          sync::MutexLock lock(mu_);
          pieces_[i] = std::move(piece);
        }
        cv_.notify_all();
      }
    }

    const TreeWalk& parent_;
    const std::vector<fs::NamedEntry>& entries_;
    const std::string& dir_;
    const std::string& name_;
    const unsigned depth_;
    std::vector<std::size_t> folders_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> abandon_{false};
    sync::Mutex mu_;
    std::condition_variable cv_;
    std::vector<Piece> pieces_ ONDRI_GUARDED_BY(mu_);  // by the entry's place
    std::vector<std::jthread> pool_;                   // last: stopped first
  };
};

struct ArchiveOutcome {
  std::uint64_t size = 0;
};

// The `processed` counter, held back until `total` is known: a folder
// walk's files are read while the walk still measures, but a watcher sees
// no bytes copied before it knows how many to expect.
class ProcessedCounter {
 public:
  explicit ProcessedCounter(BackupProgress* progress, bool shown)
      : progress_(progress), shown_(shown) {}

  void add(std::uint64_t n) {
    const std::uint64_t all = read_.fetch_add(n) + n;
    if (shown_.load()) raise(all);
  }
  void show() {
    shown_.store(true);
    raise(read_.load());
  }

 private:
  void raise(std::uint64_t to) {
    std::uint64_t now = progress_->processed.load();
    while (now < to && !progress_->processed.compare_exchange_weak(now, to)) {
    }
  }

  BackupProgress* progress_;
  std::atomic<std::uint64_t> read_{0};
  std::atomic<bool> shown_;
};

zip::WriteHooks archive_hooks(const CancelFlag& cancel, const SharedProgress& progress,
                              ProcessedCounter* processed) {
  zip::WriteHooks hooks;
  hooks.cancel = cancel.get();
  // Files above the zip layer's whole-entry limit (8 MiB) are streamed and
  // their blocks deflated on every thread: admitted whole, large
  // SavedVariables would pass the budget two at a time.
  hooks.memory_budget = 128 << 20;
  if (progress) {
    hooks.on_read = [processed](std::uint64_t n) { processed->add(n); };
    hooks.on_entry = [p = progress.get()](const zip::WrittenEntry& e) {
      p->output.store(e.archive_size, std::memory_order_relaxed);
    };
  }
  return hooks;
}

zip::Source manifest_source(const BackupManifest& manifest) {
  return zip::Source::bytes(std::string(kManifestName), write_backup_manifest(manifest));
}

// Finishes the archive whose entries are written, reads its size back and
// publishes it under its final name. The caller removes the partial file on
// failure.
BackupResult<ArchiveOutcome> finish_archive(CreatedArchive& archive, const CancelFlag& cancel,
                                            const SharedProgress& progress) {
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

BackupResult<Installation> check_installation(const std::string& game_path) {
  auto checked = Installation::check(game_path);
  if (!checked)
    return std::unexpected(
        make_error(BackupEngineErrorCode::invalidInstallationPath, checked.error()));
  return std::move(*checked);
}

BackupResult<fs::Path> installation_backups_dir(const Installation& installation) {
  auto dir = path_rules::installation_storage_dir(installation, path_rules::StorageKind::backups);
  if (!dir) return std::unexpected(backup_failed(dir.error()));
  return *dir;
}

BackupResult<BackupEntry> create_wow_backup(const Installation& installation,
                                            const BackupRequest& request, CancelFlag cancel,
                                            SharedProgress progress) {
  const fs::Path& game = installation.path();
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

  // The walk feeds the zip pipeline, which reads and deflates what it has
  // found while it goes on; the archive's folder and file are made only
  // once the walk is over and `total` is stored.
  std::optional<BackupEngineError> failure;
  std::optional<CreatedArchive> archive;
  std::uint64_t seconds = 0;
  BackupManifest manifest;
  Cleanup remove_partial([&] {
    if (archive) (void)fs::remove_file(archive->partial);
  });
  ProcessedCounter processed(progress.get(), false);
  const zip::Producer produce = [&](zip::EntryFeed& feed) -> zip::Result<zip::Writer*> {
    auto stop = [&](BackupEngineError e) -> zip::Result<zip::Writer*> {
      failure = std::move(e);
      return std::unexpected(zip::Error{zip::Error::Kind::cancelled, "stopped", {}});
    };
    std::vector<zip::Source> entries;
    TreeWalk walk{cancel, entries};
    walk.feed = &feed;
    for (const auto& s : sources) {
      if (auto r = walk.walk_dir(native(game, s).native(), join_path(s)); !r)
        return stop(r.error());
      walk.hand_on();
    }
    if (progress) {
      progress->total.store(walk.total, std::memory_order_relaxed);
      processed.show();
    }

    auto base = installation_backups_dir(installation);
    if (!base) return stop(base.error());
    remove_stale_archives(*base);
    fs::Path folder = *base / std::string(scope_label(request.scope));
    for (const auto& name : {account, realm, character})
      if (name) folder /= path_rules::safe_folder_name(*name);
    if (auto r = fs::create_directories(folder); !r)
      return stop(directory_unavailable(folder, fs::error_text(r.error())));
    auto now = unix_now_seconds();
    if (!now) return stop(now.error());
    seconds = *now;
    auto created = create_partial_archive(
        folder, fmt::format("ondri-backup-{}-{}", seconds, wire_name(request.scope)));
    if (!created) return stop(created.error());
    archive.emplace(std::move(*created));

    manifest.createdAtUnix = seconds;
    for (const auto& s : sources) manifest.includes.push_back(join_path(s));
    manifest.reason = request.reason;
    std::vector<zip::Source> last;
    last.push_back(manifest_source(manifest));
    feed.append(std::move(last));
    return &archive->writer;
  };
  const auto written = zip::write_entries(produce, archive_hooks(cancel, progress, &processed));
  if (failure) return std::unexpected(*failure);
  if (!written) return std::unexpected(from_zip_write(written.error()));
  auto outcome = finish_archive(*archive, cancel, progress);
  if (!outcome) return std::unexpected(outcome.error());
  remove_partial.cancel();
  return make_entry(*archive, seconds, outcome->size, manifest.includes);
}

BackupResult<BackupEntry> create_files_backup(const Installation& installation,
                                              const FilesBackupRequest& request, CancelFlag cancel,
                                              SharedProgress progress) {
  const fs::Path& game = installation.path();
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

  auto base = installation_backups_dir(installation);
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
  entries.push_back(manifest_source(manifest));
  ProcessedCounter processed(progress.get(), true);
  if (auto r =
          zip::write_entries(archive->writer, entries, archive_hooks(cancel, progress, &processed));
      !r)
    return std::unexpected(from_zip_write(r.error()));
  auto written = finish_archive(*archive, cancel, progress);
  if (!written) return std::unexpected(written.error());
  remove_partial.cancel();
  return make_entry(*archive, *seconds, written->size, manifest.includes);
}

BackupResult<BackupEntry> run_automatic_backup(const AutomaticBackup& backup,
                                               const Installation& installation, CancelFlag cancel,
                                               SharedProgress progress) {
  if (backup.files)
    return create_files_backup(installation, *backup.files, std::move(cancel), std::move(progress));
  return create_wow_backup(installation, backup.scoped, std::move(cancel), std::move(progress));
}

}  // namespace ondri::backup_engine
