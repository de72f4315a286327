// The file-system facade every engine goes through. It keeps listings in one
// order on every machine (name bytes), says for each call whether links are
// followed, finds the game's fixed names the way Windows would (without
// case), writes files safely (temporary sibling, then one rename), and lets
// tests make a chosen read, write or rename fail: CI runs as root, so
// permissions cannot stand in for faults.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace ondri::fs {

namespace stdfs = std::filesystem;
using Path = stdfs::path;

template <typename T>
using Result = std::expected<T, std::error_code>;

enum class Follow : bool { no, yes };

enum class EntryType : std::uint8_t { file, directory, symlink, other, missing };

struct Status {
  EntryType type = EntryType::missing;
  bool is_link = false;                       // the path itself is a symbolic link
  std::uint64_t size = 0;                     // files only
  std::optional<std::int64_t> modified_unix;  // whole seconds, when known
  // Which file it is (st_dev, st_ino): two paths with the same pair name the
  // same file or folder, which lets a walk that follows links notice a loop.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool exists() const { return type != EntryType::missing; }
  bool is_file() const { return type == EntryType::file; }
  bool is_directory() const { return type == EntryType::directory; }
};

struct DirEntry {
  std::string name;  // raw bytes of the name on disk
  Path path;
  Status status;  // of the entry itself (no follow) or of its target (follow)
};

// Status of a path; Follow::no reports a link as EntryType::symlink. A path
// that does not exist is EntryType::missing, not an error.
Result<Status> status(const Path& p, Follow follow);

// The entries of a folder, sorted by name bytes. With Follow::yes each
// entry's status is that of its target (a dangling link reports missing),
// and `is_link` still tells that it was a link.
Result<std::vector<DirEntry>> list_dir(const Path& dir, Follow follow);
// The same without a `Path` per entry, for walks of many files (making the
// paths costs more than the listing).
struct NamedEntry {
  std::string name;
  Status status;
};
Result<std::vector<NamedEntry>> list_names(const Path& dir, Follow follow);
// The entries of a folder with their own types only (links not followed;
// no size, times or identity), sorted by name bytes: what the listing
// itself tells, so that a walk that needs no more looks at no entry.
Result<std::vector<NamedEntry>> list_types(const Path& dir);

// Finds a child by one of the game's fixed names: the exact name first, then
// the first entry (in name-byte order) that equals it without ASCII case. The
// returned path carries the on-disk spelling. Links are followed for the
// match of `want_dir`: nullopt = any type, true = directory only, false = file only.
std::optional<Path> find_child(const Path& dir, std::string_view name,
                               std::optional<bool> want_dir = std::nullopt);
// Walks `components` from `root` with find_child at every step (directories
// for all but the last).
std::optional<Path> find_path(const Path& root, std::span<const std::string_view> components,
                              std::optional<bool> want_dir = std::nullopt);

// Whole-file reads; `max_bytes` refuses bigger files with EFBIG.
Result<std::string> read_file(const Path& p, std::uint64_t max_bytes = UINT64_MAX);
// The same into `out`, whose storage is reused: a loop over many files
// allocates once.
Result<void> read_file_into(const Path& p, std::string& out, std::uint64_t max_bytes = UINT64_MAX);

// Writes under a temporary sibling and renames it over `p` in one step; on
// any failure the temporary file is removed and `p` is untouched. The
// sibling has a partial name (partial_sibling), so one left by a process
// that was killed is known as such and removed by whoever writes there next.
Result<void> write_file_atomic(const Path& p, std::string_view data);
class WriteFile;
// The same with content that `fill` writes into the sibling, for content
// that is never held whole.
Result<void> write_file_atomic_with(const Path& p,
                                    const std::function<Result<void>(WriteFile&)>& fill);

