#include <libdeflate.h>
#include <sys/mman.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "support/zip/detail.hpp"
#include "support/zip/zip.hpp"

namespace ondri::zip {

namespace {

constexpr std::uint64_t kRatioFloor = 1 << 20;
constexpr std::uint64_t kInMemoryInflate = 64 << 20;

std::string libzip_text(zip_error_t* err) {
  const char* s = zip_error_strerror(err);
  return s ? s : "unknown zip error";
}

std::string archive_text(zip_t* za) { return libzip_text(zip_get_error(za)); }

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

struct Reader::Impl {
  fs::Path path;
  ReaderLimits limits;
  zip_t* za = nullptr;
  std::uint64_t count = 0;
  std::string raw;  // compressed bytes of the entry being read
  // With `check_layout`: our own view of the directory, and the file for
  // positioned reads.
  std::optional<detail::Layout> layout;
  std::optional<fs::ReadFile> file;
  // Every entry's information, read once when the archive is opened (and
  // again when its layout is walked): libzip converts each entry's DOS time
  // with mktime, which without TZ set looks at /etc/localtime on every call.
  std::vector<EntryInfo> cache;
  ~Impl() {
    if (za) zip_discard(za);
  }

  Result<EntryInfo> stat(std::uint64_t index) const {
    if (index < cache.size()) return cache[index];
    return read_info(index);
  }

  Result<void> fill_cache() {
    std::vector<EntryInfo> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      auto e = read_info(i);
      if (!e) return std::unexpected(e.error());
      entries.push_back(std::move(*e));
    }
    cache = std::move(entries);
    return {};
  }

  Result<EntryInfo> read_info(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, ZIP_FL_ENC_RAW, &st) != 0)
      return std::unexpected(detail::format_error(archive_text(za)));
    EntryInfo e;
    e.index = index;
    const char* stored_name = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (!stored_name) return std::unexpected(detail::format_error(archive_text(za)));
    e.name = stored_name;
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    e.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    e.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
    e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    if (layout) {
      const auto& l = layout->entries[index];
      e.name = l.name;
      e.flags = l.flags;
      e.problem = l.problem;
      if ((l.made_by >> 8) == ZIP_OPSYS_UNIX) e.unix_mode = l.external >> 16;
      // Bit 0 marks traditional encryption, bit 6 strong encryption.
      e.encrypted = e.encrypted || (l.flags & 0x41) != 0;
    } else {
      zip_uint8_t opsys = 0;
      zip_uint32_t attributes = 0;
      if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) == 0 &&
          opsys == ZIP_OPSYS_UNIX)
        e.unix_mode = attributes >> 16;
    }
    return e;
  }

  // The entry as our own walk read it; touches no libzip state, so any
  // thread may ask.
  EntryInfo layout_info(std::uint64_t index) const {
    const auto& l = layout->entries[index];
    EntryInfo e;
    e.index = index;
    e.name = l.name;
    e.size = l.size;
    e.compressed_size = l.compressed_size;
    e.crc = l.crc;
    e.method = l.method;
    e.flags = l.flags;
    e.encrypted = (l.flags & 0x41) != 0;
    e.problem = l.problem;
    if ((l.made_by >> 8) == ZIP_OPSYS_UNIX) e.unix_mode = l.external >> 16;
    return e;
  }

  Result<void> check_entry(const EntryInfo& e) const {
    if (!e.problem.empty())
      return std::unexpected(detail::format_error("entry " + e.name + ": " + e.problem));
    if (e.encrypted)
      return std::unexpected(detail::format_error("entry " + e.name + " is encrypted"));
    if (e.method != ZIP_CM_STORE && e.method != ZIP_CM_DEFLATE)
      return std::unexpected(
          detail::format_error("entry " + e.name + " uses an unsupported compression method"));
    if (e.size > limits.max_entry_size)
      return std::unexpected(detail::limit_error("entry " + e.name + " is larger than allowed"));
    if (e.method == ZIP_CM_STORE && e.size != e.compressed_size)
      return std::unexpected(detail::format_error("entry " + e.name + " has inconsistent sizes"));
    if (e.size > kRatioFloor &&
        e.size / std::max<std::uint64_t>(e.compressed_size, 1) > limits.max_ratio)
      return std::unexpected(
          detail::limit_error("entry " + e.name + " declares an impossible compression ratio"));
    return {};
  }
};

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

