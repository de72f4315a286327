// Writes zip archives byte by byte, for tests that need archives no writer
// library would produce: any name bytes, declared sizes and CRCs that lie,
// central records that share one local header, symbolic-link modes,
// encryption flags, other methods, ZIP64 end records. Tests only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondri::testing {

struct RawZipEntry {
  std::string name;     // stored as given, NUL bytes included
  std::string content;  // the uncompressed data
  // 8 deflates `content` (zlib, raw stream), 0 stores it; any other value
  // stores `content` as it is under that method number.
  std::uint16_t method = 8;
  // Replaces the compressed bytes actually written (garbage Deflate data).
  std::optional<std::string> stored;
  std::uint16_t flags = 0;                // bit 0: encrypted, bit 11: UTF-8 name
  std::uint16_t made_by = (3 << 8) | 20;  // Unix host
  std::uint32_t external = 0100644u << 16;
  // Declared values; by default the real ones.
  std::optional<std::uint32_t> crc;
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> compressed_size;
  // The central record points at the local header of this earlier entry
  // instead of a header of its own (no local header is written for it).
  std::optional<std::size_t> share_local_of;
  // Writes ZIP64 extra fields for the sizes and offset in the central record.
  bool zip64 = false;
  // Replaces the extra fields of the central record (any bytes).
  std::optional<std::string> central_extra;

  static RawZipEntry file(std::string name, std::string content) {
    RawZipEntry e;
    e.name = std::move(name);
    e.content = std::move(content);
    return e;
  }
  static RawZipEntry directory(std::string name) {
    RawZipEntry e;
    e.name = std::move(name);
    e.method = 0;
    e.external = 040755u << 16;
    return e;
  }
};

struct RawZipOptions {
  bool zip64_end = false;  // forced ZIP64 end records (always when over 65,535 entries)
  std::string comment;
  // Entry counts the end records declare, by default the real one: in the
  // end record (both of its counts) and in the ZIP64 end record.
  std::optional<std::uint16_t> declared_count;
  std::optional<std::uint64_t> declared_count64;
};

std::string build_raw_zip(const std::vector<RawZipEntry>& entries,
                          const RawZipOptions& options = {});
void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries,
                   const RawZipOptions& options = {});

// A raw Deflate stream of `data` (zlib level 6).
std::string raw_deflate(std::string_view data);

}  // namespace ondri::testing
