// The archive checked whole before a restore touches anything: every entry
// name against the path rules, the manifest, entries the reader could not
// read (other compression methods, encryption, links), and names that would
// have to be a file and a folder at once. Any of these leaves the
// installation as it was.
#include <map>
#include <set>

#include "backup_engine/restore.hpp"
#include "path_rules/components.hpp"
#include "support/text/text.hpp"

namespace ondri::backup_engine::restore {

namespace {

constexpr std::uint64_t kCheckedManifestLimit = 16 << 20;

// Windows finds WTF, Interface and WTF's Account whatever their case: an
// entry "wtf/account/..." lands in the installation's own "WTF/Account"
// folder, and where there is none yet, in one spelled as the game spells it.
struct TopFolders {
  const fs::Path& game;
  std::map<std::string, std::string> spelled;
  std::map<std::pair<std::string, std::string>, std::string> accounts;

  static std::string canonical(const std::string& name, std::string_view fixed) {
    return text::iequals(name, fixed) ? std::string(fixed) : name;
  }

  RelPath operator()(RelPath p) {
    if (p.empty()) return p;
    auto it = spelled.find(p[0]);
    if (it == spelled.end()) {
      auto found = fs::find_child(game, p[0], true);
      std::string name =
          found ? found->filename().string() : canonical(canonical(p[0], "WTF"), "Interface");
      it = spelled.emplace(p[0], std::move(name)).first;
    }
    p[0] = it->second;
    if (p.size() >= 2 && text::iequals(p[0], "WTF") && text::iequals(p[1], "Account")) {
      auto key = std::make_pair(p[0], p[1]);
      auto at = accounts.find(key);
      if (at == accounts.end()) {
        auto found = fs::find_child(game / p[0], p[1], true);
        at = accounts.emplace(key, found ? found->filename().string() : std::string("Account"))
                 .first;
      }
      p[1] = at->second;
    }
    return p;
  }
};

// What would stop an entry from being read, or make it something other than
// a file or a folder, found before anything changes.
std::optional<std::string> unreadable_entry(const zip::EntryInfo& e) {
  if (e.is_symlink()) return fmt::format("entry {} is a symbolic link", e.name);
  if (e.is_directory()) return std::nullopt;
  constexpr std::uint16_t kStored = 0, kDeflated = 8;
  if (e.encrypted) return fmt::format("entry {} is encrypted", e.name);
  if (e.method != kStored && e.method != kDeflated)
    return fmt::format("entry {} uses an unsupported compression method", e.name);
  if (e.size > zip::ReaderLimits{}.max_entry_size)
    return fmt::format("entry {} is larger than allowed", e.name);
  return std::nullopt;
}

// A link on a path's way to a folder inside the installation (a character
// folder kept under another name, as a clone writes through it) stands for
// that folder: the path is taken to the folder itself, once, here, so that
// the restore then opens every folder without following a link and a link
// put on the way later is refused. Links to anything else stay in the path
// and the plan refuses them.
class InsideLinks {
 public:
  explicit InsideLinks(const fs::Path& game) : game_(game) {
    real_ = fs::canonical(game).value_or(fs::Path());
  }

  RelPath operator()(RelPath p) const {
    if (real_.empty()) return p;
    for (int hops = 0; hops < 40; ++hops) {
      bool moved = false;
      for (std::size_t n = 1; n < p.size() && !moved; ++n) {
        fs::Path at = game_;
        for (std::size_t i = 0; i < n; ++i) at /= p[i];
        auto st = fs::status(at, fs::Follow::no);
        if (!st || !st->exists()) break;
        if (!st->is_link) continue;
        const auto real = fs::canonical(at);
        if (!real) break;
        const fs::Path& target = *real;
        if (auto tst = fs::status(target, fs::Follow::yes); !tst || !tst->is_directory()) break;
        const fs::Path rel = target.lexically_relative(real_);
        if (rel.empty() || *rel.begin() == ".." || rel == ".") break;
        RelPath resolved;
        for (const auto& c : rel) resolved.push_back(c.string());
        resolved.insert(resolved.end(), p.begin() + static_cast<std::ptrdiff_t>(n), p.end());
        p = std::move(resolved);
        moved = true;
      }
      if (!moved) return p;
    }
    return p;
  }

