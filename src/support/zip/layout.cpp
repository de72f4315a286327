// Our own walk of the central directory and every local header: where each
// entry's data starts, the raw name bytes (NUL included, which libzip's C
// strings would cut), the flags and the host. It proves that no two entries
// share bytes (the non-recursive zip bomb points many records at one data
// stream) and that every entry lies before the central directory.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "support/text/text.hpp"
#include "support/zip/detail.hpp"

namespace ondri::zip::detail {

namespace {

constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kLocator64Sig = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;

std::uint16_t le16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    static_cast<unsigned char>(p[1]) << 8);
}
std::uint32_t le32(const char* p) {
  return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}
std::uint64_t le64(const char* p) {
  return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

Result<void> pread_exact(int fd, char* out, std::size_t n, std::uint64_t at) {
  std::size_t have = 0;
  while (have < n) {
    const ssize_t r = ::pread(fd, out + have, n - have, static_cast<off_t>(at + have));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error{Error::Kind::io, std::strerror(errno),
                                   std::error_code(errno, std::generic_category())});
    }
    if (r == 0) return std::unexpected(format_error("unexpected end of the archive file"));
    have += static_cast<std::size_t>(r);
  }
  return {};
}

}  // namespace

Result<void> read_at(int fd, char* out, std::size_t n, std::uint64_t at) {
  return pread_exact(fd, out, n, at);
}

std::optional<std::string> explain_inconsistency(int fd, std::uint64_t file_size) {
  if (file_size < kEndSize) return std::nullopt;
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndSize + 0xFFFF));
  std::string tail(tail_size, '\0');
  if (!pread_exact(fd, tail.data(), tail_size, file_size - tail_size)) return std::nullopt;
  std::optional<std::size_t> end_at;
  for (std::size_t i = tail_size - kEndSize + 1; i-- > 0;) {
    if (le32(tail.data() + i) == kEndSig) {
      end_at = i;
      break;
    }
  }
  if (!end_at) return std::nullopt;
  const char* end = tail.data() + *end_at;
  const std::uint64_t end_offset = file_size - tail_size + *end_at;
  const std::uint64_t disk_count = le16(end + 8);
  const std::uint64_t count16 = le16(end + 10);
  std::uint64_t cd_size = le32(end + 12);
  std::uint64_t cd_offset = le32(end + 16);
  if (disk_count != count16)
    return fmt::format("the end record counts {} entries on its disk but {} in all", disk_count,
                       count16);
  std::optional<std::uint64_t> count64;
  if (end_offset >= 20) {
    char loc[20];
    if (pread_exact(fd, loc, sizeof loc, end_offset - 20) && le32(loc) == kLocator64Sig) {
      char end64[56];
      const std::uint64_t at = le64(loc + 8);
      if (at + sizeof end64 > end_offset - 20 || !pread_exact(fd, end64, sizeof end64, at) ||
          le32(end64) != kEnd64Sig)
        return std::string("the ZIP64 end record is missing or damaged");
      if (le64(end64 + 24) != le64(end64 + 32))
        return fmt::format("the ZIP64 end record counts {} entries on its disk but {} in all",
                           le64(end64 + 24), le64(end64 + 32));
      count64 = le64(end64 + 32);
      if (count16 != 0xFFFF && count16 != *count64)
        return fmt::format("the ZIP64 end record counts {} entries but the end record {}", *count64,
                           count16);
      cd_size = le64(end64 + 40);
      cd_offset = le64(end64 + 48);
    }
  }
  if (cd_offset > file_size || cd_size > file_size - cd_offset)
    return std::string("the central directory lies outside the archive");

  // The records really there, and what each says of itself.
  std::string cd(static_cast<std::size_t>(std::min<std::uint64_t>(cd_size, 64ULL << 20)), '\0');
  if (!pread_exact(fd, cd.data(), cd.size(), cd_offset)) return std::nullopt;
  std::uint64_t records = 0;
  for (std::size_t pos = 0; pos + kCentralSize <= cd.size() && le32(cd.data() + pos) == kCentralSig;
       ++records) {
    const char* c = cd.data() + pos;
    const std::uint16_t flags = le16(c + 8);
    const std::uint16_t method = le16(c + 10);
    const std::size_t name_len = le16(c + 28);
    const std::size_t extra_len = le16(c + 30);
    const std::size_t comment_len = le16(c + 32);
    if (pos + kCentralSize + name_len + extra_len + comment_len > cd.size()) break;
    const std::string_view name(c + kCentralSize, name_len);
    const std::string shown = text::lossy_utf8(name);
    if ((flags & 0x0800) != 0 && !text::is_valid_utf8(name))
      return fmt::format("entry {} is flagged as having a UTF-8 name, but the name is not UTF-8",
                         shown);
    const char* extra = c + kCentralSize + name_len;
    // Which fields the ZIP64 extra field must hold: those saturated here.
    std::size_t needed = 0;
    for (const std::size_t off : {24, 20, 42}) needed += le32(c + off) == kMax32 ? 8 : 0;
    if (le16(c + 34) == 0xFFFF) needed += 4;
    std::optional<std::size_t> zip64_len;
    bool aes = false;
    for (std::size_t x = 0; x < extra_len;) {
      if (x + 4 > extra_len || x + 4 + le16(extra + x + 2) > extra_len)
        return fmt::format("entry {} has damaged extra fields", shown);
      const std::uint16_t id = le16(extra + x);
      const std::size_t len = le16(extra + x + 2);
      if (id == 0x0001) zip64_len = len;
      if (id == 0x9901 && len >= 7) aes = true;
      x += 4 + len;
    }
    if (needed > 0 && (!zip64_len || *zip64_len < needed))
      return fmt::format("entry {} lacks the ZIP64 extra field its sizes need", shown);
    if (zip64_len && *zip64_len > 0 && *zip64_len < needed)
      return fmt::format("entry {} has a damaged ZIP64 extra field", shown);
    if (method == 99 && !aes)
      return fmt::format(
          "entry {} uses compression method 99 (WinZip AES) without its AES extra field", shown);
    pos += kCentralSize + name_len + extra_len + comment_len;
  }
  const std::uint64_t declared = count64.value_or(count16);
  if (records != declared && cd_size <= cd.size())
    return fmt::format("the {} counts {} entries, but the central directory holds {}",
                       count64 ? "ZIP64 end record" : "end record", declared, records);
  return std::nullopt;
}

