/*
 * Works out where the program's data folder is, names the folder an installation gets in it, and
 * brings data kept under earlier places or names there. program_dir() supplies the base;
 * installation_storage_dir() joins it with the kind's folder and a name of label and hash, and the
 * variant taking a path text first adopts folders stored under earlier names. Moves rename without
 * replacing, and a source file is deleted only once its content is known to be at the target. The
 * override and the adoption record are process-wide, each behind its own mutex.
 */
#include "path_rules/storage.hpp"

#include <fmt/format.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "path_rules/components.hpp"
#include "path_rules/identity.hpp"
#include "support/hash/hash.hpp"
#include "support/log/log.hpp"
#include "support/settings/settings.hpp"
#include "support/sync/sync.hpp"
#include "support/text/text.hpp"
#include "support/writers/writers.hpp"

namespace ondri::path_rules {
namespace {

struct ProgramDirOverride {
  sync::Mutex mutex;
  std::optional<fs::Path> dir ONDRI_GUARDED_BY(mutex);
};
ProgramDirOverride& program_dir_override() {
  static ProgramDirOverride o;
  return o;
}

// The writers of one user's processes leave their notes (which writer holds
// an installation) in the program's data folder, which every process of the
// user agrees on, whichever session or runtime folder it has.
const bool kWriterNotesInDataFolder = [] {
  // A function is handed over, not a path: each call asks program_dir() anew, so it follows an
  // override or setting made after this initializer ran.
  writers::set_notes_folder([]() -> std::optional<fs::Path> {
    auto base = program_dir();
    if (!base) return std::nullopt;
    return *base / std::string(kWriterNotesFolder);
  });
  return true;
}();

}  // namespace

void set_program_dir_override(std::optional<fs::Path> dir) {
  auto& o = program_dir_override();
  sync::MutexLock lock(o.mutex);
  o.dir = std::move(dir);
}

std::optional<fs::Path> account_home_dir() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no figure. From 16384 the loop doubles on ERANGE at most six
  // times, to 1048576 bytes; an entry too large even for that ends in nullopt.
  if (size <= 0) size = 16384;
  std::vector<char> buf(static_cast<std::size_t>(size));
  passwd pw{};
  passwd* found = nullptr;
  while (true) {
    const int err = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    if (err == ERANGE && buf.size() < (1U << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (err != 0 || found == nullptr || pw.pw_dir == nullptr || pw.pw_dir[0] != '/')
      return std::nullopt;
    // pw_dir points into buf, so the path has to copy the text before buf is destroyed.
    return fs::Path(pw.pw_dir);
  }
}

std::optional<fs::Path> user_program_dir() {
  // Only absolute folders count: a relative one would put the player's
  // restore points wherever the program happens to be started from.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return fs::Path(xdg) / std::string(kProgramDataFolder);
  std::optional<fs::Path> home;
  if (const char* h = std::getenv("HOME"); h && *h == '/')
    home = fs::Path(h);
  else
    home = account_home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / std::string(kProgramDataFolder);
}

std::expected<fs::Path, std::string> executable_dir() {
  const auto exe = fs::current_executable();
  if (!exe) return std::unexpected(exe.error().message());
  if (!exe->has_parent_path() || exe->parent_path() == *exe) {
    return std::unexpected(std::string("Could not resolve the Ondri program directory."));
  }
  return exe->parent_path();
}

std::expected<fs::Path, std::string> program_dir() {
  {
    auto& o = program_dir_override();
    sync::MutexLock lock(o.mutex);
    if (o.dir) return *o.dir;
  }
  if (auto dir = settings::current()->program_dir; !dir.empty()) return fs::Path(dir);
  if (auto dir = user_program_dir()) return *dir;
  // Never beside the executable: a new build folder would lose them.
  return std::unexpected(std::string("Could not resolve the Ondri program directory."));
}

namespace {

bool same_content(const fs::Path& a, const fs::Path& b) {
  auto sa = fs::status(a, fs::Follow::no);
  auto sb = fs::status(b, fs::Follow::no);
  // Links are not followed, so a link never counts as equal and its name counts as taken by
  // something else. A failed status or read also gives false, which makes the callers keep the
  // original. Comparing sizes first spares reading files that must differ.
  if (!sa || !sb || !sa->is_file() || !sb->is_file() || sa->size != sb->size) return false;
  auto ta = fs::read_file(a);
  auto tb = fs::read_file(b);
  return ta && tb && *ta == *tb;
}

void warn(const fs::Path& p, const std::string& why) {
  log::module("path_rules")
      ->warn("Could not move {} into the data folder: {}", text::lossy_utf8(p.native()), why);
}

// One file into place: renamed without replacing anything, or copied where
// the two folders are on different file systems; the original goes only
// once its copy is whole.
bool move_one(const fs::Path& from, const fs::Path& to) {
  auto moved = fs::rename_no_replace(from, to);
  if (moved) return true;
  if (moved.error() == std::errc::file_exists) {
    // An equal file already in place makes the original surplus, and removing it counts as a move:
    // a package present on both sides adds one to move_tree's total.
    if (same_content(from, to)) return fs::remove_file(from).has_value();
    warn(from, "a different file of that name is there already; it stays where it is");
    return false;
  }
  if (moved.error() != std::errc::cross_device_link) {
    warn(from, fs::error_text(moved.error()));
    return false;
  }
  // The copy grows under a partial name beside the target, so `to` never shows half a file and the
  // final rename stays within one file system. If the process dies midway,
  // remove_program_data_leftovers() clears the partial at a later start.
  const fs::Path partial = fs::partial_sibling(to);
  if (auto c = fs::copy_file_new(from, partial); !c) {
    warn(from, fs::error_text(c.error()));
    return false;
  }
  if (auto r = fs::rename_no_replace(partial, to); !r) {
    (void)fs::remove_file(partial);
    warn(from, fs::error_text(r.error()));
    return false;
  }
  return fs::remove_file(from).has_value();
}

std::uint64_t move_tree(const fs::Path& from, const fs::Path& to) {
  auto entries = fs::list_dir(from, fs::Follow::no);
  if (!entries) return 0;
  if (auto r = fs::create_directories(to); !r) {
    warn(from, fs::error_text(r.error()));
    return 0;
  }
  std::uint64_t moved = 0;
  for (const auto& e : *entries) {
    // Entries are listed without following links, so links and special files match neither branch
    // and stay where they are, and the folder holding them stays too.
    if (e.status.is_directory())
      moved += move_tree(e.path, to / e.name);
    else if (e.status.is_file() && move_one(e.path, to / e.name))
      ++moved;
  }
  (void)fs::remove_empty_dir(from);
  return moved;
}

}  // namespace

std::uint64_t move_program_data(const fs::Path& from, const fs::Path& to) {
  std::uint64_t moved = 0;
  for (const auto name : kProgramDataFolders) {
    const fs::Path source = from / std::string(name);
    auto st = fs::status(source, fs::Follow::no);
    // Only a real folder is moved; a link of that name is passed over. After a complete move the
    // source is gone, so a repeated call adds 0.
    if (!st || !st->is_directory()) continue;
    moved += move_tree(source, to / std::string(name));
  }
  return moved;
}

void move_earlier_program_data() {
  {
    auto& o = program_dir_override();
    sync::MutexLock lock(o.mutex);
    if (o.dir) return;
  }
  if (!settings::current()->program_dir.empty()) return;
  const auto to = user_program_dir();
  const auto from = executable_dir();
  if (!to || !from) return;
  auto a = fs::status(*from, fs::Follow::yes);
  auto b = fs::status(*to, fs::Follow::yes);
  // Device and inode identify a folder whatever path led to it. Without this check a folder moved
  // onto itself would find its names taken by equal content, and move_one would delete the only
  // copy. A target that does not exist yet passes, and move_tree creates it.
  if (a && b && a->exists() && b->exists() && a->device == b->device && a->inode == b->inode)
    return;
  if (const auto moved = move_program_data(*from, *to); moved > 0)
    log::module("path_rules")
        ->info("moved {} files an earlier build kept in {} into {}", moved,
               text::lossy_utf8(from->native()), text::lossy_utf8(to->native()));
}

void remove_program_data_leftovers() {
  writers::remove_notes_of_ended_processes();
  auto base = program_dir();
  if (!base) return;
  for (const auto name : kProgramDataFolders) {
    const fs::Path dir = *base / std::string(name);
    auto removed = fs::remove_stale_partials(dir, true);
    if (!removed)
      log::module("path_rules")
          ->warn("Could not remove what ended processes left in {}: {}",
                 text::lossy_utf8(dir.native()), fs::error_text(removed.error()));
    else if (*removed > 0)
      log::module("path_rules")
          ->info("removed {} partial files that ended processes left in {}", *removed,
                 text::lossy_utf8(dir.native()));
  }
}

std::string earlier_storage_key(std::string_view game_path) {
  std::string key = text::lossy_utf8(game_path);
  // Changing single bytes works because ASCII bytes never occur inside a longer UTF-8 character; É
  // and é stay distinct. C:/Games becomes c:\games. A change to this folding would stop folders
  // already on the disk from being found.
  for (char& c : key) c = c == '/' ? '\\' : text::ascii_lower(c);
  return key;
}

namespace {

std::string label_of(std::string_view path_text) {
  const auto parts = windows_path_components(path_text);
  if (parts.empty() || parts.back().kind != ComponentKind::normal ||
      !text::is_valid_utf8(parts.back().text))
    return "unknown";
  return safe_folder_name(parts.back().text);
}

std::string storage_name_of(std::string_view label_text, std::string_view key) {
  return fmt::format("{}-{:016x}", label_of(label_text), hash::fnv1a64(key));
}

}  // namespace

std::string earlier_storage_name(std::string_view game_path) {
  // The label comes from the unfolded text and the hash from the folded one: /x/WoW and /x/wow
  // share a hash but get the labels WoW and wow, so their names differ.
  return storage_name_of(game_path, earlier_storage_key(game_path));
}

std::string installation_storage_key(std::string_view game_path) {
  // System calls end a path at the first NUL, so such a text could otherwise reach a different
  // folder; it is keyed by its text alone.
  if (game_path.empty() || game_path.find('\0') != std::string_view::npos)
    return text::lossy_utf8(game_path);
  const fs::Path given{std::string(game_path)};
  if (auto identity = installation_identity_path(given)) return identity->native();
  std::error_code ec;
  fs::Path p = std::filesystem::absolute(given, ec).lexically_normal();
  // absolute() gives an empty path on error, so the given text is used then.
  // /nowhere/./Games/x/../_Retail_/ normalizes to /nowhere/Games/_Retail_/ and then loses its last
  // slash; the size test keeps a lone / whole.
  std::string key = ec ? std::string(game_path) : p.native();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

std::string installation_label(std::string_view game_path) {
  return label_of(installation_storage_key(game_path));
}

std::string installation_storage_name(std::string_view game_path) {
  const std::string key = installation_storage_key(game_path);
  return storage_name_of(key, key);
}

namespace {

// One adoption at a time, and the earlier folders left for a case twin,
// already named in the log.
struct Adoptions {
  sync::Mutex mutex;
  std::set<std::string> warned_twins ONDRI_GUARDED_BY(mutex);
};
Adoptions& adoptions() {
  static Adoptions a;
  return a;
}

void warn_adopt(const fs::Path& p, const std::string& why) {
  log::module("path_rules")
      ->warn("Could not move {} under the installation's folder: {}", text::lossy_utf8(p.native()),
             why);
}

// "<stem>-<n><ext>" for n = 2, 3, …: the first name free in `dir`.
bool place_under_free_name(const fs::Path& from, const fs::Path& dir, const std::string& name) {
  const fs::Path as(name);
  const std::string stem = as.stem().native();
  const std::string ext = as.extension().native();
  for (int n = 2; n < 1000; ++n) {
    // The rename itself tests whether the name is free, leaving no gap between check and use.
    // a.zip is tried as a-2.zip, then a-3.zip, up to a-999.zip; if those are taken too, the source
    // stays.
    auto r = fs::rename_no_replace(from, dir / fmt::format("{}-{}{}", stem, n, ext));
    if (r) return true;
    if (r.error() != std::errc::file_exists) {
      warn_adopt(from, fs::error_text(r.error()));
      return false;
    }
  }
  return false;
}

// Everything in `from` into `to`, nothing replaced; a partial file of a
// killed writer stays (the start removes it where it is).
void merge_into(const fs::Path& from, const fs::Path& to) {
  auto entries = fs::list_dir(from, fs::Follow::no);
  if (!entries) return;
  if (auto r = fs::create_directories(to); !r) {
    warn_adopt(from, fs::error_text(r.error()));
    return;
  }
  for (const auto& e : *entries) {
    if (e.status.type == fs::EntryType::directory) {
      merge_into(e.path, to / e.name);
      continue;
    }
    if (e.status.type != fs::EntryType::file || fs::is_partial_name(e.name)) continue;
    auto r = fs::rename_no_replace(e.path, to / e.name);
    if (r) continue;
    if (r.error() != std::errc::file_exists) {
      warn_adopt(e.path, fs::error_text(r.error()));
    } else if (same_content(e.path, to / e.name)) {
      (void)fs::remove_file(e.path);
    } else {
      (void)place_under_free_name(e.path, to, e.name);
    }
  }
  (void)fs::remove_empty_dir(from);
}

// The spellings earlier builds may have keyed this installation by.
std::vector<std::string> earlier_spellings(std::string_view game_path, const fs::Path& identity) {
  std::vector<std::string> texts{std::string(game_path), identity.native()};
  if (auto real = fs::canonical(fs::Path(std::string(game_path)))) texts.push_back(real->native());
  std::vector<std::string> out;
  // Trailing slashes are stripped, then the form without and the form with one slash are added,
  // because the earlier hash differed between them. /g/_retail_// yields /g/_retail_ and
  // /g/_retail_/.
  for (auto t : texts) {
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    for (const auto& s : {t, t + "/"})
      if (std::ranges::find(out, s) == out.end()) out.push_back(s);
  }
  return out;
}

}  // namespace

std::string adopt_installation_storage(std::string_view game_path) {
  const std::string key = installation_storage_key(game_path);
  const std::string name = storage_name_of(key, key);
  if (game_path.empty() || game_path.find('\0') != std::string_view::npos) return name;
  const fs::Path identity(key);
  auto here = fs::status(identity, fs::Follow::yes);
  if (!here || !here->is_directory()) return name;
  auto base = program_dir();
  if (!base) return name;
  auto& adopting = adoptions();
  // Held through the moves below, so two threads never merge the same folders at once.
  sync::MutexLock lock(adopting.mutex);
  // Starting with the present name keeps the current folder from being taken for an earlier one
  // and merged into itself. Spellings that fold to one earlier name are handled once.
  std::set<std::string> seen{name};
  for (const auto& text : earlier_spellings(game_path, identity)) {
    const std::string earlier = earlier_storage_name(text);
    if (!seen.insert(earlier).second) continue;
    // Looked up only when an earlier folder exists, then reused for the other kinds of this
    // spelling.
    std::optional<bool> twin;
    for (const auto kind : kStorageKindFolders) {
      const fs::Path kind_dir = *base / std::string(kind);
      const fs::Path from = kind_dir / earlier;
      auto st = fs::status(from, fs::Follow::no);
      if (!st || !st->is_directory()) continue;
      // Left for a twin already: not looked for again while this process runs.
      if (adopting.warned_twins.contains(from.native())) continue;
      if (!twin) twin = has_case_twin(text, *here);
      if (*twin) {
        if (adopting.warned_twins.insert(from.native()).second)
          warn_adopt(from,
                     "a folder whose path differs only in letter case may own it; it stays "
                     "where it is");
        continue;
      }
      const fs::Path to = kind_dir / name;
      // One rename carries the whole folder when `to` is free; otherwise, for instance when
      // another spelling's folder was moved there already, the contents are merged.
      auto moved = fs::rename_no_replace(from, to);
      if (!moved) merge_into(from, to);
      log::module("path_rules")
          ->info("moved {} under {}", text::lossy_utf8(from.native()),
                 text::lossy_utf8(to.native()));
    }
  }
  return name;
}

std::expected<fs::Path, std::string> installation_storage_dir(std::string_view game_path,
                                                              StorageKind kind) {
  auto base = program_dir();
  if (!base) return std::unexpected(base.error());
  // This call can rename folders on the disk although it reads like a lookup; the base is resolved
  // first, so a failure there returns before anything moves.
  return *base / std::string(folder_name(kind)) / adopt_installation_storage(game_path);
}

std::expected<fs::Path, std::string> installation_storage_dir(const InstallationPath& installation,
                                                              StorageKind kind) {
  auto base = program_dir();
  if (!base) return std::unexpected(base.error());
  return *base / std::string(folder_name(kind)) / installation.storage_name();
}

}  // namespace ondri::path_rules
