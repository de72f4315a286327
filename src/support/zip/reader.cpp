// The archive reader over our own walk of the central directory: positioned
// reads of the file, whole entries inflated by libdeflate into memory of the
// declared size, long ones streamed through zlib; the real size must equal
// the declared one and the CRC must match.
#include <libdeflate.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "support/zip/detail.hpp"
#include "support/zip/zip.hpp"

namespace ondri::zip {

namespace {

using detail::CentralEntry;

// Entries that declare no more than this, 1 MiB, skip the ratio test in check_entry, whatever
// their ratio.
constexpr std::uint64_t kRatioFloor = 1 << 20;
// Largest deflated entry, 64 MiB, that read_into inflates in one call; the shared reads don't
// consult it.
constexpr std::uint64_t kInMemoryInflate = 64 << 20;

Error entry_error(const EntryInfo& e, std::string_view what) {
  return detail::format_error("entry " + e.name + " " + std::string(what));
}
Error more_than_declared(const EntryInfo& e) {
  return entry_error(e, "holds more data than its declared size");
}
Error less_than_declared(const EntryInfo& e) {
  return entry_error(e, "holds less data than its declared size");
}
Error crc_mismatch(const EntryInfo& e) { return entry_error(e, "fails its CRC check"); }
Error too_large(const EntryInfo& e) {
  return detail::limit_error("entry " + e.name + " is larger than allowed");
}

// `index` must be the position of `c` in the directory, because callers later pass
// EntryInfo::index back to look the entry up.
EntryInfo info_of(std::uint64_t index, const CentralEntry& c) {
  EntryInfo e;
  e.index = index;
  e.name = c.name;
  e.size = c.size;
  e.compressed_size = c.compressed_size;
  e.crc = c.crc;
  e.method = c.method;
  e.flags = c.flags;
  // Either sign is enough: an encryption flag bit, or the AES method number standing in place of
  // the real compression method.
  e.encrypted = (c.flags & detail::kEncryptedFlags) != 0 || c.method == detail::kAesMethod;
  e.problem = c.problem;
  // The high byte of made_by names the host system, and only a Unix host puts a file mode in the
  // upper half of the external attributes. For example, 0x81A40000 >> 16 is 0x81A4, octal 100644,
  // a regular file with mode 644. For other hosts unix_mode keeps its default.
  if ((c.made_by >> 8) == detail::kUnixHost) e.unix_mode = c.external >> 16;
  return e;
}

Result<void> check_crc(const EntryInfo& e, std::string_view content) {
  if (crc32(content) != e.crc) return std::unexpected(crc_mismatch(e));
  return {};
}

// The whole content of a stored or deflated entry whose data starts at
// `at`, into `out`; `raw` holds the compressed bytes meanwhile. `read`
// reads bytes of the archive as detail::read_at does.
template <typename Read>
Result<void> read_content(Read&& read, const EntryInfo& e, std::uint64_t at, std::string& out,
                          std::string& raw) {
  // Reading e.size bytes relies on check_entry having refused stored entries whose two sizes
  // differ. Any other method is taken as Deflate here, so callers must run check_entry first.
  if (e.method == detail::kStored) {
    out.resize(e.size);
    if (auto r = read(out.data(), out.size(), at); !r) return r;
    return check_crc(e, out);
  }
  raw.resize(e.compressed_size);
  if (auto r = read(raw.data(), raw.size(), at); !r) return r;
  // An entry with no bytes on either side has no Deflate stream at all, not even a final block,
  // and an inflater would reject it. Its CRC is still compared below, with that of empty content.
  if (e.size == 0 && raw.empty()) {
    out.clear();
  } else if (auto r = inflate_raw_into(raw, e.size, out); !r) {
    return std::unexpected(detail::format_error("entry " + e.name + ": " + r.error().message));
  }
  return check_crc(e, out);
}

// What an entry's content streams through to its sink: counted, stopped as
// soon as more bytes arrive than declared, checked against the size and the
// CRC at the end.
class Checked {
 public:
  using Sink = std::function<Result<void>(std::string_view)>;
  // Both arguments are kept by reference, so the entry and the sink must outlive this object.
  Checked(const EntryInfo& e, const Sink& sink) : e_(e), sink_(sink) {}
  // The total is tested before the piece is passed on, so the sink never receives more than
  // e_.size bytes. With 10 declared and two pieces of 6, the second makes 12 and is refused, the
  // sink having seen 6. A sink's own error is returned and ends the stream.
  Result<void> emit(std::string_view piece) {
    total_ += piece.size();
    if (total_ > e_.size) return std::unexpected(more_than_declared(e_));
    crc_ = crc32(piece, crc_);
    return sink_(piece);
  }
  // Call once after the last piece. Size and CRC are known only now, when the sink already has the
  // content, so a caller must discard what it collected if this fails.
  Result<std::uint64_t> finish() const {
    if (total_ != e_.size) return std::unexpected(less_than_declared(e_));
    if (crc_ != e_.crc) return std::unexpected(crc_mismatch(e_));
    return total_;
  }

