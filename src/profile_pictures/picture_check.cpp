/*
 * Tells whether a byte string is a PNG, JPEG, WebP or AVIF picture by matching its leading bytes
 * and then handing the whole string to one checker for that format. Each checker walks the
 * format's chunks, segments or boxes with an offset, testing each claimed length against the bytes
 * left before using it. The first broken rule ends the walk and comes back as a message, while an
 * empty optional means the bytes passed. Only the PNG path goes further: it joins the image data
 * and inflates it to compare its length with the header. Nothing is kept between calls.
 */
#include "profile_pictures/picture_check.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>

namespace ondri::profile_pictures {
namespace {

using Fault = std::optional<std::string>;

// Reads four bytes, highest first, so 00 00 00 0D gives 13. There is no bounds check, so the
// caller must know that at + 4 lies within s. The cast through unsigned char matters because a
// plain char may be signed, and a byte from 0x80 up would then spread ones over the higher bits.
std::uint32_t be32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}
std::uint32_t le32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
std::uint16_t be16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) << 8 |
                                    static_cast<unsigned char>(s[at + 1]));
}

// ---- PNG ----

// The bytes of raw image data (filter bytes included) a PNG of this header
// holds: each of the seven Adam7 passes for an interlaced one.
std::uint64_t png_raw_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t bits) {
  // Each row is one filter byte plus its pixels rounded up to whole bytes: 10 pixels of 1 bit by 3
  // rows gives 3 * (1 + 2) = 9. An empty side gives 0, or an interlace pass without columns would
  // still be charged its filter bytes.
  auto rows = [&](std::uint64_t w, std::uint64_t h) -> std::uint64_t {
    if (w == 0 || h == 0) return 0;
    return h * (1 + (w * bits + 7) / 8);
  };
  return rows(width, height);
}

// Sums the passes as separate small images, each with its own filter bytes. A 5 by 5 picture at 8
// bits gives 2 + 2 + 3 + 4 + 4 + 9 + 12 = 36 bytes, against 30 without interlacing.
std::uint64_t png_interlaced_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t bits) {
  struct Pass {
    std::uint64_t x0, y0, dx, dy;
  };
  constexpr std::array<Pass, 7> kPasses{{{0, 0, 8, 8},
                                         {4, 0, 8, 8},
                                         {0, 4, 4, 8},
                                         {2, 0, 4, 4},
                                         {0, 2, 2, 4},
                                         {1, 0, 2, 2},
                                         {0, 1, 1, 2}}};
  std::uint64_t total = 0;
  for (const auto& p : kPasses) {
    // Counts the columns x0, x0 + dx, ... below width, rounding up; for width 5, x0 2 and dx 4
    // that is (3 + 3) / 4 = 1. The comparison comes first because the unsigned subtraction would
    // wrap for a picture narrower than the pass's start.
    const std::uint64_t w = width > p.x0 ? (width - p.x0 + p.dx - 1) / p.dx : 0;
    const std::uint64_t h = height > p.y0 ? (height - p.y0 + p.dy - 1) / p.dy : 0;
    total += png_raw_bytes(w, h, bits);
  }
  return total;
}

// Bits a pixel takes, or 0 for a combination the format does not have.
std::uint64_t png_pixel_bits(unsigned depth, unsigned color) {
  auto one_of = [&](std::initializer_list<unsigned> depths) {
    for (unsigned d : depths)
      if (d == depth) return true;
    return false;
  };
  switch (color) {
    case 0:
      return one_of({1, 2, 4, 8, 16}) ? depth : 0;  // grey
    case 2:
      return one_of({8, 16}) ? depth * 3 : 0;  // RGB
    case 3:
      return one_of({1, 2, 4, 8}) ? depth : 0;  // palette
    case 4:
      return one_of({8, 16}) ? depth * 2 : 0;  // grey and alpha
    case 6:
      return one_of({8, 16}) ? depth * 4 : 0;  // RGBA
    default:
      return 0;
  }
}

