// The zip reader under every package and backup: the central directory
// checked against the limits, then each entry read the ways the engines read
// them (whole, streamed, and the parallel reads over a checked layout). A
// damaged archive gives an error, never a crash or a read past its bytes.
#include <string>

#include "fuzz.hpp"
#include "support/zip/zip.hpp"

namespace zip = ondri::zip;

namespace {

constexpr std::uint64_t kMaxRead = 1 << 20;

zip::ReaderLimits limits(bool layout) {
  zip::ReaderLimits l;
  l.max_entries = 4096;
  l.max_entry_size = kMaxRead;
  l.max_total_size = 16 * kMaxRead;
  l.check_layout = layout;
  return l;
}

void read_plain(const std::filesystem::path& file) {
  auto reader = zip::Reader::open(file, limits(false));
  if (!reader) return;
  std::string out;
  for (std::uint64_t i = 0; i < reader->size(); ++i) {
    auto info = reader->entry(i);
    if (!info) continue;
    (void)zip::entry_text_name(*info);
    (void)reader->find(info->name);
    if (reader->read_into(i, out, kMaxRead)) {
      ondri::fuzz::require(out.size() == info->size, "a read entry has its declared size");
    }
    std::string raw;
    if (auto stored = reader->read_stored(i, raw, kMaxRead)) {
      std::string decoded;
      (void)zip::decode_entry(*stored, raw, decoded);
    }
    std::uint64_t streamed = 0;
    (void)reader->read_to(i, [&](std::string_view piece) -> zip::Result<void> {
      streamed += piece.size();
      return {};
    });
  }
}

void read_shared(const std::filesystem::path& file) {
  auto reader = zip::Reader::open(file, limits(true));
  if (!reader) return;
  std::string out;
  for (std::uint64_t i = 0; i < reader->size(); ++i) {
    auto info = reader->entry_shared(i);
    if (!info) continue;
    if (reader->read_shared(i, out, kMaxRead)) {
      ondri::fuzz::require(out.size() == info->size, "a shared read has the declared size");
    }
    if (info->size <= kMaxRead && info->compressed_size <= kMaxRead) {
      std::string whole(static_cast<std::size_t>(info->size), '\0');
      std::string stored(static_cast<std::size_t>(info->compressed_size), '\0');
      (void)reader->read_shared_into(i, whole, stored);
    }
    (void)reader->stream_shared(
        i, [](std::string_view) -> zip::Result<void> { return {}; }, 4096);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = ondri::fuzz::scratch_dir() / "input.zip";
  ondri::fuzz::write_file(file, ondri::fuzz::text(data, size));
  read_plain(file);
  read_shared(file);
  return 0;
}