Result<void> rename(const Path& from, const Path& to);  // replaces `to` in one step
// Moves `from` to `to` in one step only when nothing exists under `to`
// (EEXIST otherwise), so two writers choosing the same final name never
// replace each other's file.
Result<void> rename_no_replace(const Path& from, const Path& to);
// Flushes a file's data to the disk; of a folder, the names made in it.
Result<void> sync_path(const Path& p);
// Bytes an unprivileged writer may still put on the file system of `p`.
Result<std::uint64_t> free_space(const Path& p);
// The running program's executable, links resolved by the system.
Result<Path> current_executable();
// What the link `p` points to, as written in it.
Result<Path> read_link(const Path& p);
// The absolute path of `p` with every link, `.` and `..` resolved; the
// file or folder must exist.
Result<Path> canonical(const Path& p);
// The same for a path whose end need not exist: the part that exists is
// resolved, the rest appended normalised.
Result<Path> weakly_canonical(const Path& p);
// Removes the folder `p` only while it is empty (ENOTEMPTY otherwise).
Result<void> remove_empty_dir(const Path& p);
Result<void> remove_file(const Path& p);          // missing is not an error
Result<void> touch(const Path& p);                // its modification time becomes now
Result<std::uint64_t> remove_all(const Path& p);  // never follows links
Result<void> create_directories(const Path& p);
// Copies a file's bytes through a temporary sibling of `to` (a partial name,
// as write_file_atomic's).
Result<std::uint64_t> copy_file_atomic(const Path& from, const Path& to);
// Copies a file's bytes into `to`, which must not exist yet (EEXIST; a link
// standing there counts as existing); a failed copy removes `to` again.
Result<std::uint64_t> copy_file_new(const Path& from, const Path& to);

// A unique temporary sibling name for `p` ("<name>.<tag>-<random>.tmp").
Path temp_sibling(const Path& p, std::string_view tag = "ondri");

// Files (and folders) a running process writes before they are complete:
// "<name>.<pid>-<n>.partial" beside the final name, unique within the
// machine, never longer than the 255 bytes a name may have (a long name is
// cut on a UTF-8 character boundary). Listings ignore them; whoever writes
// in a folder may remove those whose process has ended.
Path partial_sibling(const Path& final_path);
bool is_partial_name(std::string_view file_name);
// Whether the process that made this partial name has ended; this process's
// own are never stale (it removes them itself when it fails).
bool is_stale_partial(std::string_view file_name);
// Whether a process other than this one runs under `pid` (another user's
// included, which this one may not signal).
bool other_process_alive(long pid);
// Removes the stale partial files and folders in `dir` (and, with
// `recursive`, in its sub-folders; links are neither followed nor removed).
// Answers how many were removed; a missing folder removes nothing.
Result<std::uint64_t> remove_stale_partials(const Path& dir, bool recursive);

// Sequential file handles (RAII) for streaming readers and writers.
class ReadFile {
 public:
  static Result<ReadFile> open(const Path& p);
  ReadFile(ReadFile&& o) noexcept;
  ReadFile& operator=(ReadFile&& o) noexcept;
  ~ReadFile();
  // Reads up to buf.size() bytes; 0 at the end of the file.
  Result<std::size_t> read(std::span<char> buf);
  // Reads until buf is full or the file ends.
  Result<std::size_t> read_full(std::span<char> buf);
  // Reads at `offset` until buf is full or the file ends; the position of
  // sequential reads is not moved.
  Result<std::size_t> read_at(std::span<char> buf, std::uint64_t offset) const;
  Result<std::uint64_t> size() const;
  int fd() const { return fd_; }

 private:
  friend class Dir;
  explicit ReadFile(int fd, Path p) : fd_(fd), path_(std::move(p)) {}
  int fd_ = -1;
  Path path_;
};

class WriteFile {
 public:
  enum class Mode { truncate, exclusive };  // exclusive: fail with EEXIST
  static Result<WriteFile> create(const Path& p, Mode mode = Mode::truncate);
  WriteFile(WriteFile&& o) noexcept;
  WriteFile& operator=(WriteFile&& o) noexcept;
  ~WriteFile();
  Result<void> write(std::string_view data);
  Result<void> sync();
  Result<void> close();  // reports a failed flush; the destructor ignores it
  int fd() const { return fd_; }

 private:
  friend class Dir;
  explicit WriteFile(int fd, Path p) : fd_(fd), path_(std::move(p)) {}
  int fd_ = -1;
  Path path_;
};