// The image data inflated into a small buffer, counted: it must give exactly
// `expected` bytes and end there.
Fault inflate_counted(std::string_view zlib_data, std::uint64_t expected) {
  // Zeroed fields leave the allocator pointers null, which makes zlib use its own default
  // allocator.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "the picture's data could not be read";
  std::array<unsigned char, 64 * 1024> out{};
  // zlib declares next_in without const by default, but inflate only reads the input, so the cast
  // does not lead to a write.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlib_data.data()));
  z.avail_in = static_cast<uInt>(zlib_data.size());
  std::uint64_t produced = 0;
  int rc = Z_OK;
  // Each turn overwrites the same buffer, so memory use stays fixed whatever the data inflates to.
  // Input that stops early ends the loop too: once inflate can make no progress it returns
  // Z_BUF_ERROR instead of Z_OK.
  while (rc == Z_OK) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    produced += out.size() - z.avail_out;
    // Stopping here bounds the work: at most one buffer, 64 KiB, is produced beyond the expected
    // size.
    if (produced > expected) break;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  // This test goes before the one on rc, since leaving the loop early for excess output usually
  // leaves rc at Z_OK and would otherwise be reported as an incomplete stream.
  if (produced > expected) return "the picture's data inflates past the size its header gives";
  if (rc != Z_STREAM_END) return "the picture's data is not a whole zlib stream";
  if (produced != expected) return "the picture's data is shorter than its header gives";
  return std::nullopt;
}

// Walks the chunks from just after the 8-byte signature up to IEND, and inflates only once the
// whole walk has passed. The caller must have matched the signature, which also guarantees that
// b.size() - at does not wrap at the start.
Fault png_fault(std::string_view b) {
  std::size_t at = 8;
  std::uint64_t expected = 0;
  bool seen_header = false, seen_palette = false, seen_end = false;
  unsigned color = 0;
  std::string data;  // the IDAT chunks joined (at most the file's size)
  bool data_done = false;
  while (!seen_end) {
    // A chunk takes 12 bytes besides its body: length, type and CRC, 4 each. Passing this test
    // also keeps the subtraction of 12 in the length test below from wrapping.
    if (b.size() - at < 12) return "a PNG chunk is cut short";
    const std::uint32_t length = be32(b, at);
    if (length > b.size() - at - 12) return "a PNG chunk runs past the end of the file";
    const std::string type(b.substr(at + 4, 4));
    const std::string_view body = b.substr(at + 8, length);
    // The CRC covers the type and the body but not the length, so the result for the type seeds
    // the second call. An empty body still points into b; with a null pointer crc32 would return
    // its initial value and lose the seed.
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4),
              reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    if (crc != be32(b, at + 8 + length)) return "a PNG chunk's CRC does not match";
    for (char c : type)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        return "a PNG chunk type is not valid";
    if (!seen_header) {
      if (type != "IHDR" || length != 13) return "a PNG does not begin with its header";
      const std::uint64_t width = be32(body, 0), height = be32(body, 4);
      const unsigned depth = static_cast<unsigned char>(body[8]);
      color = static_cast<unsigned char>(body[9]);
      const unsigned interlace = static_cast<unsigned char>(body[12]);
      const std::uint64_t bits = png_pixel_bits(depth, color);
      if (width == 0 || height == 0 || width > (1u << 31) || height > (1u << 31))
        return "a PNG's size is not valid";
      if (bits == 0 || body[10] != 0 || body[11] != 0 || interlace > 1)
        return "a PNG's header is not valid";
      // Limiting the pixel count before any byte count is worked out keeps the later products
      // within 64 bits. Width and height are at most 2^31 here, so this product itself is at most
      // 2^62.
      if (width * height > kMaxPictureRawBytes) return "a PNG is larger than the app accepts";
      expected = interlace ? png_interlaced_bytes(width, height, bits)
                           : png_raw_bytes(width, height, bits);
      // The pixel limit alone is not enough, as a pixel can take up to 8 bytes. A 16-bit RGBA
      // picture of 4000 by 4000 needs 4000 * 32001 = 128,004,000 bytes and fits under 134,217,728.
      if (expected > kMaxPictureRawBytes) return "a PNG is larger than the app accepts";
      seen_header = true;
    } else if (type == "IHDR") {
      return "a PNG has a second header";
    } else if (type == "PLTE") {
      seen_palette = true;
    } else if (type == "IDAT") {
      if (data_done) return "a PNG's image data is split by other chunks";
      data.append(body);
    } else if (type == "IEND") {
      seen_end = true;
    } else if ((type[0] & 0x20) == 0) {
      return "a PNG holds a critical chunk the format does not know";
    }
    // Any other chunk after image data closes the run, so a later IDAT is refused above.
    if (!data.empty() && type != "IDAT") data_done = true;
    at += 12 + length;
  }
  if (color == 3 && !seen_palette) return "a palette PNG has no palette";
  if (data.empty()) return "a PNG has no image data";
  return inflate_counted(data, expected);
}