 private:
  const fs::Path& game_;
  fs::Path real_;
};

BackupResult<std::vector<RelPath>> target_paths(const std::vector<std::string>& texts) {
  std::vector<RelPath> out;
  for (const auto& t : texts) {
    auto p = restore_target_path(t);
    if (!p) return std::unexpected(p.error());
    out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

BackupResult<CheckedArchive> check_archive(zip::Reader& reader, const fs::Path& game) {
  CheckedArchive out;
  std::vector<Item> entries;
  bool has_manifest = false;
  for (std::uint64_t i = 0; i < reader.size(); ++i) {
    auto e = reader.entry(i);
    if (!e) return std::unexpected(invalid_archive(e.error().message));
    if (e->name == kManifestName) {
      auto bytes = reader.read(i, kCheckedManifestLimit);
      if (!bytes) return std::unexpected(invalid_archive(bytes.error().message));
      auto m = read_backup_manifest(*bytes);
      if (!m) return std::unexpected(invalid_archive(m.error()));
      auto roots = target_paths(m->includes);
      if (!roots) return std::unexpected(roots.error());
      auto created = target_paths(m->createdPaths);
      if (!created) return std::unexpected(created.error());
      // A later manifest entry replaces an earlier one.
      out.roots = std::move(*roots);
      out.created = std::move(*created);
      out.created_folder.clear();
      for (const auto& c : m->createdPaths)
        out.created_folder.push_back(!c.empty() && (c.back() == '/' || c.back() == '\\'));
      out.files_only = m->filesOnly;
      has_manifest = true;
      continue;
    }
    auto p = restorable_entry_path(e->name);
    if (!p) return std::unexpected(p.error());
    if (!*p) continue;
    if (auto unreadable = unreadable_entry(*e))
      return std::unexpected(invalid_archive(*unreadable));
    entries.push_back(Item{i, std::move(**p), e->is_directory(), e->size, e->crc});
  }
  if (!has_manifest) {
    out.roots = {{"Interface"}, {"WTF"}};
    out.files_only = false;
    out.created.clear();
    out.created_folder.clear();
  }
  if (entries.empty() && !(out.files_only && !out.created.empty()))
    return std::unexpected(invalid_archive("Backup archive does not contain restorable files."));

  // Names the file system cannot hold are found now, not after the first
  // change: the import refuses them the same way. A path longer than the
  // system takes (its staging copy lies a few folders deeper) likewise.
  constexpr std::size_t kMaxPathBytes = 4095;
  constexpr std::size_t kStagingDepthBytes = 64;
  const std::size_t game_bytes = game.native().size();
  auto unfit = [&](const RelPath& p, std::string_view shown) -> std::optional<BackupEngineError> {
    std::size_t bytes = game_bytes;
    for (const auto& c : p) {
      if (c.size() > path_rules::kMaxNameBytes)
        return invalid_archive(fmt::format(
            "Archive path cannot be restored, a name in it is longer than 255 bytes: {}", shown));
      bytes += 1 + c.size();
    }
    if (bytes + kStagingDepthBytes > kMaxPathBytes)
      return invalid_archive(fmt::format(
          "Archive path cannot be restored, it would be longer than the {} bytes a path may have "
          "on this system: {}",
          kMaxPathBytes + 1, shown));
    return std::nullopt;
  };
  for (const auto& e : entries)
    if (auto bad = unfit(e.path, join_path(e.path))) return std::unexpected(*bad);

  TopFolders on_disk{game, {}, {}};
  const InsideLinks inside{game};
  for (auto& e : entries) e.path = inside(on_disk(std::move(e.path)));
  for (auto& c : out.created) c = inside(on_disk(std::move(c)));

  // A path given twice is written once, with its last entry.
  std::map<RelPath, std::size_t> last_file;
  std::set<RelPath> dirs;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].is_dir) {
      dirs.insert(entries[i].path);
    } else {
      ++out.file_entry_count;
      last_file[entries[i].path] = i;
    }
  }

  // Only a root the archive holds entries for is replaced: replacing one it
  // has nothing for would only lose data.
  if (!out.files_only) {
    for (const auto& root : out.roots) {
      const RelPath r = on_disk(root);
      const bool covered = std::any_of(entries.begin(), entries.end(),
                                       [&](const Item& it) { return starts_with(it.path, r); });
      if (covered && std::find(out.cleared.begin(), out.cleared.end(), r) == out.cleared.end())
        out.cleared.push_back(r);
    }
  }

  // A name that some entry or replaced root needs as a folder cannot also be
  // a file: writing both would fail half-way, or turn a folder of the
  // installation into a file.
  std::set<RelPath> folders = dirs;
  auto add_parents = [&](const RelPath& p) {
    for (std::size_t n = 1; n < p.size(); ++n) folders.insert(RelPath(p.begin(), p.begin() + n));
  };
  for (const auto& e : entries) add_parents(e.path);
  for (const auto& r : out.cleared) {
    folders.insert(r);
    add_parents(r);
  }
  // The game's own folders are folders whatever else the archive holds: a
  // file WTF/Account would stand for every account.
  auto is_game_folder = [](const RelPath& p) {
    return (p.size() == 1 && (text::iequals(p[0], "WTF") || text::iequals(p[0], "Interface"))) ||
           (p.size() == 2 && ((text::iequals(p[0], "WTF") && text::iequals(p[1], "Account")) ||
                              (text::iequals(p[0], "Interface") && text::iequals(p[1], "AddOns"))));
  };
  for (const auto& [path, _] : last_file) {
    if (folders.contains(path))
      return std::unexpected(invalid_archive(
          fmt::format("Archive holds both a file and a folder named {}", join_path(path))));
    if (is_game_folder(path))
      return std::unexpected(invalid_archive(fmt::format(
          "Archive holds a file named {}, where the game keeps a folder", join_path(path))));
  }

  std::set<RelPath> dirs_taken;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Item& e = entries[i];
    if (e.is_dir) {
      if (dirs_taken.insert(e.path).second) out.items.push_back(std::move(e));
    } else if (last_file.at(e.path) == i) {
      out.items.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace ondri::backup_engine::restore
