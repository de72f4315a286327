// The archive writer: local headers, data and the central directory written
// in one pass straight into the file, through a buffer. A header whose CRC
// and sizes are known only after its data (a streamed entry) is written with
// placeholders and completed in place; the central directory is kept in
// memory until `finish`.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/text/text.hpp"
#include "support/zip/detail.hpp"
#include "support/zip/zip.hpp"

namespace ondri::zip {

namespace {

using namespace detail;

constexpr std::size_t kBufferSize = 1 << 20;
// Pieces at least this large are written from the caller's memory, not
// copied into the buffer first.
constexpr std::size_t kDirectWrite = 64 << 10;
// How much is written before its write-back is started (`write_back`).
constexpr std::uint64_t kWriteBackStep = 8 << 20;
// "Version needed to extract": 2.0 for Deflate, 4.5 for ZIP64 fields.
constexpr std::uint16_t kVersion20 = 20;
constexpr std::uint16_t kVersion45 = 45;
constexpr std::uint32_t kDosDirectoryAttribute = 0x10;
constexpr std::size_t kZip64LocalExtra = 20;  // id, length, both sizes

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The UTF-8 flag for names that are UTF-8 and not plain ASCII (a name of
// other bytes is stored as it is, unflagged: readers refuse an archive whose
// flagged name is not UTF-8), and on deflated entries the level's hint bits.
std::uint16_t entry_flags(std::string_view name, std::uint16_t method, int level) {
  std::uint16_t flags = 0;
  if (!is_ascii(name) && text::is_valid_utf8(name)) flags |= kUtf8Flag;
  if (method == kDeflated) {
    if (level == 8 || level == 9) flags |= 2;  // maximum compression
    if (level == 2) flags |= 4;                // fast
    if (level == 1) flags |= 6;                // super fast
  }
  return flags;
}

Error too_large(std::string_view name) {
  return limit_error("entry " + std::string(name) +
                     " is 4 GiB or larger and cannot be stored in this archive");
}

// The entry being written.
struct Entry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = kDeflated;
  std::uint32_t external = 0;
  std::uint64_t local_at = 0;
  // The local header carries a ZIP64 extra field for the sizes (the size
  // hint said 4 GiB or more).
  bool zip64_local = false;
  bool raw = false;  // its Deflate stream is given, not made here
  // A streamed entry: its CRC, uncompressed and compressed bytes so far,
  // and the stream deflating it.
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t compressed = 0;
  std::uint64_t limit = 0;
  z_stream z{};
  bool z_open = false;
};

// Writes little-endian fields one after the other into memory sized for
// them: a header made a byte at a time into a growing string cost the
// single writing thread more than a small file's read.
class Fields {
 public:
  explicit Fields(char* at) : at_(at) {}
  void put(std::uint64_t v, int bytes) {
    set_le(at_, v, bytes);
    at_ += bytes;
  }
  void put(std::string_view s) {
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }

