// Small well-formed pictures of every accepted type, for tests only: each
// carries a tag of the test's choosing, so a test can tell them apart.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ondri::profile_pictures::test {

inline void put_be32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
inline void put_le32(std::string& s, std::uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

inline std::string png_chunk(std::string_view type, std::string_view body) {
  std::string out;
  put_be32(out, static_cast<std::uint32_t>(body.size()));
  out.append(type);
  out.append(body);
  auto crc = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  put_be32(out, static_cast<std::uint32_t>(crc));
  return out;
}

inline std::string zlib_of(std::string_view raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

// A PNG of `width` by `height` RGBA pixels whose image data is `raw` (by
// default what the header promises), with `tag` in a text chunk, padded
// with a private chunk to `total` bytes when that is given.
inline std::string png(std::string_view tag = "", std::size_t total = 0, std::uint32_t width = 1,
                       std::uint32_t height = 1, std::optional<std::string> raw = std::nullopt) {
  std::string ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  const std::string data = raw ? *raw : std::string(height * (1 + 4 * width), '\x01');
  std::string out = "\x89PNG\r\n\x1a\n";
  out += png_chunk("IHDR", ihdr);
  out += png_chunk("tEXt", std::string("Comment") + '\0' + std::string(tag));
  out += png_chunk("IDAT", zlib_of(data));
  const std::string end = png_chunk("IEND", "");
  if (total > out.size() + end.size() + 12)
    out += png_chunk("prVt", std::string(total - out.size() - end.size() - 12, 'p'));
  return out + end;
}

// A baseline JPEG's markers around an entropy-coded stand-in.
inline std::string jpeg(std::string_view tag = "") {
  std::string out = "\xFF\xD8";
  const std::string comment = "\xFF\xFE" + std::string(1, '\0') +
                              std::string(1, static_cast<char>(tag.size() + 2)) + std::string(tag);
  out += comment;
  out += std::string("\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00", 13);
  out += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  out += "\x12\x34";
  out += "\xFF\xD9";
  return out;
}

// A lossless WebP: its RIFF header and one VP8L chunk.
inline std::string webp(std::string_view tag = "") {
  std::string chunk = "\x2f";
  chunk += std::string("\x00\x00\x00\x00", 4);
  chunk += tag;
  std::string body = "WEBP";
  body += "VP8L";
  put_le32(body, static_cast<std::uint32_t>(chunk.size()));
  body += chunk;
  if (chunk.size() % 2) body.push_back('\0');
  std::string out = "RIFF";
  put_le32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

// An AVIF's boxes: its file type, a meta box and the media data.
inline std::string avif(std::string_view tag = "") {
  auto box = [](std::string_view type, std::string_view body) {
    std::string out;
    put_be32(out, static_cast<std::uint32_t>(8 + body.size()));
    out.append(type);
    out.append(body);
    return out;
  };
  return box("ftyp", std::string("avif") + std::string(4, '\0') + "avifmif1") +
         box("meta", std::string(4, '\0')) + box("mdat", tag);
}

}  // namespace ondri::profile_pictures::test
