// Zip archives, written and read by this folder's own code over libdeflate
// (zlib where a stream has to be deflated or inflated piece by piece).
// Every writer sets the same entry fields: the fixed 1980-01-01 00:00:00
// time, the Unix host with modes 100644 for files and 40755 for folders,
// Deflate level 6 for files, folders stored, the UTF-8 name flag only on
// names that are UTF-8 and not plain ASCII, no data descriptors (the CRC and
// sizes are in the local header). An entry whose local header starts beyond
// 4 GiB gets the ZIP64 offset field and an archive of more than 65,534
// entries the ZIP64 end records; sizes of 4 GiB or more need
// `WriterOptions::large_entries`.
//
// Many entries are compressed in parallel (`write_entries`) and written in
// order as raw, already deflated entries; files too large to hold in memory
// are deflated in blocks on several threads as they are read. The reader
// walks the end records, the central directory and the local headers itself
// and refuses what does not add up. Nothing outside this folder includes a
// zip or Deflate library.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/fs/fs.hpp"

namespace ondri::zip {

struct Error {
  enum class Kind : std::uint8_t {
    io,         // the file system failed; `code` holds the cause
    exists,     // an exclusive create met an existing file
    format,     // the archive or an entry is damaged, or the writer refused it
    limit,      // a size or count bound was passed
    cancelled,  // the cancel flag was found set
  };
  Kind kind = Kind::format;
  std::string message;
  std::error_code code;
};

template <typename T>
using Result = std::expected<T, Error>;

inline constexpr std::uint32_t kFixedDosDateTime = 0x00210000;  // 1980-01-01 00:00:00
inline constexpr std::uint32_t kFileMode = 0100644;
inline constexpr std::uint32_t kDirectoryMode = 040755;
inline constexpr int kDefaultLevel = 6;

struct WriterOptions {
  // Create the file only when nothing exists under its name (Error::exists
  // otherwise); false replaces an existing file.
  bool exclusive = true;
  int level = kDefaultLevel;
  // Allows entries of 4 GiB or more (ZIP64 sizes). Off, such an entry fails.
  bool large_entries = false;
  // For an archive that will be flushed to the disk when finished: the
  // disk's write-back of what is written is started every few MiB while the
  // archive grows, so the caller's final flush waits for the last few MiB
  // instead of the whole archive. The bytes written are the same.
  bool write_back = false;
};

class Writer {
 public:
  static Result<Writer> create(const fs::Path& path, WriterOptions options = {});
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  // An archive not finished is abandoned: its file stays as written so far and
  // the caller removes it.
  ~Writer();

  // A stored folder entry; '/' is appended when the name lacks it.
  Result<void> add_directory(std::string_view name);
  // A whole file entry from memory.
  Result<void> add_bytes(std::string_view name, std::string_view data);
  // A file entry whose content was deflated elsewhere (raw Deflate stream).
  Result<void> add_deflated(std::string_view name, std::string_view deflated, std::uint32_t crc,
                            std::uint64_t size);
  // A streamed file entry, deflated (zlib) as it is written. `size_hint` is
  // the expected size (decides ZIP64 sizes; refused when too large).
  Result<void> begin_file(std::string_view name, std::uint64_t size_hint = 0);
  Result<void> write(std::string_view chunk);
  Result<void> end_file();
  // A file entry whose Deflate stream arrives in pieces (compressed
  // elsewhere, in order); the CRC and size are given at the end.
  Result<void> begin_deflated(std::string_view name, std::uint64_t size_hint = 0);
  Result<void> write_deflated(std::string_view piece);
  Result<void> end_deflated(std::uint32_t crc, std::uint64_t size);

  // Bytes of the archive file so far.
  std::uint64_t offset() const;
  std::uint64_t entry_count() const;
  const fs::Path& path() const;
  const WriterOptions& options() const;

  // Writes the central directory and closes the file; answers its size.
  Result<std::uint64_t> finish();

 private:
  struct Impl;
  explicit Writer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A raw Deflate stream of `data` (libdeflate; each thread keeps its compressor).
std::string deflate_raw(std::string_view data, int level = kDefaultLevel);
// Inflates a raw Deflate stream that must give exactly `size` bytes.
Result<std::string> inflate_raw(std::string_view deflated, std::uint64_t size);
std::uint32_t crc32(std::string_view data, std::uint32_t crc = 0);

// One entry for `write_entries`.
struct Source {
  enum class Kind : std::uint8_t { directory, file, bytes };
  static constexpr std::uint64_t kUnmeasured = UINT64_MAX;
  Kind kind = Kind::file;
  std::string name;
  // file: the native path, read when the entry is prepared (links
  // followed). Kept as text: for a walk of many small files, making and
  // copying an `fs::Path` (every component parsed and allocated) costs
  // more than opening the file.
  std::string path;
  std::string data;  // bytes
  // file: its size when the caller measured it, which spreads the work
  // over the threads; the size of the file when it is read decides what is
  // written.
  std::uint64_t size = kUnmeasured;

