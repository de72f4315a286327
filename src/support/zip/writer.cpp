#include <fcntl.h>
#include <minizip/zip.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/zip/detail.hpp"
#include "support/zip/zip.hpp"

namespace ondri::zip {

namespace {

constexpr std::uint64_t kZip32Max = 0xFFFFFFFFULL;
constexpr std::size_t kBufferSize = 1 << 20;
// Version made by: Unix host, format 2.0; the host byte makes readers take
// the mode bits from the external attributes.
constexpr uLong kVersionMadeBy = (3u << 8) | 20u;
constexpr uLong kUtf8NameFlag = 1u << 11;
constexpr uLong kDosDirectoryAttribute = 0x10;

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string fmt_zip(int code, std::string_view what) {
  const char* meaning = code == ZIP_PARAMERROR      ? "invalid parameter"
                        : code == ZIP_BADZIPFILE    ? "entry needs ZIP64 fields it was not given"
                        : code == ZIP_INTERNALERROR ? "internal error"
                        : code == ZIP_ERRNO         ? "write error"
                                                    : "error";
  return "zip writer " + std::string(meaning) + " (" + std::to_string(code) + ") while " +
         std::string(what);
}

using detail::io_error;

}  // namespace

void detail::set_unix_hosts(std::string& central) {
  std::size_t at = 0;
  auto u16 = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(central[i])) |
           static_cast<std::size_t>(static_cast<unsigned char>(central[i + 1])) << 8;
  };
  while (at + 46 <= central.size() && central.compare(at, 4, "PK\x01\x02") == 0) {
    central[at + 5] = 3;
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
}

// The archive file as minizip sees it: positioned writes over our own file
// descriptor, appends gathered in a buffer, and the end of the file tracked
// so the size is known without asking the file system.
struct Writer::Impl {
  fs::Path path;
  WriterOptions options;
  std::optional<fs::WriteFile> file;
  zipFile zf = nullptr;
  std::uint64_t pos = 0;        // minizip's current position
  std::uint64_t buf_start = 0;  // file offset of buf[0]
  std::vector<char> buf;
  std::uint64_t end = 0;  // logical end of the file (flushed + buffered)
  std::error_code failure;
  bool in_entry = false;
  bool raw_entry = false;
  bool finished = false;
  std::uint64_t entries = 0;
  std::uint64_t streamed = 0;
  std::uint64_t stream_limit = 0;