// A folder held open, so that work inside it stays inside it whatever
// another program does to the path meanwhile: every name is taken relative
// to the open folder and never through a link (O_NOFOLLOW), so a folder
// swapped for a link on the way, or a link put where a file was, is refused
// rather than followed.
class Dir {
 public:
  // `root` (links followed: the installation folder itself may be one), then
  // each of `below` without following links, made when missing and
  // `create`. A component that is a link, or no folder, fails (ELOOP,
  // ENOTDIR); `failed_at` then receives the path that failed.
  static Result<Dir> open_below(const Path& root, std::span<const std::string> below, bool create,
                                Path* failed_at = nullptr);
  Dir(Dir&& o) noexcept;
  Dir& operator=(Dir&& o) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir();

  const Path& path() const { return path_; }
  Path child(std::string_view name) const { return path_ / Path(std::string(name)); }
  // A name's status, the name itself (a link reports EntryType::symlink).
  Result<Status> stat(std::string_view name) const;
  // Opens a regular file for reading; a link there is refused.
  Result<ReadFile> open_read(std::string_view name) const;
  // Creates a new file (EEXIST when anything stands there, a link included).
  Result<WriteFile> create_new(std::string_view name) const;
  Result<void> make_dir(std::string_view name) const;
  // Renames within the folder, replacing a file (never a folder) at `to`.
  Result<void> rename(std::string_view from, std::string_view to) const;
  // The folder `name` of this one, opened without following a link (ELOOP
  // for a link, ENOTDIR for anything else), made first when missing and
  // `create`.
  Result<Dir> open_child(std::string_view name, bool create) const;
  // Moves `name` of this folder (a file, a link as the link, or a folder
  // whole) to `to` in the folder `into`. With `replace` a file standing at
  // `to` is replaced in one step; without it anything standing there fails
  // with EEXIST and nothing moves.
  Result<void> move_to(std::string_view name, const Dir& into, std::string_view to,
                       bool replace) const;
  // A second name `to` in `into` for the file `name` of this folder (a hard
  // link, never through a symbolic one), so that `name` can be replaced in
  // one step and the old file still be had.
  Result<void> link_to(std::string_view name, const Dir& into, std::string_view to) const;
  // Removes `name` whole (a folder with everything in it, a link as the
  // link), never following a link; answers how many names went. Missing is
  // not an error.
  Result<std::uint64_t> remove_all(std::string_view name) const;
  // Removes the folder `name` only while it is empty (ENOTEMPTY otherwise).
  Result<void> remove_empty_dir(std::string_view name) const;
  // Whether `name` (or, for an empty name, this folder's own entries) could
  // be replaced or removed now: the file system writable, the folder
  // writable, neither the folder nor the entry immutable or append-only.
  // Answers the reason it could not (EROFS, EACCES, EPERM).
  Result<void> check_changeable(std::string_view name) const;
  // Copies a file's bytes from anywhere (a path, links followed) under a
  // partial name in this folder, then renames that over `to` (never over a
  // folder); a failed copy removes the partial file.
  Result<std::uint64_t> copy_in(const Path& from, std::string_view to) const;
  // Writes the file `name` of this folder in one step: `fill` writes the
  // content into a new file under a partial name here (never through a
  // link), which is then renamed over `name`; a failure removes the partial
  // file and leaves `name` as it was.
  Result<void> write_atomic_with(std::string_view name,
                                 const std::function<Result<void>(WriteFile&)>& fill) const;
  // Moves a file from anywhere (a path) to a name in this folder.
  Result<void> move_in(const Path& from, std::string_view to) const;
  // The same under a name nothing holds: EEXIST when anything stands there
  // (a link included), and nothing moved.
  Result<void> move_in_new(const Path& from, std::string_view to) const;
  Result<void> remove_file(std::string_view name) const;  // missing is not an error

 private:
  Dir(int fd, Path p) : fd_(fd), path_(std::move(p)) {}
  int fd_ = -1;
  Path path_;
};

std::string error_text(const std::error_code& ec);

