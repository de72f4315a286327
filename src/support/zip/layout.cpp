// Our own walk of an archive's structure: the end records, the central
// directory (raw name bytes, NUL included), and the local headers, checked
// against the central records or walked to prove that no two entries share
// bytes (the non-recursive zip bomb points many records at one data stream)
// and that every entry lies before the central directory. What does not add
// up is refused with what it was.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "support/text/text.hpp"
#include "support/zip/detail.hpp"

namespace ondri::zip::detail {

namespace {

// What one read of a local header takes beyond its name, for the extra
// fields (our writer's ZIP64 field is 20 bytes, Info-ZIP's time and owner
// fields 28).
constexpr std::size_t kLocalExtraGuess = 64;

Error inconsistent(std::string why) { return format_error("Zip archive inconsistent: " + why); }

Error not_a_zip() { return format_error("Not a zip archive"); }

std::string shown(std::string_view name) { return text::lossy_utf8(name); }

// The end record, and what the ZIP64 end record says instead.
struct Ends {
  std::uint64_t count = 0;
  std::uint64_t cd_size = 0;
  std::uint64_t cd_offset = 0;
  std::uint64_t cd_end = 0;  // where the central directory must end: the first end record
  bool zip64 = false;
  bool exact = true;  // see Directory::exact_ends
};

struct EndRecord {
  std::string tail;  // the file's last bytes
  std::size_t at = 0;
  bool reaches_end = false;  // its comment ends with the file
};

// The end record: the last signature whose comment reaches to the end of
// the file, or (unless `strict`) the last whose comment fits before it.
Result<EndRecord> find_end_record(int fd, std::uint64_t file_size, bool strict) {
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndSize + 0xFFFF));
  std::string tail(tail_size, '\0');
  if (auto r = read_at(fd, tail.data(), tail_size, file_size - tail_size); !r)
    return std::unexpected(r.error());
  std::optional<std::size_t> fitting;
  for (std::size_t i = tail_size - kEndSize + 1; i-- > 0;) {
    if (le32(tail.data() + i) != kEndSig) continue;
    const std::size_t reach = i + kEndSize + le16(tail.data() + i + 20);
    if (reach == tail_size) return EndRecord{std::move(tail), i, true};
    if (reach < tail_size && !fitting) fitting = i;
  }
  if (!fitting || strict) return std::unexpected(not_a_zip());
  return EndRecord{std::move(tail), *fitting, false};
}

// The ZIP64 end record the locator before the end record points at.
Result<void> read_end64(int fd, std::uint64_t locator_at, bool strict, Ends& ends) {
  char loc[kLocator64Size];
  if (auto r = read_at(fd, loc, sizeof loc, locator_at); !r) return r;
  const std::uint64_t at = le64(loc + 8);
  char end64[kEnd64Size];
  if (le32(loc + 4) != 0 || at > locator_at || locator_at - at < kEnd64Size ||
      !read_at(fd, end64, sizeof end64, at) || le32(end64) != kEnd64Sig)
    return std::unexpected(inconsistent("the ZIP64 end record is missing or damaged"));
  if (at + 12 + le64(end64 + 4) != locator_at) {
    if (strict) return std::unexpected(inconsistent("the ZIP64 end record is missing or damaged"));
    ends.exact = false;
  }
  if (le32(end64 + 16) != 0 || le32(end64 + 20) != 0)
    return std::unexpected(format_error("multi-disk archives are not supported"));
  const std::uint64_t on_disk = le64(end64 + 24);
  const std::uint64_t count = le64(end64 + 32);
  if (on_disk != count)
    return std::unexpected(inconsistent(fmt::format(
        "the ZIP64 end record counts {} entries on its disk but {} in all", on_disk, count)));
  if (ends.count != kMax16 && ends.count != count)
    return std::unexpected(inconsistent(fmt::format(
        "the ZIP64 end record counts {} entries but the end record {}", count, ends.count)));
  ends.count = count;
  ends.cd_size = le64(end64 + 40);
  ends.cd_offset = le64(end64 + 48);
  ends.cd_end = at;
  ends.zip64 = true;
  return {};
}