Result<Reader> Reader::open(const fs::Path& path, ReaderLimits limits) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->limits = limits;
  int code = 0;
  impl->za =
      zip_open(path.c_str(), ZIP_RDONLY | (limits.check_local_headers ? ZIP_CHECKCONS : 0), &code);
  if (!impl->za) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    const bool io = code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_NOENT;
    Error e{io ? Error::Kind::io : Error::Kind::format, libzip_text(&err), {}};
    // libzip names five different faults alike; the user is told which.
    if (code == ZIP_ER_INCONS) {
      if (auto file = fs::ReadFile::open(path)) {
        if (auto size = file->size()) {
          if (auto why = detail::explain_inconsistency(file->fd(), *size)) e.message += ": " + *why;
        }
      }
    }
    if (io && zip_error_code_system(&err) != 0)
      e.code = std::error_code(zip_error_code_system(&err), std::generic_category());
    zip_error_fini(&err);
    return std::unexpected(std::move(e));
  }
  const zip_int64_t n = zip_get_num_entries(impl->za, 0);
  if (n < 0) return std::unexpected(detail::format_error(archive_text(impl->za)));
  impl->count = static_cast<std::uint64_t>(n);
  if (impl->count > limits.max_entries)
    return std::unexpected(detail::limit_error("archive holds more entries than allowed"));
  if (auto r = impl->fill_cache(); !r) return std::unexpected(r.error());
  std::uint64_t total = 0;
  for (const auto& e : impl->cache)
    total = e.size > UINT64_MAX - total ? UINT64_MAX : total + e.size;
  if (total > limits.max_total_size)
    return std::unexpected(detail::limit_error("archive content is larger than allowed"));
  Reader reader(std::move(impl));
  if (limits.check_layout) {
    if (auto r = reader.walk_layout(); !r) return std::unexpected(r.error());
  }
  return reader;
}

std::uint64_t Reader::size() const { return impl_->count; }

Result<void> Reader::walk_layout() {
  if (impl_->layout) return {};
  auto file = fs::ReadFile::open(impl_->path);
  if (!file) return std::unexpected(detail::io_error(file.error(), impl_->path));
  auto size = file->size();
  if (!size) return std::unexpected(detail::io_error(size.error(), impl_->path));
  auto layout = detail::read_layout(file->fd(), *size);
  if (!layout) return std::unexpected(layout.error());
  if (layout->entries.size() != impl_->count)
    return std::unexpected(detail::format_error("central directory is inconsistent"));
  for (std::uint64_t i = 0; i < impl_->count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(impl_->za, i, ZIP_FL_ENC_RAW, &st) != 0)
      return std::unexpected(detail::format_error(archive_text(impl_->za)));
    const auto& l = layout->entries[i];
    const char* raw = zip_get_name(impl_->za, i, ZIP_FL_ENC_RAW);
    const std::string_view name = raw ? std::string_view(raw) : std::string_view();
    if (st.size != l.size || st.comp_size != l.compressed_size || st.crc != l.crc ||
        st.comp_method != static_cast<zip_int32_t>(l.method) ||
        // libzip shows a NUL in a name as a blank; our walk keeps the byte.
        (l.name.find('\0') == std::string::npos && l.name != name))
      return std::unexpected(detail::format_error("central directory is inconsistent"));
  }
  impl_->layout = std::move(*layout);
  impl_->file = std::move(*file);
  return impl_->fill_cache();
}

Result<EntryInfo> Reader::entry(std::uint64_t index) const { return impl_->stat(index); }

std::optional<std::uint64_t> Reader::find(std::string_view name) const {
  for (std::uint64_t i = 0; i < impl_->count; ++i) {
    const char* raw = zip_get_name(impl_->za, i, ZIP_FL_ENC_RAW);
    if (raw && std::string_view(raw) == name) return i;
  }
  return std::nullopt;
}