 private:
  const EntryInfo& e_;
  const Sink& sink_;
  std::uint64_t total_ = 0;
  std::uint32_t crc_ = 0;
};

// An entry's stored bytes, read in order in pieces.
class StoredBytes {
 public:
  // The buffer is no larger than the entry needs, but at least one byte, so it is never empty even
  // for an entry of size 0.
  StoredBytes(int fd, std::uint64_t at, std::uint64_t size, std::size_t piece)
      : fd_(fd),
        at_(at),
        size_(size),
        buf_(static_cast<std::size_t>(
            std::min<std::uint64_t>(piece, std::max<std::uint64_t>(size, 1)))) {}
  bool at_end() const { return done_ == size_; }
  // The next piece of at most `max` bytes; empty at the end.
  Result<std::string_view> next(std::size_t max) {
    // The last term keeps reads inside the entry and makes `n` 0 at the end. With 100 bytes
    // stored, 64 done and a 64-byte buffer, the next piece is 36 bytes.
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>({max, buf_.size(), size_ - done_}));
    if (auto r = detail::read_at(fd_, buf_.data(), n, at_ + done_); !r)
      return std::unexpected(r.error());
    done_ += n;
    // The view points into buf_ and is overwritten by the next call, so a piece must be used up
    // before asking for another.
    return std::string_view(buf_.data(), n);
  }

 private:
  int fd_;
  std::uint64_t at_, size_, done_ = 0;
  std::vector<char> buf_;
};

// `chunk` must be at least 1: with 0, each piece would be empty and the loop would never reach the
// end. stream_content guarantees it.
Result<void> copy_stored(StoredBytes& in, Checked& out, std::size_t chunk) {
  while (!in.at_end()) {
    auto piece = in.next(chunk);
    if (!piece) return std::unexpected(piece.error());
    if (auto r = out.emit(*piece); !r) return r;
  }
  return {};
}

Result<void> inflate_stream(StoredBytes& in, Checked& out, std::size_t chunk, const EntryInfo& e) {
  z_stream z{};
  // Negative window bits select raw Deflate, which is how zip stores it; a positive value would
  // make zlib expect its own header and trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
    return std::unexpected(detail::format_error("inflate could not start"));
  // Frees zlib's state on every way out, including the early error returns and an exception from
  // the sink.
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  std::vector<char> buf(chunk);
  for (int rc = Z_OK; rc != Z_STREAM_END;) {
    // Refill only once zlib has taken all the input: next_in points into the buffer that in.next()
    // overwrites, so an earlier refill would lose unread bytes.
    if (z.avail_in == 0) {
      if (in.at_end()) return std::unexpected(entry_error(e, "is truncated"));
      auto piece = in.next(SIZE_MAX);
      if (!piece) return std::unexpected(piece.error());
      // The cast only satisfies zlib's pointer type; inflate doesn't write to its input.
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece->data()));
      z.avail_in = static_cast<uInt>(piece->size());
    }
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR means no progress was possible, which is no fault in the data when the input has
    // simply run out. Every other code, a request for a preset dictionary included, fails the
    // entry.
    if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_in == 0))
      return std::unexpected(
          detail::format_error("entry " + e.name + ": entry data is not valid Deflate data"));
    // A call may consume input without producing output, for instance while reading a block's code
    // tables; the sink isn't called for that.
    if (const std::size_t produced = buf.size() - z.avail_out; produced > 0) {
      if (auto r = out.emit(std::string_view(buf.data(), produced)); !r) return r;
    }
  }
  return {};
}

