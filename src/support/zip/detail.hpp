// Shared by the zip writer, reader and entry pipeline; not part of the interface.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "support/zip/zip.hpp"

namespace ondri::zip::detail {

inline Error io_error(const std::error_code& ec, const fs::Path& path) {
  return Error{Error::Kind::io, fs::error_text(ec) + ": " + path.string(), ec};
}
inline Error format_error(std::string message) {
  return Error{Error::Kind::format, std::move(message), {}};
}
inline Error limit_error(std::string message) {
  return Error{Error::Kind::limit, std::move(message), {}};
}
inline Error cancelled_error() { return Error{Error::Kind::cancelled, "cancelled", {}}; }

// ---- The record layouts ----

inline constexpr std::uint32_t kLocalSig = 0x04034b50;
inline constexpr std::uint32_t kCentralSig = 0x02014b50;
inline constexpr std::uint32_t kEndSig = 0x06054b50;
inline constexpr std::uint32_t kEnd64Sig = 0x06064b50;
inline constexpr std::uint32_t kLocator64Sig = 0x07064b50;
inline constexpr std::size_t kLocalSize = 30;
inline constexpr std::size_t kCentralSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kEnd64Size = 56;
inline constexpr std::size_t kLocator64Size = 20;
// A 32-bit field holding this (or a 16-bit one holding 0xFFFF) defers to the
// ZIP64 extra field or end record.
inline constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
inline constexpr std::uint64_t kMax16 = 0xFFFFu;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kAesExtraId = 0x9901;
inline constexpr std::uint16_t kUnixHost = 3;
inline constexpr std::uint16_t kUtf8Flag = 1u << 11;
inline constexpr std::uint16_t kDataDescriptorFlag = 1u << 3;
// Bit 0 marks traditional encryption, bit 6 strong encryption.
inline constexpr std::uint16_t kEncryptedFlags = 0x41;
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;
inline constexpr std::uint16_t kAesMethod = 99;

inline std::uint16_t le16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    static_cast<unsigned char>(p[1]) << 8);
}
inline std::uint32_t le32(const char* p) {
  return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}
inline std::uint64_t le64(const char* p) {
  return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}
// Appends `v` as `bytes` little-endian bytes.
inline void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void set_le(char* at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// ---- The central directory as the reader walks it ----

// One central directory record, with the ZIP64 values in place of the
// saturated ones.
struct CentralEntry {
  std::string name;  // the raw bytes, NUL included
  std::uint16_t made_by = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t dos_time = 0;
  std::uint32_t crc = 0;
  std::uint32_t external = 0;
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t local_offset = 0;
  // Where the data starts, once the local header has been read (0 before).
  std::uint64_t data_offset = 0;
  std::string problem;  // a local header that cannot be used; empty when sound
};

struct Directory {
  std::vector<CentralEntry> entries;
  std::uint64_t cd_offset = 0;
  // The archive comment reaches to the end of the file and the central
  // directory ends where the end records begin.
  bool exact_ends = true;
};

struct DirectoryChecks {
  // The archive comment must reach exactly to the end of the file, and the
  // central directory end where the end records begin.
  bool exact_ends = false;
  bool unique_names = false;
  std::uint64_t max_entries = UINT64_MAX;
};
// Reads the end records and the central directory of the archive open on `fd`.
Result<Directory> read_directory(int fd, std::uint64_t file_size, const DirectoryChecks& checks);
// Reads the local header of every entry and compares it with its central
// record: name, method, time, version, and the CRC and sizes unless a data
// descriptor follows the data; each entry must lie before the central
// directory. Fills in where each entry's data starts.
Result<void> check_local_headers(int fd, Directory& dir);
// Reads every local header, notes one that cannot be used in its entry's
// `problem`, and refuses entries whose bytes overlap (the non-recursive zip
// bomb points many records at one data stream).
Result<void> walk_local_headers(int fd, Directory& dir);
// Where one entry's data starts, from its local header.
Result<std::uint64_t> data_offset(int fd, const Directory& dir, const CentralEntry& e);
// Exactly `n` bytes at `at` (an early end of file is a format error).
Result<void> read_at(int fd, char* out, std::size_t n, std::uint64_t at);

// Reads of an archive's bytes through a window of the file: a small read
// inside the window costs no call to the system, and one outside it reads
// the next `piece` bytes from there. A walk through the archive in its own
// order so reads each piece once instead of each header and entry on its
// own. Never reads at or past `limit` (the central directory's start);
// a read that would goes straight to the file.
class Window {
 public:
  static constexpr std::size_t kSmallRead = 64 << 10;
  explicit Window(std::size_t piece = 1 << 20) : piece_(piece) {}
  // Points the window at another archive (or the same one afresh).
  void reset(int fd, std::uint64_t limit) {
    fd_ = fd;
    limit_ = limit;
    start_ = 0;
    size_ = 0;
  }
  Result<void> read(char* out, std::size_t n, std::uint64_t at);

 private:
  std::size_t piece_;
  int fd_ = -1;
  std::uint64_t limit_ = 0;
  std::uint64_t start_ = 0;  // file offset of buf_[0]
  std::size_t size_ = 0;     // bytes of buf_ in use
  std::unique_ptr<char[]> buf_;
};

// ---- Memory and Deflate ----

// Bytes not cleared when allocated, for memory about to be written over.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t size)
      : data_(size ? std::make_unique_for_overwrite<char[]>(size) : nullptr), size_(size) {}
  Buffer(std::unique_ptr<char[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}
  // A buffer moved from is empty, so that its size is never counted twice.
  Buffer(Buffer&& o) noexcept : data_(std::move(o.data_)), size_(std::exchange(o.size_, 0)) {}
  Buffer& operator=(Buffer&& o) noexcept {
    data_ = std::move(o.data_);
    size_ = std::exchange(o.size_, 0);
    return *this;
  }
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  // At least `size` bytes; the content is not kept when it grows.
  void reserve(std::size_t size) {
    if (size > size_) *this = Buffer(size);
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// Which file `st` describes, and as it is now: what a file read ahead of
// its turn is compared by (ahead.cpp, pipeline.cpp).
DeflateAhead::Stamp stamp_of(const struct stat& st);

// Sets how the process's allocator holds entry buffers (once, before the
// first entry is read): see pipeline.cpp.
void return_large_buffers();

// The most a raw Deflate stream of `n` bytes takes.
std::size_t deflate_bound(std::size_t n, int level);
// Deflates `data` (libdeflate, this thread's compressor) into `out`, which
// holds at least deflate_bound(data.size()); answers the stream's size.
std::size_t deflate_into(std::string_view data, char* out, std::size_t capacity, int level);

// ---- Deflate streams joined from pieces ----

// A raw Deflate stream as a piece of a longer one: the Deflate stream `piece`
// (complete, its last block final) rewritten so that its last block is not
// final and it ends byte-aligned with an empty stored block, the form a
// following piece can be appended to. Nothing when `piece` is not a stream
// this can read.
std::optional<std::string> open_deflate_end(std::string_view piece);
// `data` as stored Deflate blocks, none final: a piece that is always valid.
std::string stored_blocks(std::string_view data);

// Writes `src`, a file too large to hold whole and open as `file`, as one
// entry whose Deflate stream is made in blocks on `helpers` threads; answers
// the bytes of content written.
Result<std::uint64_t> stream_file(Writer& writer, const Source& src, fs::ReadFile file,
                                  const WriteHooks& hooks, unsigned helpers);

}  // namespace ondri::zip::detail

namespace ondri::zip {
Result<void> inflate_raw_into(std::string_view deflated, std::uint64_t size, std::string& out);
}
