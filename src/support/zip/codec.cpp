#include <libdeflate.h>

#include <memory>
#include <new>

#include "support/text/text.hpp"
#include "support/zip/detail.hpp"
#include "support/zip/zip.hpp"

namespace ondri::zip {

namespace {

constexpr std::size_t kScratchLimit = 1 << 20;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_compressor* compressor(int level) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> c;
  thread_local int c_level = -1;
  if (!c || c_level != level) {
    c.reset(libdeflate_alloc_compressor(level));
    c_level = level;
    if (!c) throw std::bad_alloc();
  }
  return c.get();
}

libdeflate_decompressor* decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
      libdeflate_alloc_decompressor());
  if (!d) throw std::bad_alloc();
  return d.get();
}

}  // namespace

std::size_t detail::deflate_bound(std::size_t n, int level) {
  return libdeflate_deflate_compress_bound(compressor(level), n);
}

std::size_t detail::deflate_into(std::string_view data, char* out, std::size_t capacity,
                                 int level) {
  return libdeflate_deflate_compress(compressor(level), data.data(), data.size(), out, capacity);
}

std::string deflate_raw(std::string_view data, int level) {
  const std::size_t bound = detail::deflate_bound(data.size(), level);
  std::string out;
  if (bound > kScratchLimit) {
    out.resize_and_overwrite(
        bound, [&](char* p, std::size_t n) { return detail::deflate_into(data, p, n, level); });
    return out;
  }
  // Small streams go through memory the thread keeps and are copied at
  // their real size: a fresh worst-case buffer each time would be faulted
  // in page by page, and kept at that size.
  thread_local detail::Buffer scratch;
  scratch.reserve(bound);
  return std::string(scratch.data(), detail::deflate_into(data, scratch.data(), bound, level));
}

Result<void> inflate_raw_into(std::string_view deflated, std::uint64_t size, std::string& out) {
  out.resize(size);
  std::size_t actual_in = 0;
  std::size_t actual_out = 0;
  const auto rc = libdeflate_deflate_decompress_ex(decompressor(), deflated.data(), deflated.size(),
                                                   out.data(), out.size(), &actual_in, &actual_out);
  if (rc == LIBDEFLATE_INSUFFICIENT_SPACE)
    return std::unexpected(detail::format_error("entry holds more data than its declared size"));
  if (rc != LIBDEFLATE_SUCCESS)
    return std::unexpected(detail::format_error("entry data is not valid Deflate data"));
  if (actual_out != size)
    return std::unexpected(detail::format_error("entry holds less data than its declared size"));
  return {};
}

Result<std::string> inflate_raw(std::string_view deflated, std::uint64_t size) {
  std::string out;
  if (auto r = inflate_raw_into(deflated, size, out); !r) return std::unexpected(r.error());
  return out;
}

std::uint32_t crc32(std::string_view data, std::uint32_t crc) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

namespace {

// Code page 437, the characters of bytes 0x80 to 0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

std::optional<std::string> entry_text_name(const EntryInfo& e) {
  if (e.flags & 0x0800) {
    if (!text::is_valid_utf8(e.name)) return std::nullopt;
    return e.name;
  }
  std::string out;
  out.reserve(e.name.size());
  for (const char ch : e.name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
      continue;
    }
    const std::uint32_t cp = kCp437High[c - 0x80];
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
    } else {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

}  // namespace ondri::zip
