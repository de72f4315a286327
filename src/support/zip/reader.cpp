#include <zip.h>

#include <algorithm>
#include <unordered_map>

#include "support/zip/detail.hpp"
#include "support/zip/zip.hpp"

namespace ondri::zip {

namespace {

constexpr std::uint64_t kRatioFloor = 1 << 20;
constexpr std::uint64_t kInMemoryInflate = 64 << 20;

std::string libzip_text(zip_error_t* err) {
  const char* s = zip_error_strerror(err);
  return s ? s : "unknown zip error";
}

std::string archive_text(zip_t* za) { return libzip_text(zip_get_error(za)); }

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

struct Reader::Impl {
  fs::Path path;
  ReaderLimits limits;
  zip_t* za = nullptr;
  std::uint64_t count = 0;
  std::string raw;  // compressed bytes of the entry being read
  ~Impl() {
    if (za) zip_discard(za);
  }

  Result<EntryInfo> stat(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, ZIP_FL_ENC_RAW, &st) != 0)
      return std::unexpected(detail::format_error(archive_text(za)));
    EntryInfo e;
    e.index = index;
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (!raw) return std::unexpected(detail::format_error(archive_text(za)));
    e.name = raw;
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    e.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    e.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
    e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    return e;
  }

  Result<void> check_entry(const EntryInfo& e) const {
    if (e.encrypted)
      return std::unexpected(detail::format_error("entry " + e.name + " is encrypted"));
    if (e.method != ZIP_CM_STORE && e.method != ZIP_CM_DEFLATE)
      return std::unexpected(
          detail::format_error("entry " + e.name + " uses an unsupported compression method"));
    if (e.size > limits.max_entry_size)
      return std::unexpected(detail::limit_error("entry " + e.name + " is larger than allowed"));
    if (e.method == ZIP_CM_STORE && e.size != e.compressed_size)
      return std::unexpected(detail::format_error("entry " + e.name + " has inconsistent sizes"));
    if (e.size > kRatioFloor &&
        e.size / std::max<std::uint64_t>(e.compressed_size, 1) > limits.max_ratio)
      return std::unexpected(
          detail::limit_error("entry " + e.name + " declares an impossible compression ratio"));
    return {};
  }
};

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

Result<Reader> Reader::open(const fs::Path& path, ReaderLimits limits) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->limits = limits;
  int code = 0;
  impl->za =
      zip_open(path.c_str(), ZIP_RDONLY | (limits.check_local_headers ? ZIP_CHECKCONS : 0), &code);
  if (!impl->za) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    const bool io = code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_NOENT;
    Error e{io ? Error::Kind::io : Error::Kind::format, libzip_text(&err), {}};
    if (io && zip_error_code_system(&err) != 0)
      e.code = std::error_code(zip_error_code_system(&err), std::generic_category());
    zip_error_fini(&err);
    return std::unexpected(std::move(e));
  }
  const zip_int64_t n = zip_get_num_entries(impl->za, 0);
  if (n < 0) return std::unexpected(detail::format_error(archive_text(impl->za)));
  impl->count = static_cast<std::uint64_t>(n);
  if (impl->count > limits.max_entries)
    return std::unexpected(detail::limit_error("archive holds more entries than allowed"));
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < impl->count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(impl->za, i, ZIP_FL_ENC_RAW, &st) != 0)
      return std::unexpected(detail::format_error(archive_text(impl->za)));
    const std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
  }
  if (total > limits.max_total_size)
    return std::unexpected(detail::limit_error("archive content is larger than allowed"));
  return Reader(std::move(impl));
}

std::uint64_t Reader::size() const { return impl_->count; }

Result<EntryInfo> Reader::entry(std::uint64_t index) const { return impl_->stat(index); }

std::optional<std::uint64_t> Reader::find(std::string_view name) const {
  for (std::uint64_t i = 0; i < impl_->count; ++i) {
    const char* raw = zip_get_name(impl_->za, i, ZIP_FL_ENC_RAW);
    if (raw && std::string_view(raw) == name) return i;
  }
  return std::nullopt;
}

Result<std::string> Reader::read(std::uint64_t index, std::uint64_t max_bytes) {
  std::string out;
  if (auto r = read_into(index, out, max_bytes); !r) return std::unexpected(r.error());
  return out;
}

