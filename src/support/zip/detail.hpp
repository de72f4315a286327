// Shared by the zip writer, reader and entry pipeline; not part of the interface.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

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

}  // namespace ondri::zip::detail

namespace ondri::zip {
Result<void> inflate_raw_into(std::string_view deflated, std::uint64_t size, std::string& out);
}