// Streams the content to `sink` in pieces of at most `chunk` bytes.
Result<std::uint64_t> stream_content(int fd, const EntryInfo& e, std::uint64_t at,
                                     const Checked::Sink& sink, std::size_t chunk) {
  // A chunk of 0 would give inflate no room for output and copy_stored no progress.
  chunk = std::max<std::size_t>(chunk, 1);
  Checked out(e, sink);
  // The input buffer may hold 64 KiB even when `chunk` is smaller, so that small output pieces
  // don't force equally small reads of deflated data.
  StoredBytes in(fd, at, e.compressed_size, std::max<std::size_t>(chunk, 1 << 16));
  Result<void> r{};
  if (e.method == detail::kStored)
    r = copy_stored(in, out, chunk);
  else if (!(e.size == 0 && e.compressed_size == 0))
    r = inflate_stream(in, out, chunk, e);
  // The size and CRC are judged only after a complete run. An empty entry, for which neither
  // branch ran, also goes through finish() and must have the CRC of empty content.
  if (!r) return std::unexpected(r.error());
  return out.finish();
}

std::uint64_t next_reader_id() {
  // Counting starts at 1 because 0 is the owner of a window that no reader has used yet.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

}  // namespace

// The state behind a Reader. `cache` runs parallel to dir.entries, so one index serves both, and a
// bounds check against either covers the other once fill_cache has run.
struct Reader::Impl {
  // Tells this reader's bytes apart in each thread's window, whatever file
  // descriptor number a later reader is given.
  const std::uint64_t id = next_reader_id();
  fs::Path path;
  ReaderLimits limits;
  // Empty until Reader::open has the file; fd() must not be called before then.
  std::optional<fs::ReadFile> file;
  detail::Directory dir;
  // Set once walk_layout succeeds. The shared reads insist on it because they use each entry's
  // data_offset directly, without reading a local header.
  bool walked = false;
  // Every entry's information as the callers see it, made once.
  std::vector<EntryInfo> cache;
  // Kept between read_into calls to reuse its memory, so two such calls on one reader must not
  // overlap; read_shared uses a local string instead.
  std::string raw;  // compressed bytes of the entry being read

  int fd() const { return file->fd(); }

  // Bytes of a walked archive's entry data. Small ones come through this
  // thread's window on the archive, so that threads reading the entries in
  // turn read each piece of it once rather than each entry on its own.
  Result<void> read_data(char* out, std::size_t n, std::uint64_t at) const {
    if (n > detail::Window::kSmallRead) return detail::read_at(fd(), out, n, at);
    struct Near {
      std::uint64_t owner = 0;
      detail::Window window;
    };
    // One window per thread, serving all readers in turn. A thread that alternates between two
    // archives resets it at each switch, which costs the reuse but never mixes their bytes.
    thread_local Near near;
    if (near.owner != id) {
      near.window.reset(fd(), dir.cd_offset);
      near.owner = id;
    }
    return near.window.read(out, n, at);
  }

  // Runs at open and again after a successful walk; the clear keeps the second run from doubling
  // the list.
  void fill_cache() {
    cache.clear();
    cache.reserve(dir.entries.size());
    for (std::size_t i = 0; i < dir.entries.size(); ++i)
      cache.push_back(info_of(i, dir.entries[i]));
  }

  Result<EntryInfo> stat(std::uint64_t index) const {
    if (index >= cache.size()) return std::unexpected(detail::format_error("no such entry"));
    return cache[index];
  }

