// The profile package as other modules read it: its manifest record, the
// manifest text, and the package checks. A package is a zip file ".ondri"
// holding "Interface/", "Interface/AddOns/", "WTF/", the WTF files (or the
// character-neutral "settings/" tree), pictures under "screenshots/" and the
// manifest "ondri-export-metadata.json" last, at the root.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export_engine/errors.hpp"
#include "export_engine/records.hpp"
#include "path_rules/installation.hpp"
#include "support/fs/fs.hpp"

namespace ondri::export_engine {

inline constexpr std::string_view kManifestEntryName = "ondri-export-metadata.json";
inline constexpr std::uint64_t kManifestReadLimit = 1'048'576;

struct ExportManifest {
  std::uint32_t formatVersion = 1;
  std::string packageKind = "ondri-profile";
  std::string packageName;
  std::uint64_t createdAtUnix = 0;
  std::string gameVersionLabel;
  std::string profileName;
  std::string description;
  std::string profileId;
  std::vector<std::string> screenshots;
  std::string banner;
  std::string version;
  std::string summary;
  std::vector<std::string> tags;
  std::string changelog;
  std::vector<SharedAddonReference> sharedAddons;
  std::vector<std::string> enabledAddonFolders;
  std::string shareProfileKey;
  ExportProfileMetadata metadata;
  bool operator==(const ExportManifest&) const = default;
};

// The manifest text: two-space indented, members in record order, no final
// line break.
std::string write_export_manifest(const ExportManifest& manifest);
// Strict: a byte-order mark, a member given twice, a wrong type, a missing
// required member or trailing text fails, with the reader's reason.
std::expected<ExportManifest, std::string> parse_export_manifest(std::string_view text);

// The package read back and checked; the manifest it carries.
std::expected<ExportManifest, ExportEngineError> validate_export_package(const fs::Path& package);
// The manifest of a package, or nothing on any failure (no reason given).
std::optional<ExportManifest> read_export_manifest(const fs::Path& package);

// The installation's exports folder (nothing is created).
std::expected<fs::Path, ExportEngineError> installation_exports_dir(
    const path_rules::InstallationPath& installation);
// The only way a package path sent back by the web interface is accepted:
// its canonical path, which must lie inside the installation's exports folder.
std::expected<fs::Path, ExportEngineError> resolve_export_package(
    const path_rules::InstallationPath& installation, const std::string& package_path);

bool is_package_file_name(std::string_view name);
bool is_screenshot_entry(std::string_view entry_name);

}  // namespace ondri::export_engine
