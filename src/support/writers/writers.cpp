#include "support/writers/writers.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>

#include "support/sync/sync.hpp"
#include "support/text/text.hpp"

namespace ondri::writers {

namespace {

struct Claim {
  std::string key;
  Writer who;
};

// The game folder held against other processes while this one has a
// writer of it: one open folder per installation (flock treats two opens of
// one folder in one process as two holders), and the note left for them.
struct FolderHold {
  int fd = -1;  // -1: a folder that could not be opened or locked here
  std::size_t writers = 0;
  fs::Path note;
};

sync::Mutex g_mutex;
std::map<std::uint64_t, Claim> g_claims ONDRI_GUARDED_BY(g_mutex);
std::uint64_t g_next_id ONDRI_GUARDED_BY(g_mutex) = 1;
std::map<std::string, FolderHold> g_folders ONDRI_GUARDED_BY(g_mutex);  // by installation key

// Guarded by g_mutex.
std::function<std::optional<fs::Path>()>& notes_folder() {
  static std::function<std::optional<fs::Path>()> f;
  return f;
}

std::string note_prefix(const struct stat& st) {
  return fmt::format("{}-{}.", static_cast<std::uint64_t>(st.st_dev),
                     static_cast<std::uint64_t>(st.st_ino));
}

// The process any note "<device>-<inode>.<pid>" is of.
std::optional<pid_t> any_note_owner(std::string_view name) {
  const auto dash = name.find('-');
  const auto dot = name.find('.');
  if (dash == std::string_view::npos || dot == std::string_view::npos || dash == 0 ||
      dot < dash + 2)
    return std::nullopt;
  const auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(name.substr(0, dash)) || !digits(name.substr(dash + 1, dot - dash - 1)))
    return std::nullopt;
  const std::string_view pid = name.substr(dot + 1);
  if (!digits(pid) || pid.size() > 9) return std::nullopt;
  return static_cast<pid_t>(std::strtol(std::string(pid).c_str(), nullptr, 10));
}

// The process a note "<device>-<inode>.<pid>" with `prefix` is of.
std::optional<pid_t> note_owner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return static_cast<pid_t>(std::strtol(std::string(digits).c_str(), nullptr, 10));
}

bool process_lives(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The sentence another live process left for the folder, or the general one.
std::string other_holders_sentence(const std::optional<fs::Path>& folder, const struct stat& st) {
  if (folder) {
    const std::string prefix = note_prefix(st);
    if (auto entries = fs::list_dir(*folder, fs::Follow::no)) {
      for (const auto& e : *entries) {
        const auto pid = note_owner(e.name, prefix);
        if (!pid || *pid == ::getpid() || !process_lives(*pid) || !e.status.is_file()) continue;
        auto sentence = fs::read_file(e.path, 4096);
        if (sentence && !sentence->empty() && text::is_valid_utf8(*sentence)) return *sentence;
      }
    }
  }
  return std::string(kOtherProgramSentence);
}

// The note for other processes, once older notes of ended ones are gone.
// Only in a data folder that exists already: a writer refused right after
// its claim leaves nothing behind, and the folder goes with its last note.
fs::Path leave_note(const fs::Path& folder, const struct stat& st, const Writer& who) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  const std::string prefix = note_prefix(st);
  if (auto entries = fs::list_dir(folder, fs::Follow::no)) {
    for (const auto& e : *entries) {
      const auto pid = note_owner(e.name, prefix);
      if (pid && *pid != ::getpid() && !process_lives(*pid)) (void)fs::remove_file(e.path);
    }
  }
  fs::Path note = folder / fmt::format("{}{}", prefix, ::getpid());
  if (!fs::write_file_atomic(note, who.running_sentence())) return {};
  return note;
}

// The folder held for this process, or the sentence of whoever holds it.
// A folder that cannot be opened or locked here (gone, unreadable, a file
// system without locks) is not held: its writer meets the cause itself.
std::expected<FolderHold, std::string> hold_folder(const fs::Path& game_path, const Writer& who) {
  FolderHold hold;
  char real[PATH_MAX];
  if (::realpath(game_path.c_str(), real) == nullptr) return hold;
  // Opened without following a link: a link swapped in after the path was
  // resolved is not locked in the folder's place.
  const int fd = ::open(real, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return hold;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return hold;
  }
  const auto folder = notes_folder() ? notes_folder()() : std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::unexpected(other_holders_sentence(folder, st));
    return hold;
  }
  hold.fd = fd;
  if (folder) hold.note = leave_note(*folder, st, who);
  return hold;
}