  // Refuses what the read paths can't handle, from the entry's declared fields alone, before any
  // memory is sized by them. The read functions depend on the method and size guarantees made
  // here.
  Result<void> check_entry(const EntryInfo& e) const {
    if (!e.problem.empty())
      return std::unexpected(detail::format_error("entry " + e.name + ": " + e.problem));
    if (e.encrypted) return std::unexpected(entry_error(e, "is encrypted"));
    if (e.method != detail::kStored && e.method != detail::kDeflated)
      return std::unexpected(entry_error(e, "uses an unsupported compression method"));
    if (e.size > limits.max_entry_size) return std::unexpected(too_large(e));
    if (e.method == detail::kStored && e.size != e.compressed_size)
      return std::unexpected(entry_error(e, "has inconsistent sizes"));
    // The max() avoids dividing by zero: 2 MiB declared from 0 compressed bytes counts as a ratio
    // of 2097152. The division rounds down, so 1000.9 still passes a limit of 1000.
    if (e.size > kRatioFloor &&
        e.size / std::max<std::uint64_t>(e.compressed_size, 1) > limits.max_ratio)
      return std::unexpected(
          detail::limit_error("entry " + e.name + " declares an impossible compression ratio"));
    return {};
  }

  // The entry, checked, and where its data starts (its local header read
  // once, unless the walk has read them all).
  Result<std::pair<EntryInfo, std::uint64_t>> open_entry(std::uint64_t index) {
    auto e = stat(index);
    if (!e) return std::unexpected(e.error());
    if (auto c = check_entry(*e); !c) return std::unexpected(c.error());
    // The index is in range, as stat() has checked it against the cache.
    CentralEntry& c = dir.entries[index];
    auto at = detail::data_offset(fd(), dir, c);
    if (!at) return std::unexpected(at.error());
    // Writes to the directory without a lock, so calls that come through here must not run at the
    // same time on one reader. The shared reads don't come through here.
    c.data_offset = *at;
    return std::make_pair(std::move(*e), *at);
  }
};

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here, where Impl is complete, as unique_ptr needs that
// to delete it. A moved-from reader holds no Impl and may only be assigned to or destroyed.
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

Result<Reader> Reader::open(const fs::Path& path, ReaderLimits limits) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->limits = limits;
  auto file = fs::ReadFile::open(path);
  if (!file) return std::unexpected(detail::io_error(file.error(), path));
  auto size = file->size();
  if (!size) return std::unexpected(detail::io_error(size.error(), path));
  impl->file.emplace(std::move(*file));
  // walk_layout refuses a directory without exact_ends, so check_layout asks for it here as well.
  const detail::DirectoryChecks checks{
      .exact_ends = limits.check_local_headers || limits.check_layout,
      .unique_names = limits.check_local_headers,
      .max_entries = limits.max_entries};
  auto dir = detail::read_directory(impl->fd(), *size, checks);
  if (!dir) return std::unexpected(dir.error());
  impl->dir = std::move(*dir);
  std::uint64_t total = 0;
  // The sum sticks at UINT64_MAX instead of wrapping. At UINT64_MAX - 5, a further 10 bytes would
  // wrap to 4 and slip under the limit.
  for (const auto& e : impl->dir.entries)
    total = e.size > UINT64_MAX - total ? UINT64_MAX : total + e.size;
  if (total > limits.max_total_size)
    return std::unexpected(detail::limit_error("archive content is larger than allowed"));
  if (limits.check_local_headers) {
    if (auto r = detail::check_local_headers(impl->fd(), impl->dir); !r)
      return std::unexpected(r.error());
  }
  impl->fill_cache();
  Reader reader(std::move(impl));
  if (limits.check_layout) {
    if (auto r = reader.walk_layout(); !r) return std::unexpected(r.error());
  }
  return reader;
}

std::uint64_t Reader::size() const { return impl_->cache.size(); }

// Prepares the reader for the shared reads. It changes the directory and the cache, so it must
// finish before other threads use the reader. A repeat after success does nothing; after a failure
// `walked` stays false and the shared reads keep refusing.
Result<void> Reader::walk_layout() {
  if (impl_->walked) return {};
  if (!impl_->dir.exact_ends) return std::unexpected(detail::format_error("Not a zip archive"));
  if (auto r = detail::walk_local_headers(impl_->fd(), impl_->dir); !r) return r;
  impl_->walked = true;
  impl_->fill_cache();
  return {};
}

Result<EntryInfo> Reader::entry(std::uint64_t index) const { return impl_->stat(index); }