  static Source directory(std::string name) {
    return {Kind::directory, std::move(name), {}, {}, 0};
  }
  static Source file(std::string name, std::string path, std::uint64_t size = kUnmeasured) {
    return {Kind::file, std::move(name), std::move(path), {}, size};
  }
  static Source file(std::string name, const fs::Path& path, std::uint64_t size = kUnmeasured) {
    return file(std::move(name), path.native(), size);
  }
  static Source bytes(std::string name, std::string data) {
    const std::uint64_t n = data.size();
    return {Kind::bytes, std::move(name), {}, std::move(data), n};
  }
};

// A file or byte entry `write_entries` has written.
struct WrittenEntry {
  std::size_t index = 0;           // among the entries given
  std::uint64_t size = 0;          // its content's bytes
  std::uint64_t archive_size = 0;  // of the archive so far
};

// Files read and deflated before the archive that holds them is written.
// While an export still checks what it takes, each of its longest files
// would later keep one thread busy for longer than all the small files
// together: started here, on threads of their own, they are done when the
// rest is. `write_entries` takes what was made (`WriteHooks::ahead`) in
// place of reading the file again. A file not taken, whose read failed, or
// that is no longer the file read then (another one, or one whose size or
// times have changed since) is read in its turn as before, so the archive,
// and any fault, are those of a run without it. Gone, it starts nothing
// more and waits for what is under way.
class DeflateAhead {
 public:
  // Files of `least` bytes up to `most` (`WriteHooks::whole_entry_limit`:
  // larger ones are streamed) are taken, while what is held stays within
  // `memory`.
  explicit DeflateAhead(int level = kDefaultLevel, std::uint64_t least = 256 << 10,
                        std::uint64_t most = 8 << 20, std::size_t memory = 48 << 20);
  ~DeflateAhead();
  DeflateAhead(const DeflateAhead&) = delete;
  DeflateAhead& operator=(const DeflateAhead&) = delete;

  // Starts on `path` (native), a file of `size` bytes when it was looked
  // at, if it is long enough and there is room; from any thread. Nothing
  // while a test injects faults: its reads go through the file system.
  void add(const std::string& path, std::uint64_t size);

  // Which file was read, and as it was then: a file rewritten or replaced
  // since shows another.
  struct Stamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  // What was made of `path` (waiting while it is being made), once. The
  // first call starts nothing more: files not started yet are left to the
  // caller.
  struct Made {
    std::unique_ptr<char[]> deflated;
    std::size_t deflated_size = 0;
    std::uint32_t crc = 0;
    Stamp stamp;
  };
  std::optional<Made> take(const std::string& path);
  // Waits until every file added is made or dropped.
  void settle();
  int level() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct WriteHooks {
  // Checked before each entry and before each read of at most `read_chunk` bytes.
  const std::atomic<bool>* cancel = nullptr;
  // Bytes of file content read, after each chunk; called from any thread.
  std::function<void(std::uint64_t)> on_read;
  // After each file or byte entry is complete; called on the writing thread.
  std::function<void(const WrittenEntry&)> on_entry;
  unsigned threads = 0;                     // 0: every core this process may run on (at most 64)
  std::size_t whole_entry_limit = 8 << 20;  // bigger files are streamed in order
  // Bytes held by prepared entries and by what the threads keep to read and
  // deflate into.
  std::size_t memory_budget = 96 << 20;
  std::size_t read_chunk = 65536;
  // Streamed files are cut into blocks of this size, each deflated apart on
  // a helper thread and joined into one stream.
  std::size_t stream_block = 1 << 20;
  // Files already deflated, taken instead of being read (same level).
  DeflateAhead* ahead = nullptr;
};

// The cores this process may run on: its affinity mask, which a `taskset`
// or a container narrows, else the machine's count.
unsigned usable_cores();

// Writes the entries in their order; files and byte entries are read and
// deflated ahead on a small pool of threads. Stops at the first failure (a
// file that cannot be opened or read, the writer, cancellation).
Result<void> write_entries(Writer& writer, std::span<const Source> entries,
                           const WriteHooks& hooks);

// Where a producer gives `write_entries` its entries while the first ones
// are already being read and deflated.
class EntryFeed {
 public:
  // Appends entries after those given before, in archive order.
  virtual void append(std::vector<Source> entries) = 0;