Result<Ends> read_ends(int fd, std::uint64_t file_size, bool strict) {
  auto found = find_end_record(fd, file_size, strict);
  if (!found) return std::unexpected(found.error());
  const char* end = found->tail.data() + found->at;
  const std::uint64_t end_at = file_size - found->tail.size() + found->at;
  if (le16(end + 4) != 0 || le16(end + 6) != 0)
    return std::unexpected(format_error("multi-disk archives are not supported"));
  Ends ends;
  ends.exact = found->reaches_end;
  const std::uint64_t on_disk = le16(end + 8);
  ends.count = le16(end + 10);
  if (on_disk != ends.count)
    return std::unexpected(inconsistent(fmt::format(
        "the end record counts {} entries on its disk but {} in all", on_disk, ends.count)));
  ends.cd_size = le32(end + 12);
  ends.cd_offset = le32(end + 16);
  ends.cd_end = end_at;
  if (end_at >= kLocator64Size) {
    char sig[4];
    if (auto r = read_at(fd, sig, 4, end_at - kLocator64Size); !r)
      return std::unexpected(r.error());
    if (le32(sig) == kLocator64Sig) {
      if (auto r = read_end64(fd, end_at - kLocator64Size, strict, ends); !r)
        return std::unexpected(r.error());
    }
  }
  if (ends.cd_offset > ends.cd_end || ends.cd_size > ends.cd_end - ends.cd_offset)
    return std::unexpected(inconsistent("the central directory lies outside the archive"));
  if (ends.cd_offset + ends.cd_size != ends.cd_end) {
    if (strict)
      return std::unexpected(
          inconsistent("the central directory does not end where the end records begin"));
    ends.exact = false;
  }
  return ends;
}

// The central directory, read in pieces so that a large one is never held twice.
class Records {
 public:
  Records(int fd, const Ends& ends) : fd_(fd), start_(ends.cd_offset), size_(ends.cd_size) {}
  bool at_end() const { return read_ + pos_ == size_; }
  std::uint64_t left() const { return size_ - read_ - pos_; }
  // The next `n` bytes; nothing when the directory ends first.
  Result<const char*> take(std::size_t n) {
    if (pos_ + n > buf_.size()) {
      read_ += pos_;
      pos_ = 0;
      if (n > size_ - read_) return nullptr;
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max<std::size_t>(n, kPiece), size_ - read_));
      buf_.resize(want);
      if (auto r = read_at(fd_, buf_.data(), want, start_ + read_); !r)
        return std::unexpected(r.error());
    }
    const char* p = buf_.data() + pos_;
    pos_ += n;
    return p;
  }

 private:
  static constexpr std::size_t kPiece = 1 << 20;
  int fd_;
  std::uint64_t start_, size_;
  std::string buf_;
  std::uint64_t read_ = 0;  // directory bytes before buf_[0]
  std::size_t pos_ = 0;
};

// The fields of a central record's extra data that the reader needs.
struct Extras {
  std::optional<std::string_view> zip64;
  bool aes = false;
};

Result<Extras> find_extras(std::string_view extra, const CentralEntry& e) {
  Extras found;
  for (std::size_t x = 0; x < extra.size();) {
    if (x + 4 > extra.size() || x + 4 + le16(extra.data() + x + 2) > extra.size())
      return std::unexpected(
          inconsistent(fmt::format("entry {} has damaged extra fields", shown(e.name))));
    const std::uint16_t id = le16(extra.data() + x);
    const std::size_t len = le16(extra.data() + x + 2);
    if (id == kZip64ExtraId && !found.zip64) found.zip64 = extra.substr(x + 4, len);
    if (id == kAesExtraId && len >= 7) found.aes = true;
    x += 4 + len;
  }
  return found;
}

// The ZIP64 values in place of the saturated fields (size, compressed size,
// offset, in that order, then the disk), and the checks of the extra fields.
Result<void> read_extra(std::string_view extra, std::uint16_t disk, CentralEntry& e) {
  std::size_t needed = 0;
  for (const std::uint64_t v : {e.size, e.compressed_size, e.local_offset})
    needed += v == kMax32 ? 8 : 0;
  if (disk == kMax16) needed += 4;
  auto found = find_extras(extra, e);
  if (!found) return std::unexpected(found.error());
  if (needed > 0 && (!found->zip64 || found->zip64->size() < needed))
    return std::unexpected(inconsistent(
        fmt::format("entry {} lacks the ZIP64 extra field its sizes need", shown(e.name))));
  if (e.method == kAesMethod && !found->aes)
    return std::unexpected(inconsistent(
        fmt::format("entry {} uses compression method 99 (WinZip AES) without its AES extra field",
                    shown(e.name))));
  std::size_t at = 0;
  for (std::uint64_t* v : {&e.size, &e.compressed_size, &e.local_offset}) {
    if (*v != kMax32) continue;
    *v = le64(found->zip64->data() + at);
    at += 8;
  }
  return {};
}