// Scans from the front, so the first of several equal names wins and each lookup costs time in
// proportion to the number of entries.
std::optional<std::uint64_t> Reader::find(std::string_view name) const {
  const auto& entries = impl_->dir.entries;
  for (std::uint64_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == name) return i;
  return std::nullopt;
}

Result<std::string> Reader::read(std::uint64_t index, std::uint64_t max_bytes) {
  std::string out;
  if (auto r = read_into(index, out, max_bytes); !r) return std::unexpected(r.error());
  return out;
}

// On failure `out` may hold partial or unverified content, since it is filled before the CRC is
// compared.
Result<void> Reader::read_into(std::uint64_t index, std::string& out, std::uint64_t max_bytes) {
  auto opened = impl_->open_entry(index);
  if (!opened) return std::unexpected(opened.error());
  const auto& [e, at] = *opened;
  if (e.size > max_bytes) return std::unexpected(too_large(e));
  // Whole-buffer inflate is several times faster than streaming, and the
  // declared size bounds the output exactly; very large entries are
  // streamed rather than held twice.
  if (e.method == detail::kStored || e.size <= kInMemoryInflate)
    return read_content(
        [fd = impl_->fd()](char* o, std::size_t n, std::uint64_t a) {
          return detail::read_at(fd, o, n, a);
        },
        e, at, out, impl_->raw);
  // The sink below appends, so anything the caller left in `out` must go first.
  out.clear();
  auto n = stream_content(
      impl_->fd(), e, at,
      [&](std::string_view chunk) -> Result<void> {
        out.append(chunk);
        return {};
      },
      1 << 16);
  if (!n) return std::unexpected(n.error());
  return {};
}

// Returns the bytes as the archive holds them, neither inflated nor checked against the CRC;
// decode_entry does both, without needing the reader.
Result<EntryInfo> Reader::read_stored(std::uint64_t index, std::string& raw,
                                      std::uint64_t max_bytes) {
  auto opened = impl_->open_entry(index);
  if (!opened) return std::unexpected(opened.error());
  const auto& [e, at] = *opened;
  // Both sizes are held to the limit: the compressed one sizes `raw`, the declared one the later
  // decoded output.
  if (e.size > max_bytes || e.compressed_size > max_bytes) return std::unexpected(too_large(e));
  raw.resize(e.compressed_size);
  if (auto r = detail::read_at(impl_->fd(), raw.data(), raw.size(), at); !r)
    return std::unexpected(r.error());
  return e;
}

// Takes any EntryInfo and bytes, with no check_entry run here, so it tests the method and the
// stored size itself.
Result<void> decode_entry(const EntryInfo& e, std::string_view raw, std::string& out) {
  if (e.method == detail::kDeflated) {
    if (e.size == 0 && raw.empty()) {
      out.clear();
    } else if (auto r = inflate_raw_into(raw, e.size, out); !r) {
      return std::unexpected(detail::format_error("entry " + e.name + ": " + r.error().message));
    }
  } else if (e.method == detail::kStored) {
    if (raw.size() != e.size) return std::unexpected(entry_error(e, "has inconsistent sizes"));
    out.assign(raw);
  } else {
    return std::unexpected(entry_error(e, "uses an unsupported compression method"));
  }
  return check_crc(e, out);
}

Result<std::uint64_t> Reader::read_to(std::uint64_t index,
                                      const std::function<Result<void>(std::string_view)>& sink) {
  auto opened = impl_->open_entry(index);
  if (!opened) return std::unexpected(opened.error());
  return stream_content(impl_->fd(), opened->first, opened->second, sink, 1 << 16);
}

// The gate for all shared reads: it changes nothing in the reader and repeats check_entry on each
// call. An index out of range gives the same error as an archive not yet walked.
Result<EntryInfo> Reader::entry_shared(std::uint64_t index) const {
  if (!impl_->walked || index >= impl_->cache.size())
    return std::unexpected(detail::format_error("the archive was not opened for shared reads"));
  const EntryInfo& e = impl_->cache[index];
  if (auto c = impl_->check_entry(e); !c) return std::unexpected(c.error());
  return e;
}