Result<std::string> Reader::read(std::uint64_t index, std::uint64_t max_bytes) {
  std::string out;
  if (auto r = read_into(index, out, max_bytes); !r) return std::unexpected(r.error());
  return out;
}

Result<void> Reader::read_into(std::uint64_t index, std::string& out, std::uint64_t max_bytes) {
  auto e = impl_->stat(index);
  if (!e) return std::unexpected(e.error());
  if (auto c = impl_->check_entry(*e); !c) return std::unexpected(c.error());
  if (e->size > max_bytes)
    return std::unexpected(detail::limit_error("entry " + e->name + " is larger than allowed"));
  if (e->method == ZIP_CM_DEFLATE && e->size <= kInMemoryInflate) {
    // Whole-buffer inflate (libdeflate) of the raw data: several times faster
    // than streaming, and the declared size bounds the output exactly.
    std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(impl_->za, index, ZIP_FL_COMPRESSED));
    if (!f) return std::unexpected(detail::format_error(archive_text(impl_->za)));
    std::string& raw = impl_->raw;
    raw.resize(e->compressed_size);
    std::uint64_t have = 0;
    while (have < raw.size()) {
      const zip_int64_t n = zip_fread(f.get(), raw.data() + have, raw.size() - have);
      if (n < 0)
        return std::unexpected(detail::format_error(libzip_text(zip_file_get_error(f.get()))));
      if (n == 0) break;
      have += static_cast<std::uint64_t>(n);
    }
    if (have != raw.size())
      return std::unexpected(detail::format_error("entry " + e->name + " is truncated"));
    if (auto r = inflate_raw_into(raw, e->size, out); !r)
      return std::unexpected(detail::format_error("entry " + e->name + ": " + r.error().message));
    if (crc32(out) != e->crc)
      return std::unexpected(detail::format_error("entry " + e->name + " fails its CRC check"));
    return {};
  }
  out.clear();
  auto n = read_to(index, [&](std::string_view chunk) -> Result<void> {
    out.append(chunk);
    return {};
  });
  if (!n) return std::unexpected(n.error());
  return {};
}

Result<EntryInfo> Reader::read_stored(std::uint64_t index, std::string& raw,
                                      std::uint64_t max_bytes) {
  auto e = impl_->stat(index);
  if (!e) return std::unexpected(e.error());
  if (auto c = impl_->check_entry(*e); !c) return std::unexpected(c.error());
  if (e->size > max_bytes || e->compressed_size > max_bytes)
    return std::unexpected(detail::limit_error("entry " + e->name + " is larger than allowed"));
  std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(impl_->za, index, ZIP_FL_COMPRESSED));
  if (!f) return std::unexpected(detail::format_error(archive_text(impl_->za)));
  raw.resize(e->compressed_size);
  std::uint64_t have = 0;
  while (have < raw.size()) {
    const zip_int64_t n = zip_fread(f.get(), raw.data() + have, raw.size() - have);
    if (n < 0)
      return std::unexpected(detail::format_error(libzip_text(zip_file_get_error(f.get()))));
    if (n == 0) break;
    have += static_cast<std::uint64_t>(n);
  }
  if (have != raw.size())
    return std::unexpected(detail::format_error("entry " + e->name + " is truncated"));
  return e;
}

Result<void> decode_entry(const EntryInfo& e, std::string_view raw, std::string& out) {
  if (e.method == ZIP_CM_DEFLATE) {
    if (auto r = inflate_raw_into(raw, e.size, out); !r)
      return std::unexpected(detail::format_error("entry " + e.name + ": " + r.error().message));
  } else if (e.method == ZIP_CM_STORE) {
    if (raw.size() != e.size)
      return std::unexpected(detail::format_error("entry " + e.name + " has inconsistent sizes"));
    out.assign(raw);
  } else {
    return std::unexpected(
        detail::format_error("entry " + e.name + " uses an unsupported compression method"));
  }
  if (crc32(out) != e.crc)
    return std::unexpected(detail::format_error("entry " + e.name + " fails its CRC check"));
  return {};
}