Result<CentralEntry> read_record(Records& records, std::uint64_t index) {
  auto fixed = records.take(kCentralSize);
  if (!fixed) return std::unexpected(fixed.error());
  const char* c = *fixed;
  if (!c || le32(c) != kCentralSig)
    return std::unexpected(
        inconsistent(fmt::format("central directory record {} is damaged", index)));
  CentralEntry e;
  e.made_by = le16(c + 4);
  e.version_needed = le16(c + 6);
  e.flags = le16(c + 8);
  e.method = le16(c + 10);
  e.dos_time = le32(c + 12);
  e.crc = le32(c + 16);
  e.compressed_size = le32(c + 20);
  e.size = le32(c + 24);
  const std::size_t name_len = le16(c + 28);
  const std::size_t extra_len = le16(c + 30);
  const std::size_t comment_len = le16(c + 32);
  const std::uint16_t disk = le16(c + 34);
  e.external = le32(c + 38);
  e.local_offset = le32(c + 42);
  auto rest = records.take(name_len + extra_len + comment_len);
  if (!rest) return std::unexpected(rest.error());
  if (!*rest)
    return std::unexpected(
        inconsistent(fmt::format("central directory record {} is cut short", index)));
  e.name.assign(*rest, name_len);
  if (disk != 0 && disk != kMax16)
    return std::unexpected(format_error("multi-disk archives are not supported"));
  if ((e.flags & kUtf8Flag) != 0 && !text::is_valid_utf8(e.name))
    return std::unexpected(inconsistent(fmt::format(
        "entry {} is flagged as having a UTF-8 name, but the name is not UTF-8", shown(e.name))));
  if (auto r = read_extra(std::string_view(*rest + name_len, extra_len), disk, e); !r)
    return std::unexpected(r.error());
  return e;
}

// Records beyond those the end record counts: Info-ZIP, without ZIP64, keeps
// only the count's low 16 bits. Any other difference is a false count.
Result<void> read_uncounted(Records& records, const Ends& ends, Directory& dir) {
  while (!records.at_end()) {
    auto e = read_record(records, dir.entries.size());
    if (!e) return std::unexpected(e.error());
    dir.entries.push_back(std::move(*e));
  }
  if (!ends.zip64 && dir.entries.size() % 0x10000 == ends.count) return {};
  return std::unexpected(inconsistent(
      fmt::format("the {} counts {} entries, but the central directory holds {}",
                  ends.zip64 ? "ZIP64 end record" : "end record", ends.count, dir.entries.size())));
}

Result<void> reject_duplicates(const Directory& dir) {
  std::unordered_set<std::string_view> names;
  names.reserve(dir.entries.size());
  for (const auto& e : dir.entries)
    if (!names.insert(e.name).second)
      return std::unexpected(
          inconsistent(fmt::format("the archive holds two entries named {}", shown(e.name))));
  return {};
}

// A local header as read: where the data starts and what it declares.
struct Local {
  std::uint16_t version_needed = 0, flags = 0, method = 0;
  std::uint32_t dos_time = 0, crc = 0;
  std::uint64_t compressed_size = 0, size = 0;
  std::string name;
  std::uint64_t data_offset = 0;
  bool extra_ok = true;  // its extra fields are well formed
};

// Checks a local header's extra fields and takes the ZIP64 sizes from them
// (both, when either 32-bit field says so).
void read_local_extra(std::string_view extra, Local& l) {
  const bool zip64 = l.size == kMax32 || l.compressed_size == kMax32;
  for (std::size_t x = 0; x < extra.size();) {
    const std::size_t len = x + 4 <= extra.size() ? le16(extra.data() + x + 2) : 0;
    if (x + 4 > extra.size() || x + 4 + len > extra.size()) {
      l.extra_ok = false;
      return;
    }
    if (zip64 && le16(extra.data() + x) == kZip64ExtraId && len >= 16) {
      if (l.size == kMax32) l.size = le64(extra.data() + x + 4);
      if (l.compressed_size == kMax32) l.compressed_size = le64(extra.data() + x + 12);
    }
    x += 4 + len;
  }
}