Result<void> Reader::read_shared(std::uint64_t index, std::string& out,
                                 std::uint64_t max_bytes) const {
  auto e = entry_shared(index);
  if (!e) return std::unexpected(e.error());
  if (e->size > max_bytes || e->compressed_size > max_bytes) return std::unexpected(too_large(*e));
  // Local to the call, so concurrent reads don't share a buffer.
  std::string raw;
  return read_content(
      [this](char* o, std::size_t n, std::uint64_t a) { return impl_->read_data(o, n, a); }, *e,
      impl_->dir.entries[index].data_offset, out, raw);
}

// Reads into the caller's memory: `out` must be exactly the declared size, while `stored` need
// only be large enough for the compressed bytes and goes unused for stored entries.
Result<void> Reader::read_shared_into(std::uint64_t index, std::span<char> out,
                                      std::span<char> stored) const {
  auto e = entry_shared(index);
  if (!e) return std::unexpected(e.error());
  auto wrong_size = [&] {
    return detail::format_error("entry " + e->name + ": wrong buffer size");
  };
  if (out.size() != e->size) return std::unexpected(wrong_size());
  const std::uint64_t at = impl_->dir.entries[index].data_offset;
  std::string_view raw;
  if (e->method == detail::kStored) {
    if (auto r = impl_->read_data(out.data(), out.size(), at); !r)
      return std::unexpected(r.error());
    return check_crc(*e, std::string_view(out.data(), out.size()));
  }
  if (stored.size() < e->compressed_size) return std::unexpected(wrong_size());
  const auto n = static_cast<std::size_t>(e->compressed_size);
  if (auto r = impl_->read_data(stored.data(), n, at); !r) return std::unexpected(r.error());
  raw = std::string_view(stored.data(), n);
  if (!(e->size == 0 && raw.empty())) {
    // Each thread keeps one decompressor for its later calls and frees it when it ends, so none is
    // shared between threads.
    thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    std::size_t produced = 0;
    const auto rc = libdeflate_deflate_decompress(d.get(), raw.data(), raw.size(), out.data(),
                                                  out.size(), &produced);
    // `out` is exactly the declared size, so running out of space means the entry holds more.
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) return std::unexpected(more_than_declared(*e));
    // Because a place for the count is passed, libdeflate reports success even when the output
    // ends early. 90 bytes produced for a buffer of 100 are caught only by the comparison.
    if (rc == LIBDEFLATE_SHORT_OUTPUT || (rc == LIBDEFLATE_SUCCESS && produced != out.size()))
      return std::unexpected(less_than_declared(*e));
    if (rc != LIBDEFLATE_SUCCESS)
      return std::unexpected(
          detail::format_error("entry " + e->name + ": entry data is not valid Deflate data"));
  }
  return check_crc(*e, std::string_view(out.data(), out.size()));
}

// Reads through its own buffer rather than the thread's window. `sink` runs on the calling thread.
Result<std::uint64_t> Reader::stream_shared(
    std::uint64_t index, const std::function<Result<void>(std::string_view)>& sink,
    std::size_t chunk) const {
  auto e = entry_shared(index);
  if (!e) return std::unexpected(e.error());
  return stream_content(impl_->fd(), *e, impl_->dir.entries[index].data_offset, sink, chunk);
}

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
  // mmap rejects a length of 0, so an empty buffer maps nothing and keeps a null pointer.
  if (size == 0) return;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null.
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
}

LargeBuffer::LargeBuffer(LargeBuffer&& o) noexcept : data_(o.data_), size_(o.size_) {
  // The source must let go of the mapping, or both destructors would unmap it.
  o.data_ = nullptr;
  o.size_ = 0;
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& o) noexcept {
  // Without this test, self-assignment would unmap the memory and then keep a pointer to it.
  if (this != &o) {
    if (data_) ::munmap(data_, size_);
    data_ = o.data_;
    size_ = o.size_;
    o.data_ = nullptr;
    o.size_ = 0;
  }
  return *this;
}

LargeBuffer::~LargeBuffer() {
  if (data_) ::munmap(data_, size_);
}

}  // namespace ondri::zip