 protected:
  ~EntryFeed() = default;
};

// Finds the entries (appending them to the feed, on the calling thread)
// and answers the archive they go into, which need not exist before: the
// entries are written only once it answers, and no more may be appended
// then. A failure it answers stops everything and is returned.
using Producer = std::function<Result<Writer*>(EntryFeed&)>;

// Writes the entries `produce` finds, preparing them as they come (the
// workers get ahead by many entries, within the memory budget, while
// `produce` runs); the archive must deflate at `level`.
Result<void> write_entries(const Producer& produce, const WriteHooks& hooks,
                           int level = kDefaultLevel);

// ---- Reading ----

// Memory for one whole entry, taken from the system and given back when the
// buffer goes (the allocator would keep freed blocks per thread, so several
// threads decoding large entries in turn would hold their peak for ever).
class LargeBuffer {
 public:
  explicit LargeBuffer(std::size_t size);  // zero-filled; throws std::bad_alloc
  LargeBuffer(LargeBuffer&& o) noexcept;
  LargeBuffer& operator=(LargeBuffer&& o) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer();
  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<char> span() { return {data_, size_}; }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

struct ReaderLimits {
  std::uint64_t max_entries = 1'000'000;
  // Declared uncompressed size of one entry, and of all entries together.
  std::uint64_t max_entry_size = 4ULL << 30;
  std::uint64_t max_total_size = 64ULL << 30;
  // Declared size to compressed size, for entries above 1 MiB; Deflate
  // cannot pass about 1,032 to 1, so more means the sizes lie.
  std::uint64_t max_ratio = 1100;
  // Compares every local header with the central directory when opening
  // (one read per entry). A second reader of an archive already checked can
  // skip it.
  bool check_local_headers = true;
  // Walks the central directory and every local header itself as well:
  // entries then carry their flags, the raw name bytes with any NUL, and a
  // local header that cannot be used is reported per entry; entries whose
  // bytes overlap, or that do not lie before the central directory, fail the
  // open. Needed for the `*_shared` reads.
  bool check_layout = false;
};

struct EntryInfo {
  std::uint64_t index = 0;
  std::string name;  // the raw bytes of the stored name
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  bool encrypted = false;
  std::uint16_t flags = 0;  // general purpose flags (with `check_layout`)
  // The mode bits of an entry made on a Unix host (external attributes >> 16).
  std::optional<std::uint32_t> unix_mode;
  // Why the entry cannot be opened (its local header), with `check_layout`.
  std::string problem;
  bool is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
  // An entry a Unix zip tool stored for a symbolic link: its data is the
  // link's target text, not file content.
  bool is_symlink() const { return unix_mode && (*unix_mode & 0170000) == 0120000; }
};

// The entry's name as the archive declares it: UTF-8 when flag bit 11 is set
// (nothing when those bytes are not UTF-8), else code page 437.
std::optional<std::string> entry_text_name(const EntryInfo& e);

// Decodes what `Reader::read_stored` gave into `out`: the real size must
// equal the declared size and the CRC must match. Safe on any thread.
Result<void> decode_entry(const EntryInfo& info, std::string_view raw, std::string& out);

class Reader {
 public:
  // Opens the archive and checks its directory against the limits (entry
  // count, total declared size).
  static Result<Reader> open(const fs::Path& path, ReaderLimits limits = {});
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  std::uint64_t size() const;
  // The walk `ReaderLimits::check_layout` asks for, on a reader already open
  // (after a look at the entry count, say); done once.
  Result<void> walk_layout();
  Result<EntryInfo> entry(std::uint64_t index) const;
  // The first entry whose stored name equals `name` byte for byte.
  std::optional<std::uint64_t> find(std::string_view name) const;

  // The whole content of an entry, at most `max_bytes` (Error::limit beyond);
  // the real size must equal the declared size and the CRC must match.
  Result<std::string> read(std::uint64_t index, std::uint64_t max_bytes = 256ULL << 20);
  // The same into `out`, reusing its memory (and the reader's own buffer for
  // compressed data) from one entry to the next.
  Result<void> read_into(std::uint64_t index, std::string& out,
                         std::uint64_t max_bytes = 256ULL << 20);
  // The entry's data as stored (raw Deflate or stored bytes), with the
  // entry's checks, for decoding on another thread with `decode_entry`.
  Result<EntryInfo> read_stored(std::uint64_t index, std::string& raw,
                                std::uint64_t max_bytes = 256ULL << 20);
  // Streams an entry's content to `sink` in chunks, with the same checks;
  // answers the byte count. A failing sink stops the read with its error.
  Result<std::uint64_t> read_to(std::uint64_t index,
                                const std::function<Result<void>(std::string_view)>& sink);

  // Reads for many threads at once (positioned reads of the file, no shared
  // state; a small entry comes through the calling thread's own window of
  // the archive, read a large piece at a time, so that threads taking the
  // entries in turn read the archive in order), for a reader opened with
  // `check_layout`; the checks are those of
  // `read` and `read_to`: the real size equals the declared one and the CRC
  // matches, and reading stops as soon as more bytes arrive than declared.
  // The entry as `entry` gives it, once it has passed the checks a read
  // makes before any data (encryption, method, local header).
  Result<EntryInfo> entry_shared(std::uint64_t index) const;
  // The whole content, at most `max_bytes`, decoded with libdeflate.
  Result<void> read_shared(std::uint64_t index, std::string& out,
                           std::uint64_t max_bytes = 256ULL << 20) const;
  // The same into `out`, which must be exactly the declared size; the stored
  // bytes are read into `stored`, which must hold them (stored entries are
  // read straight into `out`). The caller owns all the memory.
  Result<void> read_shared_into(std::uint64_t index, std::span<char> out,
                                std::span<char> stored) const;
  // The content in pieces of at most `chunk` bytes, inflated with zlib.
  Result<std::uint64_t> stream_shared(std::uint64_t index,
                                      const std::function<Result<void>(std::string_view)>& sink,
                                      std::size_t chunk = 65536) const;

 private:
  struct Impl;
  explicit Reader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ondri::zip