 private:
  char* at_;
};

std::size_t local_header_size(const Entry& e) {
  return kLocalSize + e.name.size() + (e.zip64_local ? kZip64LocalExtra : 0);
}

// The local header of `e` with these values, `local_header_size(e)` bytes
// at `out`. With a ZIP64 extra field, the sizes go there when either needs
// it and the 32-bit fields say so; otherwise the 32-bit fields hold them and
// the extra field stays zero.
void put_local_header(char* out, const Entry& e, std::uint32_t crc, std::uint64_t compressed,
                      std::uint64_t size) {
  const bool in_extra = e.zip64_local && (compressed >= kMax32 || size >= kMax32);
  Fields h(out);
  h.put(kLocalSig, 4);
  h.put(e.zip64_local ? kVersion45 : kVersion20, 2);
  h.put(e.flags, 2);
  h.put(e.method, 2);
  h.put(kFixedDosDateTime, 4);
  h.put(crc, 4);
  h.put(in_extra ? kMax32 : compressed, 4);
  h.put(in_extra ? kMax32 : size, 4);
  h.put(e.name.size(), 2);
  h.put(e.zip64_local ? kZip64LocalExtra : 0, 2);
  h.put(e.name);
  if (e.zip64_local) {
    h.put(kZip64ExtraId, 2);
    h.put(16, 2);
    h.put(in_extra ? size : 0, 8);
    h.put(in_extra ? compressed : 0, 8);
  }
}

std::string local_header(const Entry& e, std::uint32_t crc, std::uint64_t compressed,
                         std::uint64_t size) {
  std::string h(local_header_size(e), '\0');
  put_local_header(h.data(), e, crc, compressed, size);
  return h;
}

// Appends the central record of `e`. Values of 4 GiB or more go into a
// ZIP64 extra field (the size, the compressed size, the offset, each only
// when needed), and the record then says version 4.5; the host is Unix on
// every record, so readers take the modes from the external attributes.
void append_central(std::string& cd, const Entry& e, std::uint32_t crc, std::uint64_t compressed,
                    std::uint64_t size, std::uint16_t internal) {
  const bool big_size = size >= kMax32;
  const bool big_compressed = compressed >= kMax32;
  const bool big_offset = e.local_at >= kMax32;
  const std::size_t extra = (big_size + big_compressed + big_offset) * 8;
  const bool v45 = extra > 0 || e.zip64_local;
  const std::uint16_t version = v45 ? kVersion45 : kVersion20;
  const std::size_t record = kCentralSize + e.name.size() + (extra > 0 ? extra + 4 : 0);
  // Grown by half at least, as appending would.
  if (cd.capacity() - cd.size() < record)
    cd.reserve(std::max(cd.size() + record, cd.size() * 3 / 2));
  cd.resize_and_overwrite(cd.size() + record, [&](char* data, std::size_t n) {
    Fields r(data + n - record);
    r.put(kCentralSig, 4);
    r.put((kUnixHost << 8) | version, 2);
    r.put(version, 2);
    r.put(e.flags, 2);
    r.put(e.method, 2);
    r.put(kFixedDosDateTime, 4);
    r.put(crc, 4);
    r.put(big_compressed ? kMax32 : compressed, 4);
    r.put(big_size ? kMax32 : size, 4);
    r.put(e.name.size(), 2);
    r.put(extra > 0 ? extra + 4 : 0, 2);
    r.put(0, 2);  // comment
    r.put(0, 2);  // disk
    r.put(internal, 2);
    r.put(e.external, 4);
    r.put(big_offset ? kMax32 : e.local_at, 4);
    r.put(e.name);
    if (extra > 0) {
      r.put(kZip64ExtraId, 2);
      r.put(extra, 2);
      if (big_size) r.put(size, 8);
      if (big_compressed) r.put(compressed, 8);
      if (big_offset) r.put(e.local_at, 8);
    }
    return n;
  });
}

// The end records: the ZIP64 ones when the central directory starts at
// 4 GiB or more or the entries do not fit the end record's count.
std::string end_records(std::uint64_t cd_offset, std::uint64_t cd_size, std::uint64_t entries) {
  std::string out;
  if (cd_offset >= kMax32 || entries >= kMax16) {
    const std::uint64_t end64_at = cd_offset + cd_size;
    put_le(out, kEnd64Sig, 4);
    put_le(out, kEnd64Size - 12, 8);
    put_le(out, kVersion45, 2);
    put_le(out, kVersion45, 2);
    put_le(out, 0, 4);
    put_le(out, 0, 4);
    put_le(out, entries, 8);
    put_le(out, entries, 8);
    put_le(out, cd_size, 8);
    put_le(out, cd_offset, 8);
    put_le(out, kLocator64Sig, 4);
    put_le(out, 0, 4);
    put_le(out, end64_at, 8);
    put_le(out, 1, 4);
  }
  const std::uint64_t count = entries >= kMax16 ? kMax16 : entries;
  put_le(out, kEndSig, 4);
  put_le(out, 0, 2);
  put_le(out, 0, 2);
  put_le(out, count, 2);
  put_le(out, count, 2);
  put_le(out, cd_size >= kMax32 ? kMax32 : cd_size, 4);
  put_le(out, cd_offset >= kMax32 ? kMax32 : cd_offset, 4);
  put_le(out, 0, 2);
  return out;
}

Error state_error(std::string message) { return format_error(std::move(message)); }

}  // namespace

struct Writer::Impl {
  fs::Path path;
  WriterOptions options;
  std::optional<fs::WriteFile> file;
  std::string buf;                 // bytes not yet in the file, which follow `flushed`
  std::uint64_t flushed = 0;       // bytes in the file
  std::uint64_t written_back = 0;  // bytes whose write-back was started
  std::string central;             // the central directory so far
  std::uint64_t entries = 0;
  std::optional<Entry> open;
  // A failure part way through an entry leaves the archive unusable; every
  // later call answers it.
  std::optional<Error> broken;
  bool finished = false;
  std::vector<char> z_out;  // the zlib output of a streamed entry

