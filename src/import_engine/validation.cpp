#include <fmt/format.h>

#include <set>
#include <unordered_set>

#include "import_engine/internal.hpp"
#include "import_engine/package.hpp"
#include "path_rules/components.hpp"
#include "path_rules/entry_paths.hpp"
#include "path_rules/entry_rules.hpp"
#include "support/text/text.hpp"
#include "support/zip/zip.hpp"

namespace ondri::import_engine {

using detail::fail;

namespace {

constexpr std::uint64_t kUnbounded = UINT64_MAX;
constexpr std::uint32_t kFileTypeMask = 0xF000;
constexpr std::uint32_t kSymlinkType = 0xA000;

zip::ReaderLimits import_limits() {
  // The package's own limits are applied by validation, on the entries it
  // accepts, with the messages users see; the reader only keeps its bound on
  // impossible compression ratios for what it decodes.
  zip::ReaderLimits l;
  l.max_entries = kUnbounded;
  l.max_entry_size = kUnbounded;
  l.max_total_size = kUnbounded;
  l.check_local_headers = false;  // duplicate names must reach our own checks
  return l;
}

ImportEngineError limit_error(std::string message) {
  return error_of(ImportEngineErrorCode::packageLimitExceeded, std::move(message));
}

bool first_component_is_screenshots(std::string_view name) {
  const auto parts = path_rules::windows_path_components(name);
  return !parts.empty() && parts[0].kind == path_rules::ComponentKind::normal &&
         text::iequals(parts[0].text, "screenshots");
}

bool ends_with_separator(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Decompresses and CRC-checks one entry and drops the data.
std::optional<ImportEngineError> check_entry_data(const zip::Reader& reader,
                                                  const zip::EntryInfo& info,
                                                  detail::DecodeSlots& slots) {
  if (detail::decode_cost(info.size, info.compressed_size) <= detail::kSmallEntryCost) {
    thread_local std::string buf;
    if (auto r = reader.read_shared(info.index, buf, detail::kSmallEntryCost); !r)
      return invalid_package_error(r.error().message);
    return std::nullopt;
  }
  if (detail::DecodeSlots::fits(info.size, info.compressed_size)) {
    auto lease = slots.take();
    if (auto r = detail::decode_into_slot(reader, info, lease.slot()); !r)
      return invalid_package_error(r.error().message);
    return std::nullopt;
  }
  auto r =
      reader.stream_shared(info.index, [](std::string_view) -> zip::Result<void> { return {}; });
  if (!r) return invalid_package_error(r.error().message);
  return std::nullopt;
}

// The data check of every listed file entry, side by side; the failure of
// the first in archive order.
// What the data check needs of an entry (kept small: up to 100,000 of them).
struct DataCheck {
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
};

std::optional<ImportEngineError> check_data(const zip::Reader& reader,
                                            const std::vector<DataCheck>& files) {
  detail::DecodeSlots slots;
  std::uint64_t bytes = 0;
  for (const auto& f : files) bytes += f.size;
  const unsigned threads = detail::threads_for(files.size(), bytes);
  return detail::run_in_order(files.size(), threads,
                              [&](std::size_t pos) -> std::optional<ImportEngineError> {
                                zip::EntryInfo info;
                                info.index = files[pos].index;
                                info.size = files[pos].size;
                                info.compressed_size = files[pos].compressed_size;
                                return check_entry_data(reader, info, slots);
                              });
}

}  // namespace

// ---- PackageArchive ----

PackageArchive::PackageArchive(std::unique_ptr<zip::Reader> reader) : reader_(std::move(reader)) {}
PackageArchive::PackageArchive(PackageArchive&&) noexcept = default;
PackageArchive& PackageArchive::operator=(PackageArchive&&) noexcept = default;
PackageArchive::~PackageArchive() = default;

ImportResultOr<PackageArchive> PackageArchive::open(const fs::Path& package) {
  auto limits = import_limits();
  limits.check_layout = true;
  auto reader = zip::Reader::open(package, limits);
  if (!reader) return fail(invalid_package_error(reader.error().message));
  return PackageArchive(std::make_unique<zip::Reader>(std::move(*reader)));
}

ImportResultOr<std::string> PackageArchive::read(const PackageEntry& entry,
                                                 std::uint64_t max_bytes) const {
  std::string out;
  if (auto r = read_into(entry, out, max_bytes); !r) return std::unexpected(r.error());
  return out;
}

ImportResultOr<void> PackageArchive::read_into(const PackageEntry& entry, std::string& out,
                                               std::uint64_t max_bytes) const {
  if (auto r = reader_->read_shared(entry.archiveIndex, out, max_bytes); !r)
    return fail(invalid_package_error(r.error().message));
  return {};
}

ImportResultOr<bool> PackageArchive::stream(const PackageEntry& entry, const Sink& sink,
                                            std::size_t chunk) const {
  std::optional<ImportEngineError> sink_error;
  bool stopped = false;
  auto r = reader_->stream_shared(
      entry.archiveIndex,
      [&](std::string_view piece) -> zip::Result<void> {
        auto go_on = sink(piece);
        if (!go_on) {
          sink_error = std::move(go_on.error());
        } else if (*go_on) {
          return {};
        } else {
          stopped = true;
        }
        return std::unexpected(zip::Error{zip::Error::Kind::cancelled, "stopped", {}});
      },
      chunk);
  if (sink_error) return fail(std::move(*sink_error));
  if (stopped) return false;
  if (!r) return fail(invalid_package_error(r.error().message));
  return true;
}

// ---- Entry paths ----

ImportResultOr<std::string> classify_import_entry_path(std::string_view candidate,
                                                       bool is_directory) {
  auto unsupported_archive_path = [&] {
    return fail(
        invalid_package_error(fmt::format("Unsupported archive entry path: {}", candidate)));
  };
  // A NUL would cut the name short at the system call and name another file.
  if (candidate.find('\0') != std::string_view::npos) return unsupported_archive_path();
  std::vector<std::string_view> parts;
  for (const auto& c : path_rules::windows_path_components(candidate)) {
    switch (c.kind) {
      case path_rules::ComponentKind::current:
        break;
      case path_rules::ComponentKind::normal:
        parts.push_back(c.text);
        break;
      default:
        return unsupported_archive_path();
    }
  }
  // The package must stay portable to the game's own platform: Windows
  // cannot hold a drive-like "C:x", a device name or a trailing dot or blank,
  // and would map such a name onto another file.
  for (const auto& p : parts) {
    if (const auto problem = path_rules::windows_name_problem(p))
      return fail(invalid_package_error(fmt::format(
          "Package path cannot be stored on Windows, a name in it {}: {}", *problem, candidate)));
  }
  std::string joined;
  for (const auto& p : parts) {
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  const bool addons = parts.size() >= 2 && text::iequals(parts[0], "Interface") &&
                      text::iequals(parts[1], "AddOns");
  const bool wtf = !parts.empty() && text::iequals(parts[0], "WTF");
  const bool interface_dir =
      is_directory && parts.size() == 1 && text::iequals(parts[0], "Interface");
  // A file standing where the game keeps a folder would replace that whole
  // folder with everything in it: a root, the accounts folder, an account,
  // an AddOn, a SavedVariables folder.
  const bool accounts = wtf && parts.size() >= 2 && text::iequals(parts[1], "Account");
  const bool folder_file =
      !is_directory && ((parts.size() == 1 && wtf) || (addons && parts.size() <= 3) ||
                        (accounts && parts.size() <= 3) ||
                        (wtf && !parts.empty() && text::iequals(parts.back(), "SavedVariables")));
  if (parts.empty() || folder_file || !(addons || wtf || interface_dir))
    return fail(invalid_package_error(fmt::format("Unsupported package path: {}", candidate)));
  return joined;
}

// ---- Validation ----

namespace {

// The package file as an archive the entry checks can walk: it exists, opens,
// holds no more entries than allowed and has a sound layout.
ImportResultOr<zip::Reader> open_package(const std::string& package_path) {
  const fs::Path package(package_path);
  // Cut at a NUL, the text would name another file than the one given.
  auto st = path_rules::path_text_has_nul(package_path) ? fs::Result<fs::Status>(fs::Status{})
                                                        : fs::status(package, fs::Follow::yes);
  if (!st || !st->is_file())
    return fail(error_of(ImportEngineErrorCode::packageMissing,
                         fmt::format("Import package does not exist: {}", package_path)));
  if (auto f = fs::ReadFile::open(package); !f)
    return fail(invalid_package_error(fs::error_text(f.error())));
  auto reader = zip::Reader::open(package, import_limits());
  if (!reader) return fail(invalid_package_error(reader.error().message));
  const std::uint64_t count = reader->size();
  if (count > kMaxArchiveEntries)
    return fail(limit_error(
        fmt::format("Archive contains {} entries; maximum is {}.", count, kMaxArchiveEntries)));
  if (auto r = reader->walk_layout(); !r) return fail(invalid_package_error(r.error().message));
  return std::move(*reader);
}

// What the reader refuses of an entry before any data is read; its name as
// text.
ImportResultOr<std::string> opened_entry_name(const zip::EntryInfo& info) {
  auto decoded = zip::entry_text_name(info);
  if (!decoded)
    return fail(invalid_package_error(
        fmt::format("entry {} has a name that is not UTF-8", text::lossy_utf8(info.name))));
  const std::string& name = *decoded;
  if (!info.problem.empty())
    return fail(invalid_package_error(fmt::format("entry {}: {}", name, info.problem)));
  if (info.encrypted)
    return fail(invalid_package_error(fmt::format("entry {} is encrypted", name)));
  if (info.method != 0 && info.method != 8)
    return fail(invalid_package_error(
        fmt::format("entry {} uses an unsupported compression method", name)));
  return std::move(*decoded);
}

// The entries' checks in archive order, and what they gather for the
// package's record.
class PackageValidator {
 public:
  PackageValidator(const zip::Reader& reader, const std::optional<CharacterTarget>& target)
      : reader_(reader), target_character_(target) {}

  // The steps of entry i; a failure ends the walk.
  ImportResultOr<void> entry(std::uint64_t i) {
    auto info = reader_.entry(i);
    if (!info) return fail(invalid_package_error(info.error().message));
    auto name = opened_entry_name(*info);
    if (!name) return std::unexpected(name.error());
    if (*name == kImportManifestName) return read_manifest(i, *info);
    if (first_component_is_screenshots(*name)) return {};
    if (info->unix_mode && (*info->unix_mode & kFileTypeMask) == kSymlinkType)
      return fail(
          invalid_package_error(fmt::format("Symbolic links are not supported: {}", *name)));
    const bool is_directory = ends_with_separator(*name);
    auto candidate = candidate_path(*name);
    if (!candidate) return std::unexpected(candidate.error());
    if (!*candidate) return {};  // a settings entry with no character to go to
    auto relative = classify_import_entry_path(**candidate, is_directory);
    if (!relative) return std::unexpected(relative.error());
    if (auto r = count_sizes(*info, *name, is_directory); !r) return r;
    if (auto r = claim_path(*relative, *name, is_directory); !r) return r;
    if (!is_directory) data_checks_.push_back({i, info->size, info->compressed_size});
    out_.entries.push_back(PackageEntry{std::move(*relative), i, info->size, is_directory});
    return {};
  }

  // The data checks of the entries walked so far.
  std::optional<ImportEngineError> check_walked_data() const {
    return check_data(reader_, data_checks_);
  }

  // The package's record once every entry passed.
  ImportResultOr<ValidatedPackage> finish() && {
    if (!manifest_) return fail(invalid_package_error("Required metadata manifest is missing."));
    if (auto r = validate_import_manifest(*manifest_, out_.entries, out_.requiresTargetCharacter);
        !r)
      return std::unexpected(r.error());
    auto& v = out_.validation;
    v.valid = true;
    v.formatVersion = manifest_->formatVersion;
    v.packageKind = manifest_->packageKind;
    v.createdAtUnix = std::to_string(manifest_->createdAtUnix);
    v.gameVersionLabel = manifest_->gameVersionLabel;
    v.entryCount = out_.entries.size();
    for (const auto& e : out_.entries) (e.isDirectory ? v.directoryCount : v.fileCount) += 1;
    v.uncompressedSizeBytes = total_;
    v.compressedSizeBytes = compressed_total_;
    v.metadata = manifest_->metadata;
    out_.shareProfileKey = manifest_->shareProfileKey;
    out_.sharedAddons = manifest_->sharedAddons;
    out_.enabledAddonFolders = manifest_->enabledAddonFolders;
    return std::move(out_);
  }

 private:
  ImportResultOr<void> read_manifest(std::uint64_t i, const zip::EntryInfo& info) {
    if (manifest_)
      return fail(invalid_package_error("Package contains more than one metadata manifest."));
    if (info.size > kMaxManifestBytes) return fail(limit_error("Metadata manifest is too large."));
    std::string text;
    if (auto r = reader_.read_shared(i, text, kMaxManifestBytes); !r)
      return fail(invalid_package_error(r.error().message));
    if (!text::is_valid_utf8(text))
      return fail(invalid_package_error("metadata manifest is not valid UTF-8"));
    auto m = read_import_manifest(text);
    if (!m) return fail(invalid_package_error(m.error()));
    manifest_ = std::move(*m);
    return {};
  }

  // The path the entry is checked at: its own, or for a character-neutral
  // settings entry the target character's (none without a target).
  ImportResultOr<std::optional<std::string>> candidate_path(const std::string& name) {
    if (!path_rules::is_settings_entry(name)) return name;
    auto parsed = path_rules::parse_settings_entry_path(name);
    if (!parsed) return fail(invalid_package_error(parsed.error().message));
    out_.requiresTargetCharacter = true;
    if (!target_character_) return std::nullopt;
    auto target =
        path_rules::settings_entry_target_path(parsed->kind, parsed->file_name, *target_character_);
    if (!target) return fail(invalid_package_error(target.error().message));
    return target->generic_string();
  }

  ImportResultOr<void> count_sizes(const zip::EntryInfo& info, const std::string& name,
                                   bool is_directory) {
    if (info.size > kMaxEntryBytes)
      return fail(limit_error(fmt::format("Entry exceeds the per-file size limit: {}", name)));
    if (info.size > UINT64_MAX - total_)
      return fail(limit_error("Uncompressed package size overflow."));
    total_ += info.size;
    if (info.compressed_size > UINT64_MAX - compressed_total_)
      return fail(limit_error("Compressed package size overflow."));
    compressed_total_ += info.compressed_size;
    if (total_ > kMaxPackageBytes)
      return fail(
          limit_error(fmt::format("Uncompressed package exceeds {} bytes.", kMaxPackageBytes)));
    if (!is_directory && info.size > 0 &&
        (info.compressed_size == 0 || info.size / info.compressed_size > kMaxCompressionRatio))
      return fail(limit_error(fmt::format("Suspicious compression ratio for entry: {}", name)));
    return {};
  }

  // A file may not stand where another entry needs a folder: staging could
  // not hold both, and the apply would replace one with the other.
  ImportResultOr<void> claim_path(const std::string& relative, const std::string& name,
                                  bool is_directory) {
    std::string key = detail::path_key(relative);
    auto collides = [&] {
      return fail(invalid_package_error(
          fmt::format("Package contains duplicate or case-colliding path: {}", name)));
    };
    if (!is_directory && folders_.contains(key)) return collides();
    // The folders above it, innermost first. A folder claimed before had
    // every folder above it claimed with it, none of them a file, so the
    // walk ends at the first one known.
    for (std::size_t slash = key.rfind('/'); slash != std::string::npos && slash > 0;
         slash = key.rfind('/', slash - 1)) {
      const std::string_view prefix(key.data(), slash);
      if (folders_.contains(prefix)) break;
      if (file_keys_.contains(prefix)) return collides();
      folders_.emplace(prefix);
    }
    if (!keys_.insert(key).second) return collides();
    if (!is_directory) file_keys_.insert(std::move(key));
    return {};
  }

  const zip::Reader& reader_;
  const std::optional<CharacterTarget>& target_character_;
  ValidatedPackage out_;
  std::optional<ImportManifest> manifest_;
  std::unordered_set<std::string> keys_;
  // Every folder an accepted entry lies in, and every file (path keys).
  std::set<std::string, std::less<>> folders_;
  std::set<std::string, std::less<>> file_keys_;
  std::uint64_t total_ = 0;
  std::uint64_t compressed_total_ = 0;
  std::vector<DataCheck> data_checks_;
};

}  // namespace

ImportResultOr<ValidatedPackage> validate_import_package(
    const std::string& package_path, const std::optional<CharacterTarget>& target_character) {
  auto reader = open_package(package_path);
  if (!reader) return std::unexpected(reader.error());
  PackageValidator validator(*reader, target_character);
  for (std::uint64_t i = 0; i < reader->size(); ++i) {
    if (auto r = validator.entry(i); !r) {
      // The data checks of the entries before it come first.
      if (auto e = validator.check_walked_data()) return fail(std::move(*e));
      return std::unexpected(r.error());
    }
  }
  if (auto e = validator.check_walked_data()) return fail(std::move(*e));
  return std::move(validator).finish();
}

}  // namespace ondri::import_engine