// ---- JPEG ----

Fault jpeg_fault(std::string_view b) {
  std::size_t at = 2;
  bool seen_frame = false;
  for (;;) {
    if (at >= b.size() || static_cast<unsigned char>(b[at]) != 0xFF)
      return "a JPEG's markers are not in order";
    while (at < b.size() && static_cast<unsigned char>(b[at]) == 0xFF) ++at;  // fill bytes
    if (at >= b.size()) return "a JPEG ends inside a marker";
    const unsigned marker = static_cast<unsigned char>(b[at++]);
    if (marker == 0xD8 || marker == 0xD9 || marker == 0x00)
      return "a JPEG's markers are not in order";
    // Restart markers and 0x01 stand alone with no length field, so the next marker follows
    // directly.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (b.size() - at < 2) return "a JPEG segment is cut short";
    const std::uint16_t length = be16(b, at);
    // The length counts its own two bytes, so anything below 2 would make the body size wrap.
    if (length < 2 || length > b.size() - at) return "a JPEG segment runs past the end of the file";
    const std::string_view body = b.substr(at + 2, length - 2u);
    // 0xC4, 0xC8 and 0xCC fall inside the frame range but are not frame headers: the first and
    // last define Huffman tables and arithmetic coding, and 0xC8 is reserved.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (body.size() < 6) return "a JPEG's frame header is cut short";
      const unsigned components = static_cast<unsigned char>(body[5]);
      // The width is at offset 3, and each component adds 3 bytes after the first 6, so three
      // components need a body of exactly 15. The height at offset 1 is not tested; JPEG allows
      // zero there, with the line count given after the first scan.
      if (be16(body, 3) == 0 || components == 0 || components > 4 ||
          body.size() != 6u + 3u * components)
        return "a JPEG's frame header is not valid";
      seen_frame = true;
    }
    at += length;
    if (marker == 0xDA) {
      if (!seen_frame) return "a JPEG's scan comes before its frame";
      // The entropy-coded data, then the end of the picture.
      if (b.find("\xFF\xD9", at) == std::string_view::npos) return "a JPEG has no end";
      return std::nullopt;
    }
  }
}

// ---- WebP ----