Result<std::uint64_t> Reader::read_to(std::uint64_t index,
                                      const std::function<Result<void>(std::string_view)>& sink) {
  auto e = impl_->stat(index);
  if (!e) return std::unexpected(e.error());
  if (auto c = impl_->check_entry(*e); !c) return std::unexpected(c.error());
  std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(impl_->za, index, 0));
  if (!f) return std::unexpected(detail::format_error(archive_text(impl_->za)));
  std::vector<char> buf(1 << 16);
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
    if (n < 0)
      return std::unexpected(detail::format_error("entry " + e->name + ": " +
                                                  libzip_text(zip_file_get_error(f.get()))));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > e->size)
      return std::unexpected(
          detail::format_error("entry " + e->name + " holds more data than its declared size"));
    const std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
    crc = crc32(chunk, crc);
    if (auto r = sink(chunk); !r) return std::unexpected(r.error());
  }
  if (total != e->size)
    return std::unexpected(
        detail::format_error("entry " + e->name + " holds less data than its declared size"));
  if (crc != e->crc)
    return std::unexpected(detail::format_error("entry " + e->name + " fails its CRC check"));
  return total;
}

namespace {

Error not_shared() { return detail::format_error("the archive was not opened for shared reads"); }

}  // namespace

Result<EntryInfo> Reader::entry_shared(std::uint64_t index) const {
  if (!impl_->layout || index >= impl_->count) return std::unexpected(not_shared());
  EntryInfo e = impl_->layout_info(index);
  if (auto c = impl_->check_entry(e); !c) return std::unexpected(c.error());
  return e;
}

Result<void> Reader::read_shared(std::uint64_t index, std::string& out,
                                 std::uint64_t max_bytes) const {
  auto e = entry_shared(index);
  if (!e) return std::unexpected(e.error());
  if (e->size > max_bytes || e->compressed_size > max_bytes)
    return std::unexpected(detail::limit_error("entry " + e->name + " is larger than allowed"));
  const auto& l = impl_->layout->entries[index];
  if (e->method == ZIP_CM_STORE) {
    out.resize(e->size);
    if (auto r = detail::read_at(impl_->file->fd(), out.data(), out.size(), l.data_offset); !r)
      return std::unexpected(r.error());
  } else {
    std::string raw(e->compressed_size, '\0');
    if (auto r = detail::read_at(impl_->file->fd(), raw.data(), raw.size(), l.data_offset); !r)
      return std::unexpected(r.error());
    if (e->size == 0 && raw.empty()) {
      out.clear();
    } else if (auto r = inflate_raw_into(raw, e->size, out); !r) {
      return std::unexpected(detail::format_error("entry " + e->name + ": " + r.error().message));
    }
  }
  if (crc32(out) != e->crc)
    return std::unexpected(detail::format_error("entry " + e->name + " fails its CRC check"));
  return {};
}

Result<void> Reader::read_shared_into(std::uint64_t index, std::span<char> out,
                                      std::span<char> stored) const {
  auto e = entry_shared(index);
  if (!e) return std::unexpected(e.error());
  if (out.size() != e->size)
    return std::unexpected(detail::format_error("entry " + e->name + ": wrong buffer size"));
  const auto& l = impl_->layout->entries[index];
  std::string_view raw;
  if (e->method == ZIP_CM_STORE) {
    if (auto r = detail::read_at(impl_->file->fd(), out.data(), out.size(), l.data_offset); !r)
      return std::unexpected(r.error());
    raw = std::string_view(out.data(), out.size());
  } else {
    if (stored.size() < e->compressed_size)
      return std::unexpected(detail::format_error("entry " + e->name + ": wrong buffer size"));
    const auto n = static_cast<std::size_t>(e->compressed_size);
    if (auto r = detail::read_at(impl_->file->fd(), stored.data(), n, l.data_offset); !r)
      return std::unexpected(r.error());
    raw = std::string_view(stored.data(), n);
  }
  if (e->method != ZIP_CM_STORE && !(e->size == 0 && raw.empty())) {
    thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    std::size_t produced = 0;
    const auto rc = libdeflate_deflate_decompress(d.get(), raw.data(), raw.size(), out.data(),
                                                  out.size(), &produced);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE)
      return std::unexpected(
          detail::format_error("entry " + e->name + " holds more data than its declared size"));
    if (rc == LIBDEFLATE_SHORT_OUTPUT || (rc == LIBDEFLATE_SUCCESS && produced != out.size()))
      return std::unexpected(
          detail::format_error("entry " + e->name + " holds less data than its declared size"));
    if (rc != LIBDEFLATE_SUCCESS)
      return std::unexpected(
          detail::format_error("entry " + e->name + ": entry data is not valid Deflate data"));
  }
  if (crc32(std::string_view(out.data(), out.size())) != e->crc)
    return std::unexpected(detail::format_error("entry " + e->name + " fails its CRC check"));
  return {};
}

