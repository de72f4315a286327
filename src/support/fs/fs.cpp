/*
 * Wraps Linux file calls so that a failure comes back as an error code in a Result. Many functions
 * first ask faults::check, which lets a test make a chosen path fail and does nothing on a thread
 * without a Faults state. Content that must appear whole is written under a name from
 * partial_sibling in the target's folder and renamed into place. ReadFile, WriteFile and Dir each
 * own one descriptor, which moves with the object and closes with it. Dir works relative to its
 * open folder, so its steps stay there even when the path is renamed.
 */
#include "support/fs/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "support/sync/sync.hpp"
#include "support/text/text.hpp"

namespace ondri::fs {
namespace {

// Must run directly after the failed call. Code that has to close something first saves errno and
// goes through fail_with instead.
std::error_code last_error() { return {errno, std::generic_category()}; }

std::unexpected<std::error_code> fail_with(int err) {
  return std::unexpected(std::error_code(err, std::generic_category()));
}

// is_link is passed in because, once a link has been followed, st describes the target and no
// longer shows that a link led there. The size is filled in for regular files only.
Status to_status(const struct stat& st, bool is_link) {
  Status s;
  s.is_link = is_link;
  if (S_ISREG(st.st_mode)) {
    s.type = EntryType::file;
    s.size = static_cast<std::uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    s.type = EntryType::directory;
  } else if (S_ISLNK(st.st_mode)) {
    s.type = EntryType::symlink;
  } else {
    s.type = EntryType::other;
  }
  s.modified_unix = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  return s;
}

// Set while a test's hook runs, so that file calls made by the hook do not start it again without
// end.
thread_local bool t_in_step_hook = false;

// Compares whole components, so "/a/bc" is not under "/a/b", while "/a/b" is under itself. A
// folder written "/a/b/" ends in an empty component, which is passed over.
bool path_is_under(const Path& p, const Path& dir) {
  auto pi = p.begin();
  for (auto di = dir.begin(); di != dir.end(); ++di, ++pi) {
    if (di->empty()) continue;  // trailing separator
    if (pi == p.end() || *pi != *di) return false;
  }
  return true;
}

}  // namespace

namespace faults {

// One planned failure. Matches are counted in seen whether they fail or not, which is what
// Faults::matches adds up.
struct Fault {
  Op op;
  Path path;
  bool under;
  std::uint64_t nth = 0;   // 0: every match fails
  std::uint64_t seen = 0;  // matches so far
};

// One state can serve several threads, since Carried and Adopt hand the shared pointer on; hence
// the mutex around each field.
struct State {
  sync::Mutex mutex;
  std::vector<Fault> faults ONDRI_GUARDED_BY(mutex);
  std::optional<std::uint64_t> free_space ONDRI_GUARDED_BY(mutex);
  std::function<void(const Path&)> before_step ONDRI_GUARDED_BY(mutex);
  bool counting_reads ONDRI_GUARDED_BY(mutex) = false;
  std::map<Path, std::uint64_t> reads ONDRI_GUARDED_BY(mutex);
};

namespace {
// None in the program; a test's Faults, or the one its starter carried here.
thread_local std::shared_ptr<State> t_current;

State* current() { return t_current.get(); }
}  // namespace

// Made on the starting thread. The copied pointer keeps the state alive until a worker adopts it,
// even if the Faults object ends first.
Carried::Carried() : state_(t_current) {}

// Sets the worker's state and remembers the one before, which the destructor puts back. Both must
// happen on the same thread, because t_current belongs to the thread.
Adopt::Adopt(const Carried& carried) : previous_(std::exchange(t_current, carried.state_)) {}

Adopt::~Adopt() { t_current = std::move(previous_); }

void run_before_step(const Path& p) {
  State* s = current();
  if (s == nullptr || t_in_step_hook) return;
  std::function<void(const Path&)> hook;
  {
    // The hook is copied under the lock and called after it is released. A hook that sets a fault
    // or makes a file call takes the same mutex and would otherwise block itself.
    sync::MutexLock lock(s->mutex);
    hook = s->before_step;
  }
  if (!hook) return;
  t_in_step_hook = true;
  hook(p);
  t_in_step_hook = false;
}

std::optional<std::error_code> check(Op op, const Path& p) {
  State* s = current();
  if (s == nullptr) return std::nullopt;
  // Normalized as text, like the paths stored by Faults, so "a/./b" meets a fault set for "a/b".
  // Links are not resolved.
  const Path n = p.lexically_normal();
  sync::MutexLock lock(s->mutex);
  bool failed = false;
  // The loop goes on after a failure so that each matching fault keeps its own count. With nth = 3
  // the first two matches pass, the third fails and the fourth passes again.
  for (auto& f : s->faults) {
    if (f.op != op) continue;
    if (n == f.path || (f.under && path_is_under(n, f.path))) {
      ++f.seen;
      if (f.nth == 0 || f.seen == f.nth) failed = true;
    }
  }
  if (failed) return std::error_code(op == Op::full ? ENOSPC : EIO, std::generic_category());
  return std::nullopt;
}

bool armed() { return current() != nullptr; }

namespace {
void count_read(const Path& p) {
  State* s = current();
  if (s == nullptr) return;
  sync::MutexLock lock(s->mutex);
  if (s->counting_reads) ++s->reads[p.lexically_normal()];
}

std::uint64_t limit_free_space(std::uint64_t bytes) {
  State* s = current();
  if (s == nullptr) return bytes;
  sync::MutexLock lock(s->mutex);
  // A test can only lower the figure: with 10 GB really free and a limit of 1 MB the answer is 1
  // MB, but a limit above the real space changes nothing.
  return s->free_space ? std::min(bytes, *s->free_space) : bytes;
}
}  // namespace

}  // namespace faults

// Becomes the current state of this thread. An outer Faults is set aside and not asked until this
// one ends.
Faults::Faults()
    : state_(std::make_shared<faults::State>()),
      previous_(std::exchange(faults::t_current, state_)) {}

Faults::~Faults() {
  // Emptied first, because a thread that adopted the state may hold it longer than this object
  // lives, and its faults must end here.
  clear();
  faults::t_current = std::move(previous_);
}

void Faults::fail(Op op, const Path& p, bool under) {
  sync::MutexLock lock(state_->mutex);
  state_->faults.push_back({op, p.lexically_normal(), under});
}

void Faults::fail_nth(Op op, const Path& p, bool under, std::uint64_t nth) {
  sync::MutexLock lock(state_->mutex);
  // Counts from 1. In a Fault 0 means that every match fails, so a 0 given here is raised to 1.
  state_->faults.push_back({op, p.lexically_normal(), under, nth == 0 ? 1 : nth});
}

void Faults::limit_free_space(std::uint64_t bytes) {
  sync::MutexLock lock(state_->mutex);
  state_->free_space = bytes;
}

// Adds up over the faults, so one call that matches two faults of the same kind counts twice.
std::uint64_t Faults::matches(Op op) const {
  sync::MutexLock lock(state_->mutex);
  std::uint64_t n = 0;
  for (const auto& f : state_->faults)
    if (f.op == op) n += f.seen;
  return n;
}

void Faults::before_step(std::function<void(const Path&)> hook) {
  sync::MutexLock lock(state_->mutex);
  state_->before_step = std::move(hook);
}

void Faults::count_reads(bool on) {
  sync::MutexLock lock(state_->mutex);
  // Counters start over on each call, also when counting is switched off, so reads_of has to be
  // asked before that.
  state_->reads.clear();
  state_->counting_reads = on;
}

std::uint64_t Faults::reads_of(const Path& p) const {
  sync::MutexLock lock(state_->mutex);
  auto it = state_->reads.find(p.lexically_normal());
  return it == state_->reads.end() ? 0 : it->second;
}

void Faults::clear() {
  sync::MutexLock lock(state_->mutex);
  state_->before_step = nullptr;
  state_->faults.clear();
  state_->free_space.reset();
  state_->counting_reads = false;
  state_->reads.clear();
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

Result<Status> status(const Path& p, Follow follow) {
  struct stat st {};
  // The link itself is looked at first, so the answer can tell that a link was there even when its
  // target is followed next.
  if (::lstat(p.c_str(), &st) != 0) {
    // Absence is an answer and not an error, also when a parent in the path is a file. Callers can
    // so tell "not there" from "cannot be read".
    if (errno == ENOENT || errno == ENOTDIR) return Status{};
    return std::unexpected(last_error());
  }
  const bool is_link = S_ISLNK(st.st_mode);
  if (is_link && follow == Follow::yes) {
    struct stat target {};
    if (::stat(p.c_str(), &target) != 0) {
      Status s;
      s.is_link = true;  // dangling target
      // A loop of links is not absence: the path exists and cannot be read.
      if (errno == ENOENT || errno == ENOTDIR) return s;
      return std::unexpected(last_error());
    }
    return to_status(target, true);
  }
  return to_status(st, is_link);
}

// The entries of `dir` but "." and "..", sorted by name, each with the status
// `status_of(folder descriptor, dirent)` gives it.
template <typename StatusOf>
Result<std::vector<NamedEntry>> read_entries(const Path& dir, StatusOf status_of) {
  if (auto f = faults::check(faults::Op::read, dir)) return std::unexpected(*f);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::unexpected(last_error());
  std::vector<NamedEntry> out;
  const int dfd = ::dirfd(d);
  // readdir gives null both at the end and on an error, and errno alone tells them apart. It is
  // cleared again after each entry because status_of may have left a value from a failed call of
  // its own.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    out.push_back(NamedEntry{n, status_of(dfd, *e)});
    errno = 0;
  }
  // Saved before closedir can change it. A listing that broke off is an error, and the names
  // gathered so far are dropped.
  const int err = errno;
  ::closedir(d);
  if (err != 0) return fail_with(err);
  // Sorted by byte value, so "B" comes before "a". find_child depends on this for a fixed choice
  // among names that differ in case.
  std::sort(out.begin(), out.end(),
            [](const NamedEntry& a, const NamedEntry& b) { return a.name < b.name; });
  return out;
}

// Takes the type from the listing and asks the file system again only where the listing does not
// tell it. Size, time and inode are left at their defaults, so a caller who needs them uses
// list_names.
Result<std::vector<NamedEntry>> list_types(const Path& dir) {
  return read_entries(dir, [](int dfd, const dirent& e) {
    Status status;
    switch (e.d_type) {
      case DT_REG:
        status.type = EntryType::file;
        break;
      case DT_DIR:
        status.type = EntryType::directory;
        break;
      case DT_LNK:
        status.type = EntryType::symlink;
        status.is_link = true;
        break;
      case DT_UNKNOWN: {
        // Not every file system tells the type in the listing.
        struct stat st {};
        // The entry may have vanished since it was listed; it is then returned with the default
        // status instead of failing the whole listing.
        if (::fstatat(dfd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          status.type = to_status(st, false).type;
          status.is_link = S_ISLNK(st.st_mode);
        }
        break;
      }
      default:
        status.type = EntryType::other;
    }
    return status;
  });
}

Result<std::vector<NamedEntry>> list_names(const Path& dir, Follow follow) {
  return read_entries(dir, [follow](int dfd, const dirent& e) {
    Status status;
    struct stat st {};
    if (::fstatat(dfd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      status.type = EntryType::missing;  // vanished while listing
    } else if (S_ISLNK(st.st_mode) && follow == Follow::yes) {
      struct stat target {};
      // Flags of 0 follow the link. If that fails, for a target that is gone or out of reach, the
      // entry is still listed, marked as a link and with the default type; unlike status(), this
      // gives no error.
      if (::fstatat(dfd, e.d_name, &target, 0) == 0) {
        status = to_status(target, true);
      } else {
        status.is_link = true;
      }
    } else {
      status = to_status(st, S_ISLNK(st.st_mode));
    }
    return status;
  });
}

Result<std::vector<DirEntry>> list_dir(const Path& dir, Follow follow) {
  auto names = list_names(dir, follow);
  if (!names) return std::unexpected(names.error());
  std::vector<DirEntry> out;
  out.reserve(names->size());
  for (auto& e : *names) {
    // The path is built before the name is moved out of the entry; the other way round it would be
    // joined from a moved-from string.
    Path path = dir / e.name;
    out.push_back(DirEntry{std::move(e.name), std::move(path), e.status});
  }
  return out;
}

// The exact spelling is tried first and wins. Otherwise the first name in sorted order that
// matches without regard to case is taken: with "Data" and "data" present, "DATA" finds "Data". A
// folder that cannot be listed counts as holding no match.
std::optional<Path> find_child(const Path& dir, std::string_view name,
                               std::optional<bool> want_dir) {
  auto fits = [&](const Status& s) {
    if (!want_dir) return s.exists();
    return *want_dir ? s.is_directory() : s.is_file();
  };
  const Path exact = dir / Path(std::string(name));
  if (auto s = status(exact, Follow::yes); s && fits(*s)) return exact;
  auto entries = list_dir(dir, Follow::yes);
  if (!entries) return std::nullopt;
  for (const auto& e : *entries) {
    if (text::iequals(e.name, name) && fits(e.status)) return e.path;
  }
  return std::nullopt;
}

// Goes down one component at a time, so the result carries the spelling found on disk. All
// components but the last must be folders, and want_dir applies to the last alone. With no
// components the root comes back unchecked.
std::optional<Path> find_path(const Path& root, std::span<const std::string_view> components,
                              std::optional<bool> want_dir) {
  Path current = root;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    auto next = find_child(current, components[i], last ? want_dir : std::optional<bool>(true));
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
  return current;
}

Result<void> read_file_into(const Path& p, std::string& out, std::uint64_t max_bytes) {
  out.clear();
  auto f = ReadFile::open(p);
  if (!f) return std::unexpected(f.error());
  auto size = f->size();
  if (!size) return std::unexpected(size.error());
  // Refused before the buffer grows, so an oversized file costs no memory.
  if (*size > max_bytes) return fail_with(EFBIG);
  // Carries the outcome out of the callback, which can return no more than a length. On a failed
  // read it returns 0 and the string ends up empty.
  Result<std::size_t> n = 0;
  // Filled by the read, so the buffer is not cleared first.
  out.resize_and_overwrite(static_cast<std::size_t>(*size), [&](char* buf, std::size_t len) {
    n = f->read_full({buf, len});
    return n ? *n : 0;
  });
  if (!n) return std::unexpected(n.error());
  // The file may have grown since it was measured; read the rest too.
  char extra[65536];
  // Files that state a size of 0 but have content, as in /proc, are read entirely by this loop.
  // The total is checked before appending, so out stays within max_bytes; after an error it may
  // hold part of the file.
  for (;;) {
    auto more = f->read(extra);
    if (!more) return std::unexpected(more.error());
    if (*more == 0) break;
    if (out.size() + *more > max_bytes) return fail_with(EFBIG);
    out.append(extra, *more);
  }
  return {};
}

Result<std::string> read_file(const Path& p, std::uint64_t max_bytes) {
  std::string out;
  if (auto r = read_file_into(p, out, max_bytes); !r) return std::unexpected(r.error());
  return out;
}

// Makes up a name and creates nothing: "01" with the tag "picture" gives "01.picture-" plus 16 hex
// digits and ".tmp", in the same folder. The name does not end in ".partial", so
// remove_stale_partials passes it by.
Path temp_sibling(const Path& p, std::string_view tag) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // Each thread has its own generator, so no lock is needed. The counter shared by all threads is
  // mixed into the top 16 bits.
  const std::uint64_t n = rng() ^ (counter.fetch_add(1) << 48);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(n));
  Path out = p;
  out += ".";
  out += std::string(tag);
  out += "-";
  out += suffix;
  out += ".tmp";
  return out;
}

namespace {

constexpr std::string_view kPartialExtension = ".partial";
constexpr std::size_t kNameMax = 255;

// The "<pid>" of "<name>.<pid>-<n>.partial", when the name has that form.
std::optional<long> partial_owner(std::string_view name) {
  // Read from the end: "a.lua.123-4.partial" loses its extension, the last dot leaves "123-4", and
  // the part before the dash is the owner. "a.partial" or "a.12x-4.partial" has no owner and must
  // not be taken for a leftover.
  if (!name.ends_with(kPartialExtension)) return std::nullopt;
  name.remove_suffix(kPartialExtension.size());
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view tag = name.substr(dot + 1);
  const auto dash = tag.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == tag.size()) return std::nullopt;
  auto digits = [](std::string_view s) {
    return s.size() <= 19 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(tag.substr(0, dash)) || !digits(tag.substr(dash + 1))) return std::nullopt;
  return std::stol(std::string(tag.substr(0, dash)));
}

}  // namespace