Result<Layout> read_layout(int fd, std::uint64_t file_size) {
  if (file_size < kEndSize) return std::unexpected(format_error("Not a zip archive"));
  // The end record: the last signature whose comment reaches exactly to the end.
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndSize + 0xFFFF));
  std::string tail(tail_size, '\0');
  if (auto r = pread_exact(fd, tail.data(), tail_size, file_size - tail_size); !r)
    return std::unexpected(r.error());
  std::optional<std::size_t> end_at;
  for (std::size_t i = tail_size - kEndSize + 1; i-- > 0;) {
    if (le32(tail.data() + i) == kEndSig &&
        i + kEndSize + le16(tail.data() + i + 20) == tail_size) {
      end_at = i;
      break;
    }
  }
  if (!end_at) return std::unexpected(format_error("Not a zip archive"));
  const char* end = tail.data() + *end_at;
  const std::uint64_t end_offset = file_size - tail_size + *end_at;
  std::uint64_t count = le16(end + 10);
  std::uint64_t cd_size = le32(end + 12);
  std::uint64_t cd_offset = le32(end + 16);
  std::uint64_t cd_end_expected = end_offset;
  if (le16(end + 4) != 0 || le16(end + 6) != 0)
    return std::unexpected(format_error("multi-disk archives are not supported"));

  if (end_offset >= 20) {
    char loc[20];
    if (auto r = pread_exact(fd, loc, sizeof loc, end_offset - 20); !r)
      return std::unexpected(r.error());
    if (le32(loc) == kLocator64Sig) {
      const std::uint64_t end64_offset = le64(loc + 8);
      char end64[56];
      if (end64_offset + sizeof end64 > end_offset - 20)
        return std::unexpected(format_error("ZIP64 end record lies outside the archive"));
      if (auto r = pread_exact(fd, end64, sizeof end64, end64_offset); !r)
        return std::unexpected(r.error());
      if (le32(end64) != kEnd64Sig)
        return std::unexpected(format_error("ZIP64 end record is damaged"));
      count = le64(end64 + 32);
      cd_size = le64(end64 + 40);
      cd_offset = le64(end64 + 48);
      cd_end_expected = end64_offset;
    }
  }
  if (cd_offset > cd_end_expected || cd_size != cd_end_expected - cd_offset)
    return std::unexpected(format_error("central directory lies outside its place"));
  if (count > cd_size / kCentralSize)
    return std::unexpected(format_error("central directory is shorter than its entry count"));

  Layout layout;
  layout.cd_offset = cd_offset;
  layout.entries.reserve(static_cast<std::size_t>(count));
  // The central directory is read in pieces, so a large one is never held twice.
  constexpr std::size_t kPiece = 1 << 20;
  std::string buf;
  std::uint64_t buf_at = cd_offset;  // file offset of buf[0]
  std::size_t pos = 0;
  auto need = [&](std::size_t n) -> Result<const char*> {
    if (pos + n > buf.size()) {
      const std::uint64_t at = buf_at + pos;
      if (at + n > cd_offset + cd_size)
        return std::unexpected(format_error("central directory record is cut short"));
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max<std::size_t>(n, kPiece), cd_offset + cd_size - at));
      buf.resize(want);
      if (auto r = pread_exact(fd, buf.data(), want, at); !r) return std::unexpected(r.error());
      buf_at = at;
      pos = 0;
    }
    const char* p = buf.data() + pos;
    pos += n;
    return p;
  };
  for (std::uint64_t i = 0; i < count; ++i) {
    auto fixed = need(kCentralSize);
    if (!fixed) return std::unexpected(fixed.error());
    const char* c = *fixed;
    if (le32(c) != kCentralSig)
      return std::unexpected(format_error("central directory record is damaged"));
    LayoutEntry e;
    e.made_by = le16(c + 4);
    e.flags = le16(c + 8);
    e.method = le16(c + 10);
    e.crc = le32(c + 16);
    e.compressed_size = le32(c + 20);
    e.size = le32(c + 24);
    const std::size_t name_len = le16(c + 28);
    const std::size_t extra_len = le16(c + 30);
    const std::size_t comment_len = le16(c + 32);
    const std::uint16_t disk = le16(c + 34);
    e.external = le32(c + 38);
    e.local_offset = le32(c + 42);
    auto name = need(name_len);
    if (!name) return std::unexpected(name.error());
    e.name.assign(*name, name_len);
    auto extra = need(extra_len);
    if (!extra) return std::unexpected(extra.error());
    for (std::size_t x = 0; x + 4 <= extra_len;) {
      const std::uint16_t id = le16(*extra + x);
      const std::size_t len = le16(*extra + x + 2);
      if (x + 4 + len > extra_len) break;
      if (id == 0x0001) {
        const char* f = *extra + x + 4;
        std::size_t left = len;
        auto take = [&](std::uint64_t& field) {
          if (field != kMax32) return;
          if (left >= 8) {
            field = le64(f);
            f += 8;
            left -= 8;
          }
        };
        take(e.size);
        take(e.compressed_size);
        take(e.local_offset);
      }
      x += 4 + len;
    }
    if (auto comment = need(comment_len); !comment) return std::unexpected(comment.error());
    if (disk != 0 && disk != 0xFFFF)
      return std::unexpected(format_error("multi-disk archives are not supported"));
    layout.entries.push_back(std::move(e));
  }

  // Local headers: where each entry's data starts, and which bytes it spans.
  struct Span {
    std::uint64_t start, end;
    std::size_t index;
  };
  std::vector<Span> spans;
  spans.reserve(layout.entries.size());
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    auto& e = layout.entries[i];
    if (e.local_offset > cd_offset || cd_offset - e.local_offset < kLocalSize) {
      e.problem = "local header lies outside the archive data";
      continue;
    }
    char local[kLocalSize];
    if (auto r = pread_exact(fd, local, kLocalSize, e.local_offset); !r)
      return std::unexpected(r.error());
    if (le32(local) != kLocalSig) {
      e.problem = "local header is damaged";
      spans.push_back({e.local_offset, e.local_offset + kLocalSize, i});
      continue;
    }
    e.data_offset = e.local_offset + kLocalSize + le16(local + 26) + le16(local + 28);
    if (e.data_offset > cd_offset || cd_offset - e.data_offset < e.compressed_size) {
      e.problem = "entry data lies outside the archive data";
      spans.push_back({e.local_offset, std::min(e.data_offset, cd_offset), i});
      continue;
    }
    spans.push_back({e.local_offset, e.data_offset + e.compressed_size, i});
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::size_t reach = 0;  // the span reaching furthest so far
  for (std::size_t k = 1; k < spans.size(); ++k) {
    if (spans[k].start < spans[reach].end) {
      const std::size_t a = std::min(spans[reach].index, spans[k].index);
      const std::size_t b = std::max(spans[reach].index, spans[k].index);
      return std::unexpected(format_error("entries " + layout.entries[a].name + " and " +
                                          layout.entries[b].name + " overlap in the archive"));
    }
    if (spans[k].end > spans[reach].end) reach = k;
  }
  return layout;
}

}  // namespace ondri::zip::detail