// A child made by fork holds nothing: the folders it inherited open are
// its parent's holds, which must go when the parent goes, not when the child
// does, and none of the parent's writers runs in it.
// The handlers take the lock before the fork and let it go after it, in both
// processes: a pairing the analysis cannot follow.
const bool kChildrenHoldNothing = [] {
  ::pthread_atfork([]() ONDRI_NO_THREAD_SAFETY_ANALYSIS { g_mutex.lock(); },
                   []() ONDRI_NO_THREAD_SAFETY_ANALYSIS { g_mutex.unlock(); },
                   []() ONDRI_NO_THREAD_SAFETY_ANALYSIS {
                     for (auto& [key, hold] : g_folders)
                       if (hold.fd >= 0) ::close(hold.fd);
                     g_folders.clear();
                     g_claims.clear();
                     g_mutex.unlock();
                   });
  return true;
}();

void let_go(FolderHold& hold) {
  if (!hold.note.empty()) {
    (void)fs::remove_file(hold.note);
    ::rmdir(hold.note.parent_path().c_str());  // only when empty
  }
  if (hold.fd >= 0) ::close(hold.fd);
  hold = {};
}

// Whether `running` keeps `who` from starting on the same installation.
bool excludes(const Writer& running, const Writer& who) {
  if (running.kind == Writer::Kind::clone && who.kind == Writer::Kind::clone)
    return text::fold_equals(running.targetAccount, who.targetAccount);
  return true;
}

}  // namespace

std::string Writer::running_sentence() const {
  switch (kind) {
    case Kind::import:
      return "An import is already running for this installation.";
    case Kind::clone:
      return fmt::format(
          "A clone onto {} is already running ({} \u2192 {}). Wait for it to finish.",
          targetAccount, sourceCharacter, targetCharacter);
    case Kind::restore:
      return fmt::format(
          "A restore of {} is already running for this installation. Wait for it to finish.",
          archiveName);
  }
  return {};
}

std::string installation_key(const fs::Path& game_path) {
  // The folder's identity on disk: a link, a bind mount or any spelling of
  // the path leads to the same pair, and two folders whose names differ
  // only in case are two installations.
  if (auto st = fs::status(game_path, fs::Follow::yes); st && st->is_directory())
    return fmt::format("dev {} ino {}", st->device, st->inode);
  // A folder that cannot be looked at (its writer fails on it soon after)
  // is known by its spelling.
  std::error_code ec;
  fs::Path p = std::filesystem::absolute(game_path, ec).lexically_normal();
  return "path " + text::lossy_utf8(p.native());
}

std::expected<Hold, std::string> claim(const fs::Path& game_path, Writer who) {
  std::string key = installation_key(game_path);
  sync::MutexLock lock(g_mutex);
  for (const auto& [id, c] : g_claims) {
    if (c.key == key && excludes(c.who, who)) return std::unexpected(c.who.running_sentence());
  }
  if (auto held = g_folders.find(key); held != g_folders.end()) {
    ++held->second.writers;
  } else {
    auto hold = hold_folder(game_path, who);
    if (!hold) return std::unexpected(std::move(hold.error()));
    hold->writers = 1;
    g_folders.emplace(key, std::move(*hold));
  }
  const std::uint64_t id = g_next_id++;
  g_claims.emplace(id, Claim{std::move(key), std::move(who)});
  return Hold(id);
}

Hold::Hold(Hold&& other) noexcept : id_(other.id_) { other.id_ = 0; }

Hold& Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Hold::~Hold() { release(); }

void Hold::release() {
  if (id_ == 0) return;
  sync::MutexLock lock(g_mutex);
  if (auto c = g_claims.find(id_); c != g_claims.end()) {
    const std::string key = std::move(c->second.key);
    g_claims.erase(c);
    if (auto held = g_folders.find(key); held != g_folders.end()) {
      if (--held->second.writers == 0) {
        let_go(held->second);
        g_folders.erase(held);
      } else if (!held->second.note.empty()) {
        // The note names a writer that still runs.
        for (const auto& [other, claim] : g_claims)
          if (claim.key == key) {
            (void)fs::write_file_atomic(held->second.note, claim.who.running_sentence());
            break;
          }
      }
    }
  }
  id_ = 0;
}

void set_notes_folder(std::function<std::optional<fs::Path>()> folder) {
  sync::MutexLock lock(g_mutex);
  notes_folder() = std::move(folder);
}

void remove_notes_of_ended_processes() {
  sync::MutexLock lock(g_mutex);
  const auto folder = notes_folder() ? notes_folder()() : std::nullopt;
  if (!folder) return;
  auto entries = fs::list_dir(*folder, fs::Follow::no);
  if (!entries) return;
  for (const auto& e : *entries) {
    const auto pid = any_note_owner(e.name);
    if (e.status.is_file() && pid && *pid != ::getpid() && !process_lives(*pid))
      (void)fs::remove_file(e.path);
  }
}

}  // namespace ondri::writers