  ~Impl() {
    if (open && open->z_open) deflateEnd(&open->z);
  }

  std::uint64_t end() const { return flushed + buf.size(); }

  Result<void> fail(Error e) {
    broken = e;
    return std::unexpected(std::move(e));
  }
  Result<void> fail_io(const std::error_code& ec) { return fail(io_error(ec, path)); }

  Result<void> flush() {
    if (buf.empty()) return {};
    if (auto r = file->write(buf); !r) return fail_io(r.error());
    flushed += buf.size();
    buf.clear();
    start_write_back();
    return {};
  }

  // Asks the kernel to start writing what is in the file so far, without
  // waiting for it. A refusal costs nothing but the speed-up: the caller's
  // flush at the end reports any real failure. A header patched later
  // dirties its page again, and the final flush writes that page.
  void start_write_back() {
    if (!options.write_back || flushed - written_back < kWriteBackStep) return;
    (void)::sync_file_range(file->fd(), static_cast<off_t>(written_back),
                            static_cast<off_t>(flushed - written_back), SYNC_FILE_RANGE_WRITE);
    written_back = flushed;
  }

  Result<void> append(std::string_view data) {
    if (buf.size() + data.size() <= kBufferSize || data.size() < kDirectWrite) {
      if (buf.size() + data.size() > kBufferSize) {
        if (auto r = flush(); !r) return r;
      }
      buf.append(data);
      return {};
    }
    if (auto r = flush(); !r) return r;
    if (auto r = file->write(data); !r) return fail_io(r.error());
    flushed += data.size();
    start_write_back();
    return {};
  }

  // The local header made in place at the buffer's end.
  Result<void> append_local_header(const Entry& e, std::uint32_t crc, std::uint64_t compressed,
                                   std::uint64_t size) {
    const std::size_t n = local_header_size(e);
    if (buf.size() + n > kBufferSize) {
      if (auto r = flush(); !r) return r;
    }
    buf.resize_and_overwrite(buf.size() + n, [&](char* data, std::size_t total) {
      put_local_header(data + total - n, e, crc, compressed, size);
      return total;
    });
    return {};
  }