Fault webp_fault(std::string_view b) {
  // The RIFF size counts from offset 8, hence the + 8 against the file size. Its minimum of 12 is
  // the WEBP tag plus one chunk header, and the body after the tag is riff - 4 bytes long.
  const std::uint64_t riff = le32(b, 4);
  if (riff < 4 + 8 || riff + 8 > b.size()) return "a WebP's size does not match the file";
  const std::string_view body = b.substr(12, static_cast<std::size_t>(riff - 4));
  bool image = false;
  std::size_t at = 0;
  while (at < body.size()) {
    if (body.size() - at < 8) return "a WebP chunk is cut short";
    const std::string_view type = body.substr(at, 4);
    const std::uint64_t length = le32(body, at + 4);
    if (length > body.size() - at - 8) return "a WebP chunk runs past the end of the file";
    const std::string_view data = body.substr(at + 8, static_cast<std::size_t>(length));
    // VP8X is accepted as the first chunk but does not count as an image, so a VP8, VP8L or ANMF
    // chunk must still follow it.
    if (at == 0 && type != "VP8 " && type != "VP8L" && type != "VP8X")
      return "a WebP does not begin with an image chunk";
    if (type == "VP8 ") {
      if (data.size() < 10 || data.substr(3, 3) != "\x9d\x01\x2a")
        return "a WebP's lossy image is not valid";
      image = true;
    } else if (type == "VP8L") {
      if (data.size() < 5 || static_cast<unsigned char>(data[0]) != 0x2f)
        return "a WebP's lossless image is not valid";
      image = true;
    } else if (type == "ANMF") {
      image = true;
    }
    // Chunks are padded to an even length: a length of 5 advances by 8 + 5 + 1 = 14. If the last
    // pad byte is absent, the offset lands one past the body and the loop simply ends.
    at += 8 + static_cast<std::size_t>(length) + (length & 1);
  }
  if (!image) return "a WebP holds no image";
  return std::nullopt;
}

// ---- AVIF ----

Fault avif_fault(std::string_view b) {
  // Walks the top-level boxes only; meta and mdat must both appear, in either order, and their
  // contents are not opened.
  std::size_t at = 0;
  bool meta = false, media = false;
  while (at < b.size()) {
    if (b.size() - at < 8) return "an AVIF box is cut short";
    std::uint64_t size = be32(b, at);
    const std::string_view type = b.substr(at + 4, 4);
    std::size_t header = 8;
    // A size of 1 means the real size is in the next 8 bytes, making the header 16 bytes long; a
    // size of 0 means the box reaches the end of the file.
    if (size == 1) {
      if (b.size() - at < 16) return "an AVIF box is cut short";
      size = static_cast<std::uint64_t>(be32(b, at + 8)) << 32 | be32(b, at + 12);
      header = 16;
    } else if (size == 0) {
      size = b.size() - at;
    }
    // The size includes the header, so the lower bound keeps the body length from wrapping and
    // makes each turn move forward.
    if (size < header || size > b.size() - at) return "an AVIF box runs past the end of the file";
    const std::string_view body = b.substr(at + header, static_cast<std::size_t>(size) - header);
    if (at == 0) {
      if (type != "ftyp" || body.size() < 8 || body.size() % 4 != 0)
        return "an AVIF does not begin with its file type";
      bool brand = false;
      // The main brand is at offset 0 and the compatible ones start at 8, so a file with another
      // main brand passes if it lists avif or avis later.
      for (std::size_t i = 0; i < body.size(); i += 4) {
        if (i == 4) continue;  // the minor version
        const std::string_view name = body.substr(i, 4);
        if (name == "avif" || name == "avis") brand = true;
      }
      if (!brand) return "the file is not an AVIF picture";
    }
    if (type == "meta") meta = true;
    if (type == "mdat") media = true;
    at += static_cast<std::size_t>(size);
  }
  if (!meta || !media) return "an AVIF holds no picture";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> picture_fault(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return png_fault(bytes);
  if (bytes.starts_with("\xFF\xD8\xFF")) return jpeg_fault(bytes);
  // The size tests come before substr, which throws when its start is past the end, and they also
  // cover the fixed offsets that the WebP checker reads first.
  if (bytes.size() >= 16 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
    return webp_fault(bytes);
  if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp") return avif_fault(bytes);
  return "the file is not a PNG, JPEG, WebP or AVIF picture";
}

}  // namespace ondri::profile_pictures