// Reads the local header of `e`; `with_name` keeps the name and the ZIP64
// sizes. One read takes the header with the name and extra fields the
// central record leads to expect.
Result<std::optional<Local>> read_local(Window& file, const CentralEntry& e,
                                        std::uint64_t cd_offset, bool with_name) {
  if (e.local_offset > cd_offset || cd_offset - e.local_offset < kLocalSize)
    return std::optional<Local>{};
  const std::size_t guess = kLocalSize + (with_name ? e.name.size() + kLocalExtraGuess : 0);
  std::string h(
      static_cast<std::size_t>(std::min<std::uint64_t>(guess, cd_offset - e.local_offset)), '\0');
  if (auto r = file.read(h.data(), h.size(), e.local_offset); !r) return std::unexpected(r.error());
  if (le32(h.data()) != kLocalSig) return std::optional<Local>{};
  Local l;
  l.version_needed = le16(h.data() + 4);
  l.flags = le16(h.data() + 6);
  l.method = le16(h.data() + 8);
  l.dos_time = le32(h.data() + 10);
  l.crc = le32(h.data() + 14);
  l.compressed_size = le32(h.data() + 18);
  l.size = le32(h.data() + 22);
  const std::size_t name_len = le16(h.data() + 26);
  const std::size_t extra_len = le16(h.data() + 28);
  l.data_offset = e.local_offset + kLocalSize + name_len + extra_len;
  if (!with_name || l.data_offset > cd_offset) return std::optional<Local>(std::move(l));
  if (const std::size_t whole = kLocalSize + name_len + extra_len; h.size() < whole) {
    const std::size_t had = h.size();
    h.resize(whole);
    if (auto r = file.read(h.data() + had, whole - had, e.local_offset + had); !r)
      return std::unexpected(r.error());
  }
  l.name = h.substr(kLocalSize, name_len);
  read_local_extra(std::string_view(h).substr(kLocalSize + name_len, extra_len), l);
  return std::optional<Local>(std::move(l));
}

// Whether the local header says what the central record says. Behind a data
// descriptor a local value may also be zero.
bool matches(const CentralEntry& c, const Local& l) {
  if (l.version_needed > c.version_needed || l.method != c.method || l.dos_time != c.dos_time ||
      l.name != c.name)
    return false;
  const bool descriptor = (l.flags & kDataDescriptorFlag) != 0;
  auto same = [&](std::uint64_t local, std::uint64_t central) {
    return local == central || (descriptor && local == 0);
  };
  return same(l.crc, c.crc) && same(l.compressed_size, c.compressed_size) && same(l.size, c.size);
}

}  // namespace

Result<void> read_at(int fd, char* out, std::size_t n, std::uint64_t at) {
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

Result<void> Window::read(char* out, std::size_t n, std::uint64_t at) {
  if (n == 0) return {};
  if (at >= start_ && at - start_ <= size_ && n <= size_ - (at - start_)) {
    std::memcpy(out, buf_.get() + (at - start_), n);
    return {};
  }
  if (n > kSmallRead || at >= limit_ || limit_ - at < n) return read_at(fd_, out, n, at);
  if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(piece_);
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max(piece_, n), limit_ - at));
  if (want > piece_) return read_at(fd_, out, n, at);
  size_ = 0;
  if (auto r = read_at(fd_, buf_.get(), want, at); !r) return r;
  start_ = at;
  size_ = want;
  std::memcpy(out, buf_.get(), n);
  return {};
}

Result<Directory> read_directory(int fd, std::uint64_t file_size, const DirectoryChecks& checks) {
  const bool strict = checks.exact_ends;
  const std::uint64_t max_entries = checks.max_entries;
  Directory dir;
  if (file_size < kEndSize) return std::unexpected(not_a_zip());
  auto ends = read_ends(fd, file_size, strict);
  if (!ends) return std::unexpected(ends.error());
  if (ends->count > max_entries)
    return std::unexpected(limit_error("archive holds more entries than allowed"));
  dir.cd_offset = ends->cd_offset;
  dir.exact_ends = ends->exact;
  // A record takes at least its fixed part: a count beyond that cannot be
  // true, and reserves no memory.
  dir.entries.reserve(
      static_cast<std::size_t>(std::min(ends->count, ends->cd_size / kCentralSize)));
  Records records(fd, *ends);
  for (std::uint64_t i = 0; i < ends->count; ++i) {
    if (records.at_end())
      return std::unexpected(inconsistent(fmt::format(
          "the {} counts {} entries, but the central directory holds {}",
          ends->zip64 ? "ZIP64 end record" : "end record", ends->count, dir.entries.size())));
    auto e = read_record(records, i);
    if (!e) return std::unexpected(e.error());
    dir.entries.push_back(std::move(*e));
  }
  if (!records.at_end()) {
    if (auto r = read_uncounted(records, *ends, dir); !r) return std::unexpected(r.error());
    if (dir.entries.size() > max_entries)
      return std::unexpected(limit_error("archive holds more entries than allowed"));
  }
  if (checks.unique_names) {
    if (auto r = reject_duplicates(dir); !r) return std::unexpected(r.error());
  }
  return dir;
}

