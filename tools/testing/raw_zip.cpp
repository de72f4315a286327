/*
 * Builds a zip archive in memory, in file order: local headers with their data, the central
 * directory, ZIP64 end records where needed, and the end record. Offsets come from the length of
 * the output so far, while sizes, CRCs and counts can be overridden, so what the headers declare
 * may differ from what was written. The central pass relies on the offsets noted by the local
 * pass.
 */
#include "testing/raw_zip.hpp"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace ondri::testing {
namespace {

// Both the limit and the marker: a 32-bit field holding this value sends the reader to the ZIP64
// data, so a size of exactly 0xFFFFFFFF must move there too.
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;

// Low byte first whatever the host's byte order, as zip requires: 0x1234 is written as 34 12.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t crc_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace

// Negative window bits leave out the zlib header and trailer, which a zip member must not have.
// The buffer is sized from deflateBound, so a single Z_FINISH call completes the stream; any other
// outcome throws.
std::string raw_deflate(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  // deflateEnd frees the internal state but leaves total_out readable.
  out.resize(z.total_out);
  return out;
}

std::string build_raw_zip(const std::vector<RawZipEntry>& entries, const RawZipOptions& options) {
  std::string out;
  std::vector<std::uint64_t> local_offsets(entries.size(), 0);
  std::vector<std::string> data(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // Given bytes win over the method: with method 8 they are written as they are, not deflated.
    if (e.stored) {
      data[i] = *e.stored;
    } else if (e.method == 8) {
      data[i] = raw_deflate(e.content);
    } else {
      data[i] = e.content;
    }
  }
  // Size and CRC describe `content`, even when `stored` replaces the bytes; only the compressed
  // size follows the bytes written. Both passes call this, so an entry's local and central headers
  // declare the same values.
  auto declared = [&](std::size_t i) {
    const auto& e = entries[i];
    struct {
      std::uint32_t crc;
      std::uint64_t size, csize;
    } d{e.crc.value_or(crc_of(e.content)), e.size.value_or(e.content.size()),
        e.compressed_size.value_or(data[i].size())};
    return d;
  };

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.share_local_of) {
      // Must name an earlier entry, since later offsets are still 0 here. An index past the end
      // throws.
      local_offsets[i] = local_offsets.at(*e.share_local_of);
      continue;
    }
    const auto d = declared(i);
    local_offsets[i] = out.size();
    // A local ZIP64 field has to carry both sizes, so one large size moves both: 16 bytes of data
    // after a 4-byte header.
    const bool big = e.zip64 || d.size >= kMax32 || d.csize >= kMax32;
    std::string extra;
    if (big) {
      put16(extra, 0x0001);
      put16(extra, 16);
      put64(extra, d.size);
      put64(extra, d.csize);
    }
    put32(out, 0x04034b50);
    put16(out, big ? 45 : 20);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);     // time
    put16(out, 0x21);  // 1980-01-01
    put32(out, d.crc);
    put32(out, big ? kMax32 : static_cast<std::uint32_t>(d.csize));
    put32(out, big ? kMax32 : static_cast<std::uint32_t>(d.size));
    put16(out, static_cast<std::uint16_t>(e.name.size()));
    put16(out, static_cast<std::uint16_t>(extra.size()));
    out += e.name;
    out += extra;
    out += data[i];
  }

  const std::uint64_t cd_offset = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const auto d = declared(i);
    const std::uint64_t offset = local_offsets[i];
    // Unlike the local header, the central field holds just the values that overflowed, in the
    // fixed order size, compressed size, offset. With only the offset too large, the body is 8
    // bytes and the whole field 12.
    const bool all = e.zip64;
    const bool size64 = all || d.size >= kMax32;
    const bool csize64 = all || d.csize >= kMax32;
    const bool offset64 = all || offset >= kMax32;
    std::string extra;
    if (size64 || csize64 || offset64) {
      std::string body;
      if (size64) put64(body, d.size);
      if (csize64) put64(body, d.csize);
      if (offset64) put64(body, offset);
      put16(extra, 0x0001);
      put16(extra, static_cast<std::uint16_t>(body.size()));
      extra += body;
    }
    // Replaces a ZIP64 field built above as well, while the 32-bit fields below keep their
    // markers.
    if (e.central_extra) extra = *e.central_extra;
    put32(out, 0x02014b50);
    put16(out, e.made_by);
    put16(out, extra.empty() ? 20 : 45);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, d.crc);
    put32(out, csize64 ? kMax32 : static_cast<std::uint32_t>(d.csize));
    put32(out, size64 ? kMax32 : static_cast<std::uint32_t>(d.size));
    put16(out, static_cast<std::uint16_t>(e.name.size()));
    put16(out, static_cast<std::uint16_t>(extra.size()));
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, e.external);
    put32(out, offset64 ? kMax32 : static_cast<std::uint32_t>(offset));
    out += e.name;
    out += extra;
  }
  const std::uint64_t cd_size = out.size() - cd_offset;
  const std::uint64_t count = entries.size();
  // The switch comes at 65,535 entries, not one later, because 0xFFFF in the 16-bit count is
  // itself the marker.
  const bool zip64_end = options.zip64_end || count > 0xFFFE || cd_offset >= kMax32;
  if (zip64_end) {
    const std::uint64_t eocd64 = out.size();
    put32(out, 0x06064b50);
    // Length of the rest of the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, options.declared_count64.value_or(count));
    put64(out, options.declared_count64.value_or(count));
    put64(out, cd_size);
    put64(out, cd_offset);
    // The locator, through which a reader coming from the end of the file finds the record that
    // starts at eocd64.
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, eocd64);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // A declared count wins even over the ZIP64 marker, so the two end records can contradict each
  // other.
  const std::uint16_t count16 =
      options.declared_count.value_or(zip64_end ? 0xFFFF : static_cast<std::uint16_t>(count));
  put16(out, count16);
  put16(out, count16);
  put32(out, zip64_end ? kMax32 : static_cast<std::uint32_t>(cd_size));
  put32(out, zip64_end ? kMax32 : static_cast<std::uint32_t>(cd_offset));
  put16(out, static_cast<std::uint16_t>(options.comment.size()));
  out += options.comment;
  return out;
}

void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries,
                   const RawZipOptions& options) {
  const std::string bytes = build_raw_zip(entries, options);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace ondri::testing