// Test-only fault injection, one set per `Faults` object, as a test wraps
// the file system of the code it runs. A fault matches a path exactly (after
// lexical normalisation) or, with `under`, any path below a folder. `read` is
// checked when a file is opened for reading, on every read and on listings;
// `write` when a file is created, on every write, and when folders are made
// or a file is copied; `create` when a file or folder is made; `rename` on
// both names; `remove` on every file or folder removed.
//
// A `Faults` is in force on the thread that made it, from its construction
// to its end, and on every thread the code under test starts from there
// (each start carries the starter's faults: faults::carry). So tests that
// inject faults share a process: each sees only its own, and the program
// itself, which never makes one, checks none.
namespace faults {
// `full`: writes of data into a file (after it was created) fail with ENOSPC.
enum class Op : std::uint8_t { read, write, rename, remove, full, create };
struct State;
}  // namespace faults

class Faults {
 public:
  using Op = faults::Op;
  Faults();
  Faults(const Faults&) = delete;
  Faults& operator=(const Faults&) = delete;
  // Its faults end with it, in a worker that still runs as well.
  ~Faults();

  void fail(Op op, const Path& p, bool under = false);
  void fail_read(const Path& p, bool under = false) { fail(Op::read, p, under); }
  void fail_write(const Path& p, bool under = false) { fail(Op::write, p, under); }
  void fail_rename(const Path& p, bool under = false) { fail(Op::rename, p, under); }
  void fail_remove(const Path& p, bool under = false) { fail(Op::remove, p, under); }
  void fill_disk(const Path& p, bool under = false) { fail(Op::full, p, under); }
  void fail_create(const Path& p, bool under = false) { fail(Op::create, p, under); }
  // Fails only the `nth` check (from 1) that matches, once; the checks before
  // and after it pass. With a large `nth` it only counts: see matches().
  void fail_nth(Op op, const Path& p, bool under, std::uint64_t nth);
  // Makes every file system report at most this much free space.
  void limit_free_space(std::uint64_t bytes);
  // How many checks have matched the faults of `op` so far.
  std::uint64_t matches(Op op) const;
  // Called with the folder's path each time the facade is about to open a
  // folder below a root or change a path (rename, removal, new folders): the
  // moment between a writer's check and its change. A test swaps a folder for
  // a link there to make a race certain. Cleared by clear().
  void before_step(std::function<void(const Path&)> hook);
  // While counting is on, every file opened for reading is counted by its
  // path (after lexical normalisation), so a test can prove how often a file
  // is read.
  void count_reads(bool on);
  std::uint64_t reads_of(const Path& p) const;
  void clear();

 private:
  std::shared_ptr<faults::State> state_;
  std::shared_ptr<faults::State> previous_;
};

// Counts file reads from its construction to its end: a Faults of its own,
// so an outer one's faults do not hold meanwhile.
struct ScopedReadCount : Faults {
  ScopedReadCount() { count_reads(true); }
  std::uint64_t of(const Path& p) const { return reads_of(p); }
};

namespace faults {
// The faults in force on this thread, to hand to a thread it starts.
class Carried {
 public:
  Carried();

 private:
  friend class Adopt;
  std::shared_ptr<State> state_;
};
// Puts carried faults in force on this thread while it lasts.
class Adopt {
 public:
  explicit Adopt(const Carried& carried);
  Adopt(const Adopt&) = delete;
  Adopt& operator=(const Adopt&) = delete;
  ~Adopt();

 private:
  std::shared_ptr<State> previous_;
};

template <typename F>
struct Carrying {
  Carried faults;
  F run;
  template <typename... A>
  requires std::invocable<F&, A...>
  decltype(auto) operator()(A&&... args) {
    Adopt in(faults);
    return std::invoke(run, std::forward<A>(args)...);
  }
};
// Wraps the body of a thread about to start so that it runs under the
// starter's faults: `std::thread(fs::faults::carry([&] { ... }))`.
template <typename F>
Carrying<std::decay_t<F>> carry(F&& run) {
  return {Carried(), std::forward<F>(run)};
}

// Checked by the facade; engines never call them.
void run_before_step(const Path& p);
std::optional<std::error_code> check(Op op, const Path& p);
// Whether this thread has faults in force: the zip pipeline, which reads
// files by descriptor to spare a `Path` per file, goes through the facade
// only then.
bool armed();
}  // namespace faults

}  // namespace ondri::fs