Path partial_sibling(const Path& final_path) {
  static std::atomic<std::uint64_t> counter{0};
  // The pid tells a later run whose file this is, and the counter keeps the names of one process
  // apart.
  const std::string tag = "." + std::to_string(::getpid()) + "-" +
                          std::to_string(counter.fetch_add(1)) + std::string(kPartialExtension);
  std::string name = final_path.filename().native();
  if (name.size() + tag.size() > kNameMax) {
    // The name is shortened and the tag kept whole, or partial_owner would no longer recognize the
    // file. A tag of ".123-4.partial" takes 14 bytes, which leaves 241 of the 255 for the name.
    std::size_t keep = kNameMax - tag.size();
    // Never between the bytes of one character: back up over continuation bytes.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return final_path.parent_path() / (name + tag);
}

bool is_partial_name(std::string_view file_name) { return partial_owner(file_name).has_value(); }

bool other_process_alive(long pid) {
  // kill() treats 0 and negative numbers as process groups, so they are answered before it is
  // asked.
  if (pid <= 0 || pid == ::getpid()) return false;
  // Signal 0 sends nothing and only tests whether the process exists. A refusal for lack of
  // permission still means that it does, so ESRCH is the one error that counts as dead.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool is_stale_partial(std::string_view file_name) {
  const auto pid = partial_owner(file_name);
  // The own pid needs its own test: other_process_alive answers false for it, and files this
  // process is still writing would be taken for leftovers.
  return pid && *pid != ::getpid() && !other_process_alive(*pid);
}

Result<std::uint64_t> remove_stale_partials(const Path& dir, bool recursive) {
  auto st = status(dir, Follow::no);
  if (!st) return std::unexpected(st.error());
  // A missing folder, or a link in its place, has nothing to remove and is no error.
  if (!st->is_directory()) return 0;
  auto entries = list_dir(dir, Follow::no);
  if (!entries) return std::unexpected(entries.error());
  std::uint64_t removed = 0;
  for (const auto& e : *entries) {
    if (is_stale_partial(e.name)) {
      if (auto r = fs::remove_all(e.path); !r) return std::unexpected(r.error());
      // One for each leftover, even when it is a folder holding many files.
      ++removed;
    } else if (recursive && e.status.type == EntryType::directory) {
      auto r = remove_stale_partials(e.path, true);
      if (!r) return r;
      removed += *r;
    }
  }
  return removed;
}

Result<void> write_file_atomic_with(const Path& p,
                                    const std::function<Result<void>(WriteFile&)>& fill) {
  if (auto f = faults::check(faults::Op::write, p)) return std::unexpected(*f);
  // Placed beside the target, so the rename stays within the folder and readers of p meet either
  // the old content or the new one, not a half-written file.
  const Path tmp = partial_sibling(p);
  {
    auto w = WriteFile::create(tmp, WriteFile::Mode::exclusive);
    if (!w) return std::unexpected(w.error());
    // The replacement keeps the permissions of the file it replaces, so a
    // file the user made read-only stays read-only.
    Result<void> r;
    if (struct stat old{}; ::stat(p.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
                           ::fchmod(w->fd(), old.st_mode & 07777) != 0) {
      r = std::unexpected(last_error());
    }
    if (r) r = fill(*w);
    // Closing is part of the write, because some file systems report a failed write only then.
    // Until it has succeeded the old file is left alone.
    if (r) r = w->close();
    if (!r) {
      ::unlink(tmp.c_str());
      return r;
    }
  }
  if (auto r = fs::rename(tmp, p); !r) {
    ::unlink(tmp.c_str());
    return r;
  }
  return {};
}

Result<void> write_file_atomic(const Path& p, std::string_view data) {
  return write_file_atomic_with(p, [&](WriteFile& w) { return w.write(data); });
}

Result<void> rename(const Path& from, const Path& to) {
  // The hook gets the target's folder right before the move, the moment at which a test can change
  // that folder under the caller.
  faults::run_before_step(to.parent_path());
  if (auto f = faults::check(faults::Op::rename, from)) return std::unexpected(*f);
  if (auto f = faults::check(faults::Op::rename, to)) return std::unexpected(*f);
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

Result<void> rename_no_replace(const Path& from, const Path& to) {
  if (auto f = faults::check(faults::Op::rename, from)) return std::unexpected(*f);
  if (auto f = faults::check(faults::Op::rename, to)) return std::unexpected(*f);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // These two say that the flag or the call is not supported. Any other error, such as EEXIST for
  // a name already taken, is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_error());
  // A file system without the flag: a hard link is made only under a free
  // name, then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  ::unlink(from.c_str());
  return {};
}

Result<std::uint64_t> free_space(const Path& p) {
  struct statvfs vfs {};
  if (::statvfs(p.c_str(), &vfs) != 0) return std::unexpected(last_error());
  // Counts the blocks open to ordinary users, without those reserved for root. The cast comes
  // first so that the product is computed in 64 bits.
  std::uint64_t bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return faults::limit_free_space(bytes);
}

Result<void> sync_path(const Path& p) {
  // Reading rights are enough for fsync, and opened this way a folder can be synced too, which is
  // what makes a rename inside it last.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return fail_with(err);
  return {};
}

// The kernel keeps this link to the running program. If the file has been removed since it
// started, the target ends in " (deleted)".
Result<Path> current_executable() { return read_link("/proc/self/exe"); }

Result<Path> read_link(const Path& p) {
  std::error_code ec;
  Path target = stdfs::read_symlink(p, ec);
  if (ec) return std::unexpected(ec);
  return target;
}

Result<Path> canonical(const Path& p) {
  std::error_code ec;
  Path real = stdfs::canonical(p, ec);
  if (ec) return std::unexpected(ec);
  return real;
}

Result<Path> weakly_canonical(const Path& p) {
  std::error_code ec;
  Path real = stdfs::weakly_canonical(p, ec);
  if (ec) return std::unexpected(ec);
  return real;
}

Result<void> remove_empty_dir(const Path& p) {
  faults::run_before_step(p.parent_path());
  if (auto f = faults::check(faults::Op::remove, p)) return std::unexpected(*f);
  // rmdir refuses a folder that still holds something, so no content is lost here. A missing
  // folder is an error, unlike a missing file in remove_file.
  if (::rmdir(p.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

Result<void> remove_file(const Path& p) {
  if (auto f = faults::check(faults::Op::remove, p)) return std::unexpected(*f);
  // A file already gone is a success, so cleanup code can call this without looking first.
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  return {};
}

Result<void> touch(const Path& p) {
  if (::utimensat(AT_FDCWD, p.c_str(), nullptr, 0) != 0) return std::unexpected(last_error());
  return {};
}

// Works from the bottom up, since a folder can be removed only when empty. A link is removed
// itself and what it points to stays. The folder counts too, so one with two files gives 3; a
// failure ends the call with the rest still in place.
Result<std::uint64_t> remove_all(const Path& p) {
  faults::run_before_step(p.parent_path());
  if (auto f = faults::check(faults::Op::remove, p)) return std::unexpected(*f);
  auto st = status(p, Follow::no);
  if (!st) return std::unexpected(st.error());
  if (!st->exists()) return 0;
  std::uint64_t removed = 0;
  if (st->type == EntryType::directory) {
    auto entries = list_dir(p, Follow::no);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& e : *entries) {
      auto r = fs::remove_all(e.path);
      if (!r) return r;
      removed += *r;
    }
    if (::rmdir(p.c_str()) != 0) return std::unexpected(last_error());
  } else {
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  }
  return removed + 1;
}

Result<void> create_directories(const Path& p) {
  faults::run_before_step(p);
  if (auto f = faults::check(faults::Op::write, p)) return std::unexpected(*f);
  if (auto f = faults::check(faults::Op::create, p)) return std::unexpected(*f);
  std::error_code ec;
  // Folders that already exist are no error, so callers need not check first.
  stdfs::create_directories(p, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

namespace {

// The bytes of `in` appended to `out`. The kernel copies without a trip
// through this process where it can; where it cannot (another file system
// on some kernels, special files), the bytes go through a buffer.
Result<std::uint64_t> copy_bytes(ReadFile& in, WriteFile& out) {
  std::uint64_t total = 0;
  for (;;) {
    // With null offsets the kernel uses and advances the positions of both files, so each round
    // continues where the last one stopped. One call moves at most 1 GiB.
    const ssize_t n = ::copy_file_range(in.fd(), nullptr, out.fd(), nullptr, 1 << 30, 0);
    if (n > 0) {
      total += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    // The buffer is a way out only while nothing has been copied. After the first bytes the same
    // codes are real errors and end the copy.
    if (total == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                       errno == EOPNOTSUPP || errno == EPERM || errno == ETXTBSY)) {
      break;
    }
    return std::unexpected(last_error());
  }
  // Nothing copied: an empty file, a refusal, or a file whose size the
  // kernel does not know (as in /proc); reading tells.
  const bool read_through = total == 0;
  // The 1 MiB buffer is allocated only when it is needed. An empty file comes this way as well and
  // ends at the first read.
  std::vector<char> buf(read_through ? 1 << 20 : 0);
  while (read_through) {
    auto n = in.read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (auto w = out.write({buf.data(), *n}); !w) return std::unexpected(w.error());
    total += *n;
  }
  // Closed here so that a late write error fails the copy before the caller renames the file into
  // place.
  if (auto c = out.close(); !c) return std::unexpected(c.error());
  return total;
}

}  // namespace

// The source is opened before anything is created, so a missing one leaves no partial file. The
// copy does not take over the source's permissions but gets those of a newly created file.
Result<std::uint64_t> copy_file_atomic(const Path& from, const Path& to) {
  if (auto f = faults::check(faults::Op::write, to)) return std::unexpected(*f);
  auto in = ReadFile::open(from);
  if (!in) return std::unexpected(in.error());
  const Path tmp = partial_sibling(to);
  auto out = WriteFile::create(tmp, WriteFile::Mode::exclusive);
  if (!out) return std::unexpected(out.error());
  auto total = copy_bytes(*in, *out);
  if (total) {
    if (auto r = fs::rename(tmp, to); !r) total = std::unexpected(r.error());
  }
  // After a successful rename the temporary name no longer exists, so it is removed only when the
  // copy or the rename failed.
  if (!total) ::unlink(tmp.c_str());
  return total;
}

Result<std::uint64_t> copy_file_new(const Path& from, const Path& to) {
  auto in = ReadFile::open(from);
  if (!in) return std::unexpected(in.error());
  // An existing target ends the call here, before the removal below, which may delete only a file
  // that this call created.
  auto out = WriteFile::create(to, WriteFile::Mode::exclusive);
  if (!out) return std::unexpected(out.error());
  auto total = copy_bytes(*in, *out);
  if (!total) ::unlink(to.c_str());
  return total;
}

// ---- ReadFile ----

Result<ReadFile> ReadFile::open(const Path& p) {
  if (auto f = faults::check(faults::Op::read, p)) return std::unexpected(*f);
  faults::count_read(p);
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  // Opening a folder for reading succeeds on Linux and would fail only at the first read, so it is
  // turned down here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail_with(EISDIR);
  }
  return ReadFile(fd, p);
}

// -1 marks the source as empty, or its destructor would close the descriptor that now belongs to
// this object.
ReadFile::ReadFile(ReadFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
ReadFile& ReadFile::operator=(ReadFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}
ReadFile::~ReadFile() {
  if (fd_ >= 0) ::close(fd_);
}

// May return fewer bytes than asked for; 0 means the end of the file. A call interrupted by a
// signal is repeated.
Result<std::size_t> ReadFile::read(std::span<char> buf) {
  if (auto f = faults::check(faults::Op::read, path_)) return std::unexpected(*f);
  for (;;) {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

// Repeats read() until the buffer is full, so a smaller count means the end of the file. After an
// error the bytes already read are not reported, though the position has moved past them.
Result<std::size_t> ReadFile::read_full(std::span<char> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    auto n = read(buf.subspan(done));
    if (!n) return n;
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

// Leaves the file's position alone, so it can be mixed with read(). As in read_full, a smaller
// count means the end of the file.
Result<std::size_t> ReadFile::read_at(std::span<char> buf, std::uint64_t offset) const {
  if (auto f = faults::check(faults::Op::read, path_)) return std::unexpected(*f);
  std::size_t done = 0;
  while (done < buf.size()) {
    const ssize_t n =
        ::pread(fd_, buf.data() + done, buf.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::uint64_t> ReadFile::size() const {
  struct stat st {};
  // Asks the open descriptor and not the path, so the size belongs to the opened file even if
  // another has since taken its name.
  if (::fstat(fd_, &st) != 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

// ---- WriteFile ----

Result<WriteFile> WriteFile::create(const Path& p, Mode mode) {
  if (auto f = faults::check(faults::Op::write, p)) return std::unexpected(*f);
  if (auto f = faults::check(faults::Op::create, p)) return std::unexpected(*f);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  // Exclusive fails on whatever holds the name, a dangling link included. Otherwise an existing
  // file is emptied at once, before the first write.
  flags |= mode == Mode::exclusive ? O_EXCL : O_TRUNC;
  const int fd = ::open(p.c_str(), flags, 0644);
  if (fd < 0) return std::unexpected(last_error());
  return WriteFile(fd, p);
}

WriteFile::WriteFile(WriteFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
WriteFile& WriteFile::operator=(WriteFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}
WriteFile::~WriteFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> WriteFile::write(std::string_view data) {
  if (auto f = faults::check(faults::Op::full, path_)) return std::unexpected(*f);
  if (auto f = faults::check(faults::Op::write, path_)) return std::unexpected(*f);
  // One write() may take only part of the data, so what was taken is cut off the front and the
  // rest tried again. Empty data succeeds without a system call.
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> WriteFile::sync() {
  // Puts the content and the size on disk. The file's entry in its folder is a separate matter,
  // for which sync_path on the folder can be used.
  if (::fdatasync(fd_) != 0) return std::unexpected(last_error());
  return {};
}

Result<void> WriteFile::close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  // Cleared before the call: Linux gives the descriptor up even when close() reports an error, so
  // the destructor must not close a number that may belong to another file by then. A second
  // close() is a success.
  fd_ = -1;
  if (::close(fd) != 0) return std::unexpected(last_error());
  return {};
}

// ---- Dir ----

namespace {

// The whole chain below `fd` opened in one call that the kernel keeps below
// it and off every link, where the kernel has the call (Linux 5.6); -1 with
// errno otherwise, ENOSYS when it has not.
int open_beneath(int fd, const std::string& relative) {
#ifdef SYS_openat2
  // Fields not set below must be zero, and the size passed with the call tells the kernel which
  // form of the structure this is.
  struct open_how how {};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, fd, relative.c_str(), &how, sizeof how));
#else
  (void)fd;
  (void)relative;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

// Two routes to the same folder: one kernel call for the whole chain, then a walk that can create
// folders and name the one that failed. The walk follows any failure of the first route, not just
// a missing call. The root itself may be a link; the ban on links starts below it.
Result<Dir> Dir::open_below(const Path& root, std::span<const std::string> below, bool create,
                            Path* failed_at) {
  auto fail_at = [&](const Path& p, std::error_code ec) -> Result<Dir> {
    if (failed_at) *failed_at = p;
    return std::unexpected(ec);
  };
  if (auto f = faults::check(faults::Op::read, root)) return fail_at(root, *f);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail_at(root, last_error());
  Dir dir(fd, root);
  if (below.empty()) return dir;
  // One call for the chain where every folder exists; a component that is
  // missing, a link or no folder is then found one by one below, which
  // also names it.
  Path whole = root;
  std::string relative;
  bool plain = true;
  for (const auto& name : below) {
    whole /= name;
    relative += (relative.empty() ? "" : "/") + name;
    // A name that is empty, "." or "..", or holds a slash skips the quick route, so the walk can
    // refuse it and report its path.
    plain = plain && !name.empty() && name != "." && name != ".." &&
            name.find('/') == std::string::npos;
  }
  if (plain) {
    faults::run_before_step(whole);
    const int all = open_beneath(dir.fd_, relative);
    // Only the new descriptor is handed out; the root's is closed when dir leaves the scope.
    if (all >= 0) return Dir(all, whole);
  }
  for (const auto& name : below) {
    const Path next = dir.path_ / name;
    faults::run_before_step(next);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      return fail_at(next, std::make_error_code(std::errc::invalid_argument));
    // O_NOFOLLOW guards the last component alone, which is enough because each call here opens a
    // single name.
    int child = ::openat(dir.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0 && errno == ENOENT && create) {
      if (auto f = faults::check(faults::Op::write, next)) return fail_at(next, *f);
      if (auto f = faults::check(faults::Op::create, next)) return fail_at(next, *f);
      // EEXIST means that someone else made the entry in between. Opening it again then decides
      // whether it is a folder that can be used.
      if (::mkdirat(dir.fd_, name.c_str(), 0755) != 0 && errno != EEXIST)
        return fail_at(next, last_error());
      child = ::openat(dir.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (child < 0) return fail_at(next, last_error());
    // The assignment closes the parent's descriptor, so they do not pile up as the chain gets
    // deeper.
    dir = Dir(child, next);
  }
  return dir;
}

Dir::Dir(Dir&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
Dir& Dir::operator=(Dir&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}
Dir::~Dir() {
  if (fd_ >= 0) ::close(fd_);
}

Result<Status> Dir::stat(std::string_view name) const {
  // A string_view need not end in a NUL, which the system call requires; the copy supplies it,
  // here and in the methods below.
  const std::string n(name);
  struct stat st {};
  if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Status{};
    return std::unexpected(last_error());
  }
  return to_status(st, S_ISLNK(st.st_mode));
}

Result<ReadFile> Dir::open_read(std::string_view name) const {
  const Path p = child(name);
  if (auto f = faults::check(faults::Op::read, p)) return std::unexpected(*f);
  faults::count_read(p);
  const std::string n(name);
  const int fd = ::openat(fd_, n.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  // Hands out regular files only: a folder gives EISDIR and anything else EINVAL. st starts
  // zeroed, so a failed fstat ends in EINVAL as well.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return fail_with(err);
  }
  return ReadFile(fd, p);
}

Result<WriteFile> Dir::create_new(std::string_view name) const {
  const Path p = child(name);
  if (auto f = faults::check(faults::Op::write, p)) return std::unexpected(*f);
  if (auto f = faults::check(faults::Op::create, p)) return std::unexpected(*f);
  const std::string n(name);
  const int fd =
      ::openat(fd_, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(last_error());
  return WriteFile(fd, p);
}

Result<void> Dir::make_dir(std::string_view name) const {
  const Path p = child(name);
  if (auto f = faults::check(faults::Op::write, p)) return std::unexpected(*f);
  if (auto f = faults::check(faults::Op::create, p)) return std::unexpected(*f);
  const std::string n(name);
  // An existing entry is an error here, unlike in open_child with create set.
  if (::mkdirat(fd_, n.c_str(), 0755) != 0) return std::unexpected(last_error());
  return {};
}

Result<void> Dir::rename(std::string_view from, std::string_view to) const {
  if (auto f = faults::check(faults::Op::rename, child(from))) return std::unexpected(*f);
  if (auto f = faults::check(faults::Op::rename, child(to))) return std::unexpected(*f);
  const std::string a(from), b(to);
  if (::renameat(fd_, a.c_str(), fd_, b.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

Result<std::uint64_t> Dir::copy_in(const Path& from, std::string_view to) const {
  if (auto f = faults::check(faults::Op::write, child(to))) return std::unexpected(*f);
  auto in = ReadFile::open(from);
  if (!in) return std::unexpected(in.error());
  // partial_sibling builds a whole path, but only its last part is used, since the file is created
  // through the descriptor.
  const std::string tmp = partial_sibling(child(to)).filename().string();
  auto out = create_new(tmp);
  if (!out) return std::unexpected(out.error());
  auto total = copy_bytes(*in, *out);
  if (total) {
    // rename() would replace an empty folder standing there.
    if (auto st = stat(to); st && st->is_directory()) total = fail_with(EISDIR);
  }
  if (total) {
    if (auto r = rename(tmp, to); !r) total = std::unexpected(r.error());
  }
  if (!total) ::unlinkat(fd_, tmp.c_str(), 0);
  return total;
}

// Writes like write_file_atomic_with, but does not carry over the permissions of the file it
// replaces.
Result<void> Dir::write_atomic_with(std::string_view name,
                                    const std::function<Result<void>(WriteFile&)>& fill) const {
  const std::string temp = partial_sibling(child(name)).filename().string();
  auto out = create_new(temp);
  if (!out) return std::unexpected(out.error());
  Result<void> r = fill(*out);
  if (r) r = out->close();
  if (r) r = rename(temp, name);
  // The result of the removal is dropped so that the caller gets the error that came first.
  if (!r) (void)remove_file(temp);
  return r;
}

Result<void> Dir::move_in(const Path& from, std::string_view to) const {
  if (auto f = faults::check(faults::Op::rename, from)) return std::unexpected(*f);
  if (auto f = faults::check(faults::Op::rename, child(to))) return std::unexpected(*f);
  const std::string b(to);
  // The source is found by its path and the target through the open folder. Both must be on one
  // file system, since a rename does not copy.
  if (::renameat(AT_FDCWD, from.c_str(), fd_, b.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

Result<void> Dir::move_in_new(const Path& from, std::string_view to) const {
  if (auto f = faults::check(faults::Op::rename, from)) return std::unexpected(*f);
  if (auto f = faults::check(faults::Op::rename, child(to))) return std::unexpected(*f);
  const std::string b(to);
  // Differs from move_in in that an entry already under the new name stays and the call fails with
  // EEXIST.
  if (::renameat2(AT_FDCWD, from.c_str(), fd_, b.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_error());
  // A file system without the flag: a hard link is made only under a free
  // name, then the old name goes.
  if (::linkat(AT_FDCWD, from.c_str(), fd_, b.c_str(), 0) != 0)
    return std::unexpected(last_error());
  ::unlink(from.c_str());
  return {};
}

Result<void> Dir::remove_file(std::string_view name) const {
  if (auto f = faults::check(faults::Op::remove, child(name))) return std::unexpected(*f);
  const std::string n(name);
  if (::unlinkat(fd_, n.c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(last_error());
  return {};
}

Result<Dir> Dir::open_child(std::string_view name, bool create) const {
  const std::string n(name);
  const Path p = child(name);
  faults::run_before_step(p);
  // One component only: a slash or ".." would let the lookup leave this folder.
  if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos)
    return fail_with(EINVAL);
  int fd = ::openat(fd_, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    if (auto f = faults::check(faults::Op::write, p)) return std::unexpected(*f);
    if (auto f = faults::check(faults::Op::create, p)) return std::unexpected(*f);
    if (::mkdirat(fd_, n.c_str(), 0755) != 0 && errno != EEXIST)
      return std::unexpected(last_error());
    fd = ::openat(fd_, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return std::unexpected(last_error());
  return Dir(fd, p);
}

Result<void> Dir::move_to(std::string_view name, const Dir& into, std::string_view to,
                          bool replace) const {
  // The hook gets the target folder's path. The move itself goes through both descriptors, so a
  // path changed by the hook does not redirect it.
  faults::run_before_step(into.path_);
  if (auto f = faults::check(faults::Op::rename, child(name))) return std::unexpected(*f);
  if (auto f = faults::check(faults::Op::rename, into.child(to))) return std::unexpected(*f);
  const std::string a(name), b(to);
  if (replace) {
    if (::renameat(fd_, a.c_str(), into.fd_, b.c_str()) != 0) return std::unexpected(last_error());
    return {};
  }
  if (::renameat2(fd_, a.c_str(), into.fd_, b.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_error());
  // A file system without the flag: only under a name nothing holds.
  struct stat st {};
  if (::fstatat(into.fd_, b.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return fail_with(EEXIST);
  if (::renameat(fd_, a.c_str(), into.fd_, b.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

Result<void> Dir::link_to(std::string_view name, const Dir& into, std::string_view to) const {
  if (auto f = faults::check(faults::Op::create, into.child(to))) return std::unexpected(*f);
  const std::string a(name), b(to);
  // Afterwards both names lead to the same file, so a write through one shows under the other.
  // Flags of 0 mean that a symbolic link is linked itself and not its target.
  if (::linkat(fd_, a.c_str(), into.fd_, b.c_str(), 0) != 0) return std::unexpected(last_error());
  return {};
}

Result<std::uint64_t> Dir::remove_all(std::string_view name) const {
  const Path p = child(name);
  faults::run_before_step(path_);
  if (auto f = faults::check(faults::Op::remove, p)) return std::unexpected(*f);
  auto st = stat(name);
  if (!st) return std::unexpected(st.error());
  if (!st->exists()) return 0;
  const std::string n(name);
  // A link is removed as a name, and what it points to is left alone.
  if (!st->is_directory() || st->is_link) {
    if (::unlinkat(fd_, n.c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(last_error());
    return 1;
  }
  // open_child refuses links, so if the folder was swapped for one since the check above, the call
  // fails instead of emptying the link's target.
  auto sub = open_child(name, false);
  if (!sub) return std::unexpected(sub.error());
  // Listed through the open folder, not its path: the path may lead
  // elsewhere by now.
  const int listing = ::openat(sub->fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return std::unexpected(last_error());
  // On success the stream owns the descriptor and closedir closes it, so it is closed by hand only
  // on failure. "." was opened anew to keep sub's own descriptor for the removals.
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return std::unexpected(last_error());
  }
  // The names are gathered and the listing closed before anything is removed, so deletions do not
  // disturb the reading and nested calls do not each hold a listing open.
  std::vector<std::string> entries;
  while (auto* e = ::readdir(d)) {
    const std::string_view en(e->d_name);
    if (en != "." && en != "..") entries.emplace_back(en);
  }
  ::closedir(d);
  std::uint64_t removed = 0;
  for (const auto& e : entries) {
    auto r = sub->remove_all(e);
    if (!r) return r;
    removed += *r;
  }
  if (::unlinkat(fd_, n.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    return std::unexpected(last_error());
  return removed + 1;
}

Result<void> Dir::remove_empty_dir(std::string_view name) const {
  if (auto f = faults::check(faults::Op::remove, child(name))) return std::unexpected(*f);
  const std::string n(name);
  if (::unlinkat(fd_, n.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(last_error());
  return {};
}

// Looks for what would stop a change to `name`, and changes nothing itself. An empty name asks
// about the folder alone, with the fault check for creating instead of those for renaming and
// removing.
Result<void> Dir::check_changeable(std::string_view name) const {
  if (!name.empty()) {
    if (auto f = faults::check(faults::Op::rename, child(name))) return std::unexpected(*f);
    if (auto f = faults::check(faults::Op::remove, child(name))) return std::unexpected(*f);
  } else {
    if (auto f = faults::check(faults::Op::create, path_)) return std::unexpected(*f);
  }
  struct statvfs vfs {};
  if (::fstatvfs(fd_, &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) return fail_with(EROFS);
  // Adding, renaming and removing entries takes write and search permission on the folder.
  // AT_EACCESS asks for the effective user, whose rights count in the real call.
  if (::faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) != 0) return std::unexpected(last_error());
  auto flags_of = [](int fd) -> int {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;  // no flags on this file system
    return flags;
  };
  // Append-only counts as fixed too: such a folder takes new entries, but none in it can be
  // renamed or removed.
  constexpr int kFixed = FS_IMMUTABLE_FL | FS_APPEND_FL;
  if ((flags_of(fd_) & kFixed) != 0) return fail_with(EPERM);
  if (name.empty()) return {};
  const std::string n(name);
  // Only files and folders carry the flags; a device is never opened.
  struct stat st {};
  if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
    return {};
  // O_PATH would not answer the flags; a plain open that neither follows a
  // link nor waits.
  const int fd = ::openat(fd_, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};  // a link or missing: it goes as a name
  const int flags = flags_of(fd);
  ::close(fd);
  // The entry's own flags matter as well: the kernel refuses to rename or remove an immutable or
  // append-only file even in a folder that may be changed.
  if ((flags & kFixed) != 0) return fail_with(EPERM);
  return {};
}

}  // namespace ondri::fs