  bool flush() {
    std::size_t done = 0;
    while (done < buf.size()) {
      const ssize_t n = ::pwrite(file->fd(), buf.data() + done, buf.size() - done,
                                 static_cast<off_t>(buf_start + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = std::error_code(errno, std::generic_category());
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    buf_start += buf.size();
    buf.clear();
    return true;
  }

  uLong write_at(const void* data, uLong size) {
    if (failure) return 0;
    const char* p = static_cast<const char*>(data);
    const std::uint64_t buf_end = buf_start + buf.size();
    if (pos == buf_end) {
      if (buf.size() + size > kBufferSize && !flush()) return 0;
      if (size >= kBufferSize) {
        // Large appends go straight to the file.
        std::size_t done = 0;
        while (done < size) {
          const ssize_t n =
              ::pwrite(file->fd(), p + done, size - done, static_cast<off_t>(pos + done));
          if (n < 0) {
            if (errno == EINTR) continue;
            failure = std::error_code(errno, std::generic_category());
            return 0;
          }
          done += static_cast<std::size_t>(n);
        }
        buf_start = pos + size;
      } else {
        buf.insert(buf.end(), p, p + size);
      }
    } else if (pos >= buf_start && pos + size <= buf_end) {
      std::memcpy(buf.data() + (pos - buf_start), p, size);  // write-back inside the buffer
    } else {
      if (!flush()) return 0;
      std::size_t done = 0;
      while (done < size) {
        const ssize_t n =
            ::pwrite(file->fd(), p + done, size - done, static_cast<off_t>(pos + done));
        if (n < 0) {
          if (errno == EINTR) continue;
          failure = std::error_code(errno, std::generic_category());
          return 0;
        }
        done += static_cast<std::size_t>(n);
      }
      if (buf_start < pos + size) buf_start = std::max(buf_start, pos + size);
    }
    pos += size;
    end = std::max(end, pos);
    return size;
  }

  static voidpf open_cb(voidpf opaque, const void*, int) { return opaque; }
  static uLong read_cb(voidpf, voidpf, void*, uLong) { return 0; }
  static uLong write_cb(voidpf opaque, voidpf, const void* data, uLong size) {
    return static_cast<Impl*>(opaque)->write_at(data, size);
  }
  static ZPOS64_T tell_cb(voidpf opaque, voidpf) { return static_cast<Impl*>(opaque)->pos; }
  static long seek_cb(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
    auto* self = static_cast<Impl*>(opaque);
    switch (origin) {
      case ZLIB_FILEFUNC_SEEK_SET:
        self->pos = offset;
        break;
      case ZLIB_FILEFUNC_SEEK_CUR:
        self->pos += offset;
        break;
      case ZLIB_FILEFUNC_SEEK_END:
        self->pos = self->end + offset;
        break;
      default:
        return -1;
    }
    return 0;
  }
  static int close_cb(voidpf opaque, voidpf) {
    return static_cast<Impl*>(opaque)->flush() ? 0 : -1;
  }
  static int error_cb(voidpf opaque, voidpf) { return static_cast<Impl*>(opaque)->failure ? 1 : 0; }

  Error zip_error(int code, std::string_view what) const {
    if (failure) return io_error(failure, path);
    return Error{Error::Kind::format, fmt_zip(code, what), {}};
  }

  // Some minizip builds write the ZIP64 end records only for archives beyond
  // 4 GiB, not for more than 65,534 entries; readers then stop at entry
  // 65,535. Add them after the fact: the end record is the file's last 22
  // bytes (no comment), and the central directory lies right before it.
  // Entries beyond 4 GiB come out of minizip with the MS-DOS host in their
  // central records; put the Unix host back. The central directory runs from
  // `cd_start` to the end record.
  Result<void> restore_unix_hosts(std::uint64_t cd_start) {
    if (cd_start < kZip32Max || end <= cd_start) return {};
    std::string central(end - cd_start, '\0');
    auto reread = fs::ReadFile::open(path);
    if (!reread) return std::unexpected(io_error(reread.error(), path));
    if (::pread(reread->fd(), central.data(), central.size(), static_cast<off_t>(cd_start)) !=
        static_cast<ssize_t>(central.size()))
      return std::unexpected(io_error(std::error_code(errno, std::generic_category()), path));
    const std::string before = central;
    detail::set_unix_hosts(central);
    if (central == before) return {};
    pos = cd_start;
    buf_start = cd_start;
    const std::uint64_t old_end = end;
    if (write_at(central.data(), central.size()) != central.size() || !flush())
      return std::unexpected(io_error(failure, path));
    end = old_end;
    return {};
  }

  Result<void> add_zip64_end_records() {
    if (entries < 0xFFFF || end < 22) return {};
    std::string tail(std::min<std::uint64_t>(end, 42), '\0');
    auto reread = fs::ReadFile::open(path);
    if (!reread) return std::unexpected(io_error(reread.error(), path));
    if (::pread(reread->fd(), tail.data(), tail.size(), static_cast<off_t>(end - tail.size())) !=
        static_cast<ssize_t>(tail.size()))
      return std::unexpected(io_error(std::error_code(errno, std::generic_category()), path));
    auto get32 = [&](std::size_t at) {
      std::uint32_t v;
      std::memcpy(&v, tail.data() + at, 4);
      return v;
    };
    const std::size_t eocd = tail.size() - 22;
    if (get32(eocd) != 0x06054b50)
      return std::unexpected(detail::format_error("zip writer left no end record"));
    if (tail.size() == 42 && get32(0) == 0x07064b50) return {};  // already there
    const std::uint64_t cd_size = get32(eocd + 12);
    const std::uint64_t cd_offset = get32(eocd + 16);
    const std::uint64_t record_at = end - 22;
    std::string out;
    auto put = [&](std::uint64_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(0x06064b50, 4);
    put(44, 8);
    put(45, 2);
    put(45, 2);
    put(0, 4);
    put(0, 4);
    put(entries, 8);
    put(entries, 8);
    put(cd_size, 8);
    put(cd_offset, 8);
    put(0x07064b50, 4);
    put(0, 4);
    put(record_at, 8);
    put(1, 4);
    put(0x06054b50, 4);
    put(0, 2);
    put(0, 2);
    put(0xFFFF, 2);
    put(0xFFFF, 2);
    put(cd_size, 4);
    put(cd_offset, 4);
    put(0, 2);
    pos = record_at;
    buf_start = record_at;
    end = record_at;
    if (write_at(out.data(), out.size()) != out.size() || !flush())
      return std::unexpected(io_error(failure, path));
    return {};
  }

  Result<void> open_entry(std::string_view name, bool directory, int method, bool raw,
                          std::uint64_t size) {
    if (finished)
      return std::unexpected(Error{Error::Kind::format, "the archive is already finished", {}});
    if (in_entry) return std::unexpected(Error{Error::Kind::format, "an entry is still open", {}});
    if (name.empty() || name.find('\0') != std::string_view::npos || name.size() > 0xFFFF)
      return std::unexpected(Error{Error::Kind::format, "invalid entry name", {}});
    bool zip64 = false;
    if (size >= kZip32Max) {
      if (!options.large_entries)
        return std::unexpected(Error{Error::Kind::limit,
                                     "entry " + std::string(name) +
                                         " is 4 GiB or larger and cannot be stored in this archive",
                                     {}});
      zip64 = true;
    }
    zip_fileinfo info{};
    info.dosDate = kFixedDosDateTime;
    info.external_fa =
        directory ? (uLong(kDirectoryMode) << 16) | kDosDirectoryAttribute : uLong(kFileMode) << 16;
    const std::string n(name);
    const uLong flags = is_ascii(name) ? 0 : kUtf8NameFlag;
    const int level = method == 0 ? 0 : options.level;
    const int rc = zipOpenNewFileInZip4_64(
        zf, n.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, raw ? 1 : 0,
        -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy, flags, zip64 ? 1 : 0);
    if (rc != ZIP_OK) return std::unexpected(zip_error(rc, "starting entry " + n));
    in_entry = true;
    raw_entry = raw;
    return {};
  }

  Result<void> write_data(std::string_view data) {
    while (!data.empty()) {
      const unsigned n = static_cast<unsigned>(std::min<std::size_t>(data.size(), 1u << 30));
      const int rc = zipWriteInFileInZip(zf, data.data(), n);
      if (rc != ZIP_OK) return std::unexpected(zip_error(rc, "writing an entry"));
      data.remove_prefix(n);
    }
    return {};
  }

  Result<void> close_entry(bool raw, std::uint64_t size, std::uint32_t crc) {
    const int rc = raw ? zipCloseFileInZipRaw64(zf, size, crc) : zipCloseFileInZip(zf);
    in_entry = false;
    if (rc != ZIP_OK) return std::unexpected(zip_error(rc, "closing an entry"));
    ++entries;
    return {};
  }
};

Writer::Writer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

Writer::~Writer() {
  if (impl_ && impl_->zf) {
    // Abandoned: release minizip's memory without writing a directory.
    if (impl_->in_entry) zipCloseFileInZipRaw64(impl_->zf, 0, 0);
    impl_->buf.clear();
    impl_->failure = std::make_error_code(std::errc::operation_canceled);
    zipClose(impl_->zf, nullptr);
    impl_->zf = nullptr;
  }
}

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
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = &Impl::open_cb;
  funcs.zread_file = &Impl::read_cb;
  funcs.zwrite_file = &Impl::write_cb;
  funcs.ztell64_file = &Impl::tell_cb;
  funcs.zseek64_file = &Impl::seek_cb;
  funcs.zclose_file = &Impl::close_cb;
  funcs.zerror_file = &Impl::error_cb;
  funcs.opaque = impl.get();
  impl->zf = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &funcs);
  if (!impl->zf)
    return std::unexpected(Error{Error::Kind::format, "zip writer could not start", {}});
  return Writer(std::move(impl));
}

Result<void> Writer::add_directory(std::string_view name) {
  std::string n(name);
  if (n.empty() || n.back() != '/') n.push_back('/');
  if (auto r = impl_->open_entry(n, true, 0, false, 0); !r) return r;
  return impl_->close_entry(false, 0, 0);
}

Result<void> Writer::add_bytes(std::string_view name, std::string_view data) {
  const std::string deflated = deflate_raw(data, impl_->options.level);
  return add_deflated(name, deflated, crc32(data), data.size());
}

Result<void> Writer::add_deflated(std::string_view name, std::string_view deflated,
                                  std::uint32_t crc, std::uint64_t size) {
  if (auto r = impl_->open_entry(name, false, Z_DEFLATED, true, size); !r) return r;
  if (auto r = impl_->write_data(deflated); !r) return r;
  return impl_->close_entry(true, size, crc);
}

Result<void> Writer::begin_file(std::string_view name, std::uint64_t size_hint) {
  if (auto r = impl_->open_entry(name, false, Z_DEFLATED, false, size_hint); !r) return r;
  impl_->streamed = 0;
  impl_->stream_limit = impl_->options.large_entries ? UINT64_MAX : kZip32Max - 1;
  return {};
}

Result<void> Writer::write(std::string_view chunk) {
  if (!impl_->in_entry || impl_->raw_entry)
    return std::unexpected(Error{Error::Kind::format, "no streamed entry is open", {}});
  impl_->streamed += chunk.size();
  if (impl_->streamed > impl_->stream_limit)
    return std::unexpected(Error{
        Error::Kind::limit, "entry is 4 GiB or larger and cannot be stored in this archive", {}});
  return impl_->write_data(chunk);
}

Result<void> Writer::end_file() {
  if (!impl_->in_entry || impl_->raw_entry)
    return std::unexpected(Error{Error::Kind::format, "no streamed entry is open", {}});
  return impl_->close_entry(false, 0, 0);
}

Result<void> Writer::begin_deflated(std::string_view name, std::uint64_t size_hint) {
  return impl_->open_entry(name, false, Z_DEFLATED, true, size_hint);
}

Result<void> Writer::write_deflated(std::string_view piece) {
  if (!impl_->in_entry || !impl_->raw_entry)
    return std::unexpected(Error{Error::Kind::format, "no deflated entry is open", {}});
  return impl_->write_data(piece);
}

Result<void> Writer::end_deflated(std::uint32_t crc, std::uint64_t size) {
  if (!impl_->in_entry || !impl_->raw_entry)
    return std::unexpected(Error{Error::Kind::format, "no deflated entry is open", {}});
  if (size >= kZip32Max && !impl_->options.large_entries) {
    impl_->in_entry = false;
    return std::unexpected(Error{
        Error::Kind::limit, "entry is 4 GiB or larger and cannot be stored in this archive", {}});
  }
  return impl_->close_entry(true, size, crc);
}

std::uint64_t Writer::offset() const { return impl_->end; }
std::uint64_t Writer::entry_count() const { return impl_->entries; }
const fs::Path& Writer::path() const { return impl_->path; }
const WriterOptions& Writer::options() const { return impl_->options; }

Result<std::uint64_t> Writer::finish() {
  if (impl_->finished) return impl_->end;
  if (impl_->in_entry)
    return std::unexpected(Error{Error::Kind::format, "an entry is still open", {}});
  const std::uint64_t cd_start = impl_->end;
  const int rc = zipClose(impl_->zf, nullptr);
  impl_->zf = nullptr;
  impl_->finished = true;
  if (rc != ZIP_OK || impl_->failure)
    return std::unexpected(impl_->zip_error(rc, "finishing the archive"));
  if (auto r = impl_->add_zip64_end_records(); !r) return std::unexpected(r.error());
  if (auto r = impl_->restore_unix_hosts(cd_start); !r) return std::unexpected(r.error());
  if (auto r = impl_->file->close(); !r) return std::unexpected(io_error(r.error(), impl_->path));
  return impl_->end;
}

}  // namespace ondri::zip