  // Overwrites bytes written before, in the buffer or in the file.
  Result<void> patch(std::uint64_t at, std::string_view bytes) {
    if (at >= flushed) {
      buf.replace(static_cast<std::size_t>(at - flushed), bytes.size(), bytes);
      return {};
    }
    if (auto r = flush(); !r) return r;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(file->fd(), bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(at + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail_io(std::error_code(errno, std::generic_category()));
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  Result<void> usable() const {
    if (broken) return std::unexpected(*broken);
    if (finished) return std::unexpected(state_error("the archive is already finished"));
    return {};
  }

  // Checks the name and the size hint and prepares the entry; nothing is
  // written yet.
  Result<Entry> new_entry(std::string_view name, bool directory, std::uint64_t size_hint) {
    if (auto r = usable(); !r) return std::unexpected(r.error());
    if (open) return std::unexpected(state_error("an entry is still open"));
    if (name.empty() || name.find('\0') != std::string_view::npos || name.size() > kMax16)
      return std::unexpected(state_error("invalid entry name"));
    Entry e;
    if (size_hint >= kMax32) {
      if (!options.large_entries) return std::unexpected(too_large(name));
      e.zip64_local = true;
    }
    e.name = std::string(name);
    e.method = directory ? kStored : kDeflated;
    e.flags = entry_flags(name, e.method, options.level);
    e.external = directory ? (kDirectoryMode << 16) | kDosDirectoryAttribute : kFileMode << 16;
    e.local_at = end();
    return e;
  }

  // A whole entry whose values are all known: header, data, central record.
  Result<void> add_whole(Entry e, std::string_view data, std::uint32_t crc, std::uint64_t size) {
    if (data.size() >= kMax32) {
      if (!options.large_entries) return std::unexpected(too_large(e.name));
      e.zip64_local = true;
    }
    if (auto r = append_local_header(e, crc, data.size(), size); !r) return r;
    if (auto r = append(data); !r) return r;
    append_central(central, e, crc, data.size(), size, 0);
    ++entries;
    return {};
  }

  // Starts an entry whose CRC and sizes follow its data.
  Result<void> begin(Entry e) {
    if (auto r = append(local_header(e, 0, 0, 0)); !r) return r;
    open = std::move(e);
    return {};
  }

  // Completes the open entry's local header and adds its central record.
  Result<void> end_entry(std::uint32_t crc, std::uint64_t compressed, std::uint64_t size,
                         std::uint16_t internal) {
    Entry e = std::move(*open);
    open.reset();
    if ((compressed >= kMax32 || size >= kMax32) && !e.zip64_local)
      return fail(format_error("entry " + e.name + " needs ZIP64 fields it was not given"));
    const std::string header = local_header(e, crc, compressed, size);
    // The CRC and the sizes; the name between them and the extra field
    // stays as written.
    if (auto r = patch(e.local_at + 14, std::string_view(header).substr(14, 12)); !r) return r;
    if (e.zip64_local) {
      const std::size_t extra_at = kLocalSize + e.name.size();
      if (auto r = patch(e.local_at + extra_at, std::string_view(header).substr(extra_at)); !r)
        return r;
    }
    append_central(central, e, crc, compressed, size, internal);
    ++entries;
    return {};
  }

  // Runs the open entry's zlib stream over `input` (Z_FINISH at the end).
  Result<void> deflate_chunk(std::string_view input, int flush_mode) {
    Entry& e = *open;
    e.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    e.z.avail_in = static_cast<uInt>(input.size());
    for (;;) {
      e.z.next_out = reinterpret_cast<Bytef*>(z_out.data());
      e.z.avail_out = static_cast<uInt>(z_out.size());
      const int rc = deflate(&e.z, flush_mode);
      if (rc == Z_STREAM_ERROR) return fail(format_error("zlib could not deflate an entry"));
      const std::size_t produced = z_out.size() - e.z.avail_out;
      e.compressed += produced;
      if (auto r = append(std::string_view(z_out.data(), produced)); !r) return r;
      if (flush_mode == Z_FINISH ? rc == Z_STREAM_END : e.z.avail_out != 0) return {};
    }
  }
};

Writer::Writer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

Result<Writer> Writer::create(const fs::Path& path, WriterOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->options = options;
  impl->buf.reserve(kBufferSize);
  auto file = fs::WriteFile::create(
      path, options.exclusive ? fs::WriteFile::Mode::exclusive : fs::WriteFile::Mode::truncate);
  if (!file) {
    if (file.error() == std::errc::file_exists)
      return std::unexpected(
          Error{Error::Kind::exists, io_error(file.error(), path).message, file.error()});
    return std::unexpected(io_error(file.error(), path));
  }
  impl->file.emplace(std::move(*file));
  return Writer(std::move(impl));
}

Result<void> Writer::add_directory(std::string_view name) {
  std::string n(name);
  if (n.empty() || n.back() != '/') n.push_back('/');
  auto e = impl_->new_entry(n, true, 0);
  if (!e) return std::unexpected(e.error());
  return impl_->add_whole(std::move(*e), {}, 0, 0);
}

Result<void> Writer::add_bytes(std::string_view name, std::string_view data) {
  const std::string deflated = deflate_raw(data, impl_->options.level);
  return add_deflated(name, deflated, crc32(data), data.size());
}

Result<void> Writer::add_deflated(std::string_view name, std::string_view deflated,
                                  std::uint32_t crc, std::uint64_t size) {
  auto e = impl_->new_entry(name, false, size);
  if (!e) return std::unexpected(e.error());
  return impl_->add_whole(std::move(*e), deflated, crc, size);
}

Result<void> Writer::begin_file(std::string_view name, std::uint64_t size_hint) {
  auto e = impl_->new_entry(name, false, size_hint);
  if (!e) return std::unexpected(e.error());
  e->limit = impl_->options.large_entries ? UINT64_MAX : kMax32 - 1;
  if (auto r = impl_->begin(std::move(*e)); !r) return r;
  // zlib keeps the stream's address: it is started where it stays.
  Entry& open = *impl_->open;
  if (deflateInit2(&open.z, impl_->options.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    return impl_->fail(format_error("zlib could not start"));
  open.z_open = true;
  impl_->z_out.resize(64 << 10);
  return {};
}

Result<void> Writer::write(std::string_view chunk) {
  if (auto r = impl_->usable(); !r) return r;
  if (!impl_->open || impl_->open->raw)
    return std::unexpected(state_error("no streamed entry is open"));
  Entry& e = *impl_->open;
  e.size += chunk.size();
  if (e.size > e.limit) return impl_->fail(too_large(e.name));
  e.crc = crc32(chunk, e.crc);
  // zlib takes at most 4 GiB at a time.
  while (!chunk.empty()) {
    const std::size_t n = std::min<std::size_t>(chunk.size(), 1u << 30);
    if (auto r = impl_->deflate_chunk(chunk.substr(0, n), Z_NO_FLUSH); !r) return r;
    chunk.remove_prefix(n);
  }
  return {};
}

Result<void> Writer::end_file() {
  if (auto r = impl_->usable(); !r) return r;
  if (!impl_->open || impl_->open->raw)
    return std::unexpected(state_error("no streamed entry is open"));
  if (auto r = impl_->deflate_chunk({}, Z_FINISH); !r) return r;
  Entry& e = *impl_->open;
  // Text the Deflate stream recognised as such is marked so in the
  // internal attributes, as Info-ZIP does.
  const std::uint16_t internal = e.z.data_type == Z_TEXT ? 1 : 0;
  deflateEnd(&e.z);
  e.z_open = false;
  return impl_->end_entry(e.crc, e.compressed, e.size, internal);
}

Result<void> Writer::begin_deflated(std::string_view name, std::uint64_t size_hint) {
  auto e = impl_->new_entry(name, false, size_hint);
  if (!e) return std::unexpected(e.error());
  e->raw = true;
  return impl_->begin(std::move(*e));
}

Result<void> Writer::write_deflated(std::string_view piece) {
  if (auto r = impl_->usable(); !r) return r;
  if (!impl_->open || !impl_->open->raw)
    return std::unexpected(state_error("no deflated entry is open"));
  impl_->open->compressed += piece.size();
  return impl_->append(piece);
}

Result<void> Writer::end_deflated(std::uint32_t crc, std::uint64_t size) {
  if (auto r = impl_->usable(); !r) return r;
  if (!impl_->open || !impl_->open->raw)
    return std::unexpected(state_error("no deflated entry is open"));
  if (size >= kMax32 && !impl_->options.large_entries)
    return impl_->fail(too_large(impl_->open->name));
  return impl_->end_entry(crc, impl_->open->compressed, size, 0);
}

std::uint64_t Writer::offset() const { return impl_->end(); }
std::uint64_t Writer::entry_count() const { return impl_->entries; }
const fs::Path& Writer::path() const { return impl_->path; }
const WriterOptions& Writer::options() const { return impl_->options; }

Result<std::uint64_t> Writer::finish() {
  if (impl_->finished && !impl_->broken) return impl_->end();
  if (auto r = impl_->usable(); !r) return std::unexpected(r.error());
  if (impl_->open) return std::unexpected(state_error("an entry is still open"));
  const std::uint64_t cd_offset = impl_->end();
  const std::uint64_t cd_size = impl_->central.size();
  if (auto r = impl_->append(impl_->central); !r) return std::unexpected(r.error());
  std::string().swap(impl_->central);
  if (auto r = impl_->append(end_records(cd_offset, cd_size, impl_->entries)); !r)
    return std::unexpected(r.error());
  if (auto r = impl_->flush(); !r) return std::unexpected(r.error());
  impl_->finished = true;
  if (auto r = impl_->file->close(); !r) return std::unexpected(impl_->fail_io(r.error()).error());
  return impl_->end();
}

}  // namespace ondri::zip