Result<std::uint64_t> Reader::stream_shared(
    std::uint64_t index, const std::function<Result<void>(std::string_view)>& sink,
    std::size_t chunk) const {
  auto e = entry_shared(index);
  if (!e) return std::unexpected(e.error());
  const auto& l = impl_->layout->entries[index];
  const int fd = impl_->file->fd();
  chunk = std::max<std::size_t>(chunk, 1);
  const std::size_t in_piece = std::max<std::size_t>(chunk, 1 << 16);
  std::vector<char> in(
      std::min<std::uint64_t>(in_piece, std::max<std::uint64_t>(e->compressed_size, 1)));
  std::uint64_t in_at = 0;  // compressed bytes read so far
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  auto more_than_declared = [&] {
    return std::unexpected(
        detail::format_error("entry " + e->name + " holds more data than its declared size"));
  };
  auto emit = [&](const char* p, std::size_t n) -> Result<void> {
    total += n;
    if (total > e->size) return more_than_declared();
    const std::string_view piece(p, n);
    crc = crc32(piece, crc);
    return sink(piece);
  };
  if (e->method == ZIP_CM_STORE) {
    while (in_at < e->compressed_size) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk, e->compressed_size - in_at));
      if (in.size() < n) in.resize(n);
      if (auto r = detail::read_at(fd, in.data(), n, l.data_offset + in_at); !r)
        return std::unexpected(r.error());
      in_at += n;
      if (auto r = emit(in.data(), n); !r) return std::unexpected(r.error());
    }
  } else if (!(e->size == 0 && e->compressed_size == 0)) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
      return std::unexpected(detail::format_error("inflate could not start"));
    struct End {
      z_stream* z;
      ~End() { inflateEnd(z); }
    } end{&z};
    std::vector<char> out(chunk);
    bool done = false;
    while (!done) {
      if (z.avail_in == 0) {
        if (in_at == e->compressed_size)
          return std::unexpected(detail::format_error("entry " + e->name + " is truncated"));
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(in.size(), e->compressed_size - in_at));
        if (auto r = detail::read_at(fd, in.data(), n, l.data_offset + in_at); !r)
          return std::unexpected(r.error());
        in_at += n;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_in == 0))
        return std::unexpected(
            detail::format_error("entry " + e->name + ": entry data is not valid Deflate data"));
      const std::size_t produced = out.size() - z.avail_out;
      if (produced > 0) {
        if (auto r = emit(out.data(), produced); !r) return std::unexpected(r.error());
      }
      done = rc == Z_STREAM_END;
    }
  }
  if (total != e->size)
    return std::unexpected(
        detail::format_error("entry " + e->name + " holds less data than its declared size"));
  if (crc != e->crc)
    return std::unexpected(detail::format_error("entry " + e->name + " fails its CRC check"));
  return total;
}

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
  if (size == 0) return;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
}

LargeBuffer::LargeBuffer(LargeBuffer&& o) noexcept : data_(o.data_), size_(o.size_) {
  o.data_ = nullptr;
  o.size_ = 0;
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& o) noexcept {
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
