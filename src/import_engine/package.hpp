// The gate of every import and analysis: a package (a zip file ".ondri",
// outside input from anyone) held to fixed limits, its manifest read and
// checked, its settings tree mapped onto a chosen character, every entry path
// normalised, every file decompressed and CRC-checked once. Later steps
// reopen the package and read accepted entries by their archive position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "import_engine/errors.hpp"
#include "import_engine/records.hpp"
#include "support/fs/fs.hpp"

namespace ondri::zip {
class Reader;
}

namespace ondri::import_engine {

inline constexpr std::string_view kImportManifestName = "ondri-export-metadata.json";
inline constexpr std::uint64_t kMaxArchiveEntries = 100'000;
inline constexpr std::uint64_t kMaxManifestBytes = 1'048'576;
inline constexpr std::uint64_t kMaxEntryBytes = 2'147'483'648;
inline constexpr std::uint64_t kMaxPackageBytes = 21'474'836'480;
inline constexpr std::uint64_t kMaxCompressionRatio = 10'000;

// Validates the package at `package_path`; with a target character the
// package's settings tree is mapped onto that character, without one it is
// left out. Writes nothing, holds nothing open once it returns.
ImportResultOr<ValidatedPackage> validate_import_package(
    const std::string& package_path, const std::optional<CharacterTarget>& target_character);

// The normalised path of an entry below the game folder (plain components
// joined by '/'), or "Unsupported archive entry path: {}" / "Unsupported
// package path: {}".
ImportResultOr<std::string> classify_import_entry_path(std::string_view candidate,
                                                       bool is_directory);

// The manifest text read strictly (a byte-order mark, a key given twice, null
// or a wrong type, a number that does not fit fails); the reason on failure.
std::expected<ImportManifest, std::string> read_import_manifest(std::string_view text);
// The manifest's kind, version, roots and statistics against the entries.
ImportResultOr<void> validate_import_manifest(const ImportManifest& manifest,
                                              std::span<const PackageEntry> entries,
                                              bool requires_target_character);
std::uint64_t count_addon_directories(std::span<const PackageEntry> entries);
std::uint64_t count_wtf_directories(std::span<const PackageEntry> entries);

// A package opened again after validation, for reading accepted entries by
// their archive position. Every failure is invalidPackage "Import package is
// invalid: {}". Reads may run on several threads at once.
class PackageArchive {
 public:
  static ImportResultOr<PackageArchive> open(const fs::Path& package);
  PackageArchive(PackageArchive&&) noexcept;
  PackageArchive& operator=(PackageArchive&&) noexcept;
  ~PackageArchive();

  // The whole content of an entry, at most `max_bytes`.
  ImportResultOr<std::string> read(const PackageEntry& entry, std::uint64_t max_bytes) const;
  ImportResultOr<void> read_into(const PackageEntry& entry, std::string& out,
                                 std::uint64_t max_bytes) const;
  // The content in order, in pieces of at most `chunk` bytes; the sink
  // answers whether to go on (false stops without an error) or its own
  // error, which ends the read unchanged. Answers whether the end was reached.
  using Sink = std::function<ImportResultOr<bool>(std::string_view)>;
  ImportResultOr<bool> stream(const PackageEntry& entry, const Sink& sink,
                              std::size_t chunk = 65536) const;

  const zip::Reader& reader() const { return *reader_; }

 private:
  explicit PackageArchive(std::unique_ptr<zip::Reader> reader);
  std::unique_ptr<zip::Reader> reader_;
};

}  // namespace ondri::import_engine