Result<void> Reader::read_into(std::uint64_t index, std::string& out, std::uint64_t max_bytes) {
  auto e = impl_->stat(index);
  if (!e) return std::unexpected(e.error());
  if (auto c = impl_->check_entry(*e); !c) return std::unexpected(c.error());
  if (e->size > max_bytes)
    return std::unexpected(detail::limit_error("entry " + e->name + " is larger than allowed"));
  if (e->method == ZIP_CM_DEFLATE && e->size <= kInMemoryInflate) {
    // Whole-buffer inflate (libdeflate) of the raw data: several times faster
    // than streaming, and the declared size bounds the output exactly.
    std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(impl_->za, index, ZIP_FL_COMPRESSED));
    if (!f) return std::unexpected(detail::format_error(archive_text(impl_->za)));
    std::string& raw = impl_->raw;
    raw.resize(e->compressed_size);
    std::uint64_t have = 0;
    while (have < raw.size()) {
      const zip_int64_t n = zip_fread(f.get(), raw.data() + have, raw.size() - have);
      if (n < 0)
        return std::unexpected(detail::format_error(libzip_text(zip_file_get_error(f.get()))));
      if (n == 0) break;
      have += static_cast<std::uint64_t>(n);
    }
    if (have != raw.size())
      return std::unexpected(detail::format_error("entry " + e->name + " is truncated"));
    if (auto r = inflate_raw_into(raw, e->size, out); !r)
      return std::unexpected(detail::format_error("entry " + e->name + ": " + r.error().message));
    if (crc32(out) != e->crc)
      return std::unexpected(detail::format_error("entry " + e->name + " fails its CRC check"));
    return {};
  }
  out.clear();
  auto n = read_to(index, [&](std::string_view chunk) -> Result<void> {
    out.append(chunk);
    return {};
  });
  if (!n) return std::unexpected(n.error());
  return {};
}

Result<EntryInfo> Reader::read_stored(std::uint64_t index, std::string& raw,
                                      std::uint64_t max_bytes) {
  auto e = impl_->stat(index);
  if (!e) return std::unexpected(e.error());
  if (auto c = impl_->check_entry(*e); !c) return std::unexpected(c.error());
  if (e->size > max_bytes || e->compressed_size > max_bytes)
    return std::unexpected(detail::limit_error("entry " + e->name + " is larger than allowed"));
  std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(impl_->za, index, ZIP_FL_COMPRESSED));
  if (!f) return std::unexpected(detail::format_error(archive_text(impl_->za)));
  raw.resize(e->compressed_size);
  std::uint64_t have = 0;
  while (have < raw.size()) {
    const zip_int64_t n = zip_fread(f.get(), raw.data() + have, raw.size() - have);
    if (n < 0)
      return std::unexpected(detail::format_error(libzip_text(zip_file_get_error(f.get()))));
    if (n == 0) break;
    have += static_cast<std::uint64_t>(n);
  }
  if (have != raw.size())
    return std::unexpected(detail::format_error("entry " + e->name + " is truncated"));
  return e;
}

Result<void> decode_entry(const EntryInfo& e, std::string_view raw, std::string& out) {
  if (e.method == ZIP_CM_DEFLATE) {
    if (auto r = inflate_raw_into(raw, e.size, out); !r)
      return std::unexpected(detail::format_error("entry " + e.name + ": " + r.error().message));
  } else if (e.method == ZIP_CM_STORE) {
    if (raw.size() != e.size)
      return std::unexpected(detail::format_error("entry " + e.name + " has inconsistent sizes"));
    out.assign(raw);
  } else {
    return std::unexpected(
        detail::format_error("entry " + e.name + " uses an unsupported compression method"));
  }
  if (crc32(out) != e.crc)
    return std::unexpected(detail::format_error("entry " + e.name + " fails its CRC check"));
  return {};
}

Result<std::uint64_t> Reader::read_to(std::uint64_t index,
                                      const std::function<Result<void>(std::string_view)>& sink) {
  auto e = impl_->stat(index);
  if (!e) return std::unexpected(e.error());
  if (auto c = impl_->check_entry(*e); !c) return std::unexpected(c.error());
  std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(impl_->za, index, 0));
  if (!f) return std::unexpected(detail::format_error(archive_text(impl_->za)));
  std::vector<char> buf(1 << 16);
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
    if (n < 0)
      return std::unexpected(detail::format_error("entry " + e->name + ": " +
                                                  libzip_text(zip_file_get_error(f.get()))));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > e->size)
      return std::unexpected(
          detail::format_error("entry " + e->name + " holds more data than its declared size"));
    const std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
    crc = crc32(chunk, crc);
    if (auto r = sink(chunk); !r) return std::unexpected(r.error());
  }
  if (total != e->size)
    return std::unexpected(
        detail::format_error("entry " + e->name + " holds less data than its declared size"));
  if (crc != e->crc)
    return std::unexpected(detail::format_error("entry " + e->name + " fails its CRC check"));
  return total;
}

}  // namespace ondri::zip
