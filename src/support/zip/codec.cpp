#include <libdeflate.h>

#include <memory>
#include <new>

#include "support/zip/detail.hpp"
#include "support/zip/zip.hpp"

namespace ondri::zip {

namespace {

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

std::string deflate_raw(std::string_view data, int level) {
  auto* c = compressor(level);
  std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
  const std::size_t n =
      libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
  out.resize(n);
  // Prepared entries wait in memory until they are written; without this
  // each would keep the worst-case capacity, several times its real size.
  out.shrink_to_fit();
  return out;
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

}  // namespace ondri::zip
