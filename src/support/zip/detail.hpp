// Shared by the zip writer, reader and entry pipeline; not part of the interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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

// Sets the host byte of every central directory record in `central` (the
// bytes of a whole central directory) to Unix. minizip writes "version made
// by" 45 with the MS-DOS host for entries that need ZIP64 fields, which makes
// readers ignore their Unix modes.
void set_unix_hosts(std::string& central);

// One central directory record as our own walk reads it.
struct LayoutEntry {
  std::string name;  // the raw bytes, NUL included
  std::uint16_t made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t external = 0;
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t local_offset = 0;
  std::uint64_t data_offset = 0;
  std::string problem;  // a local header that cannot be used; empty when sound
};
struct Layout {
  std::vector<LayoutEntry> entries;
  std::uint64_t cd_offset = 0;
};
// Reads the end records, the central directory and every local header of
// the archive open on `fd`; refuses entries that share bytes.
Result<Layout> read_layout(int fd, std::uint64_t file_size);
// Why an archive that libzip found inconsistent is so, in words: an entry
// count that is false (in the end record or the ZIP64 one), a name flagged
// as UTF-8 that is not, a ZIP64 extra field that does not hold what the
// record saturates, a WinZip AES method without its field. Nothing when none
// of these is the cause.
std::optional<std::string> explain_inconsistency(int fd, std::uint64_t file_size);
// Exactly `n` bytes at `at` (an early end of file is a format error).
Result<void> read_at(int fd, char* out, std::size_t n, std::uint64_t at);

}  // namespace ondri::zip::detail

namespace ondri::zip {
Result<void> inflate_raw_into(std::string_view deflated, std::uint64_t size, std::string& out);
}