Result<void> check_local_headers(int fd, Directory& dir) {
  Window file;
  file.reset(fd, dir.cd_offset);
  for (auto& e : dir.entries) {
    auto local = read_local(file, e, dir.cd_offset, true);
    if (!local) return std::unexpected(local.error());
    if (!*local)
      return std::unexpected(
          inconsistent(fmt::format("the local header of entry {} is damaged", shown(e.name))));
    if (!(*local)->extra_ok)
      return std::unexpected(inconsistent(
          fmt::format("the local header of entry {} has damaged extra fields", shown(e.name))));
    if ((*local)->data_offset > dir.cd_offset ||
        dir.cd_offset - (*local)->data_offset < e.compressed_size)
      return std::unexpected(
          inconsistent(fmt::format("entry {} lies outside the archive data", shown(e.name))));
    if (!matches(e, **local))
      return std::unexpected(inconsistent(fmt::format(
          "the local header of entry {} does not match its central record", shown(e.name))));
    e.data_offset = (*local)->data_offset;
  }
  return {};
}

Result<void> walk_local_headers(int fd, Directory& dir) {
  struct Span {
    std::uint64_t start, end;
    std::size_t index;
  };
  std::vector<Span> spans;
  spans.reserve(dir.entries.size());
  Window file;
  file.reset(fd, dir.cd_offset);
  for (std::size_t i = 0; i < dir.entries.size(); ++i) {
    auto& e = dir.entries[i];
    auto local = read_local(file, e, dir.cd_offset, false);
    if (!local) return std::unexpected(local.error());
    if (e.local_offset > dir.cd_offset || dir.cd_offset - e.local_offset < kLocalSize) {
      e.problem = "local header lies outside the archive data";
      continue;
    }
    if (!*local) {
      e.problem = "local header is damaged";
      spans.push_back({e.local_offset, e.local_offset + kLocalSize, i});
      continue;
    }
    const std::uint64_t data = (*local)->data_offset;
    if (data > dir.cd_offset || dir.cd_offset - data < e.compressed_size) {
      e.problem = "entry data lies outside the archive data";
      spans.push_back({e.local_offset, std::min(data, dir.cd_offset), i});
      continue;
    }
    e.data_offset = data;
    spans.push_back({e.local_offset, data + e.compressed_size, i});
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::size_t reach = 0;  // the span reaching furthest so far
  for (std::size_t k = 1; k < spans.size(); ++k) {
    if (spans[k].start < spans[reach].end) {
      const std::size_t a = std::min(spans[reach].index, spans[k].index);
      const std::size_t b = std::max(spans[reach].index, spans[k].index);
      return std::unexpected(format_error("entries " + dir.entries[a].name + " and " +
                                          dir.entries[b].name + " overlap in the archive"));
    }
    if (spans[k].end > spans[reach].end) reach = k;
  }
  return {};
}

Result<std::uint64_t> data_offset(int fd, const Directory& dir, const CentralEntry& e) {
  if (e.data_offset != 0) return e.data_offset;
  // One header: a window of its own size.
  Window file(kLocalSize);
  file.reset(fd, dir.cd_offset);
  auto local = read_local(file, e, dir.cd_offset, false);
  if (!local) return std::unexpected(local.error());
  if (!*local)
    return std::unexpected(format_error("entry " + e.name + ": local header is damaged"));
  const std::uint64_t data = (*local)->data_offset;
  if (data > dir.cd_offset || dir.cd_offset - data < e.compressed_size)
    return std::unexpected(
        format_error("entry " + e.name + ": entry data lies outside the archive data"));
  return data;
}

}  // namespace ondri::zip::detail
