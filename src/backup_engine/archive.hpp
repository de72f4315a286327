// The backup archive's format: names and folders, the manifest, the rules
// for relative paths inside archives and restore points, and the error
// messages of the backup engine.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "backup_engine/backup_engine.hpp"
#include "support/zip/zip.hpp"

namespace ondri::backup_engine {

inline constexpr std::string_view kManifestName = "ondri-backup-metadata.json";
inline constexpr std::string_view kFilesFolder = "Files";

struct BackupManifest {
  std::uint32_t formatVersion = 1;
  std::uint64_t createdAtUnix = 0;
  std::vector<std::string> includes;
  std::optional<std::string> reason;
  bool filesOnly = false;
  std::vector<std::string> createdPaths;
  bool operator==(const BackupManifest&) const = default;
};

// Two-space indented JSON, members in declared order, no final line feed.
std::string write_backup_manifest(const BackupManifest& manifest);
// Members in any order (or an array of them in declared order, the last
// three optional); a member given twice, a wrong type or a missing required
// member fails with the reader's text.
std::expected<BackupManifest, std::string> read_backup_manifest(std::string_view text);

// A name of the request as a folder name: trimmed; nothing when empty, "."
// or "..", or holding '/' or '\'.
std::optional<std::string> clean_selected_name(const std::optional<std::string>& name);

// Whether the part after the last '.' is "bak" in any case (a name whose
// only '.' is its first character has no extension).
bool has_extension(std::string_view name, std::string_view ext);

// A normalised relative path: its plain components, as spelled.
using RelPath = std::vector<std::string>;
std::string join_path(const RelPath& p);

// Nothing for the manifest's own name and for a path without components; a
// root, drive or ".." fails; the first component must be WTF or Interface
// (ASCII case-insensitive).
BackupResult<std::optional<RelPath>> restorable_entry_path(std::string_view text);
// As above, but a path that gives nothing fails too.
BackupResult<RelPath> restore_target_path(std::string_view text);
// Each path checked, duplicates dropped, sorted component by component.
BackupResult<std::vector<RelPath>> normalize_restore_paths(std::span<const std::string> paths);
// The includes of a file-level archive: WTF paths cut to WTF, the account
// folder or the character folder; others to their first component.
std::vector<std::string> summarize_backup_includes(std::span<const RelPath> paths);

// Component order: component by component, bytes, a leading part first.
bool component_less(const RelPath& a, const RelPath& b);

BackupResult<std::uint64_t> unix_now_seconds();

// An archive is written under a partial name of its own in its folder
// (never listed, removed by the folder's next backup when its writer was
// killed), then published: flushed to the disk and moved in one step to
// "<stem>.zip", or the first free "<stem>-<n>.zip" for n = 2 ... 999, never
// over an existing file. Two writers never share a file, and no archive is
// ever seen half-written under its final name.
struct CreatedArchive {
  zip::Writer writer;
  fs::Path folder;
  std::string stem;
  fs::Path partial;       // where it is written
  fs::Path path;          // the final path, once published
  std::string file_name;  // the final name, once published
};
BackupResult<CreatedArchive> create_partial_archive(const fs::Path& folder, std::string_view stem);
// The archive must be finished; on failure the caller removes `partial`.
BackupResult<void> publish_archive(CreatedArchive& archive);
// Removes what killed writers left in an installation's backups folder.
void remove_stale_archives(const fs::Path& backups_dir);

// ---- Errors ----

inline BackupEngineError make_error(BackupEngineErrorCode code, std::string message) {
  return BackupEngineError{code, std::move(message)};
}
inline BackupEngineError backup_failed(std::string_view inner) {
  return make_error(BackupEngineErrorCode::backupFailed,
                    fmt::format("Creating backup failed: {}", inner));
}
inline BackupEngineError restore_failed(std::string_view inner) {
  return make_error(BackupEngineErrorCode::restoreFailed,
                    fmt::format("Restoring backup failed: {}", inner));
}
inline BackupEngineError invalid_archive(std::string_view inner) {
  return make_error(BackupEngineErrorCode::invalidBackupArchive,
                    fmt::format("Backup archive is invalid: {}", inner));
}
inline BackupEngineError cancelled() {
  return make_error(BackupEngineErrorCode::backupCancelled, "Backup was stopped by user.");
}
inline BackupEngineError directory_unavailable(const fs::Path& dir, std::string_view inner) {
  return make_error(
      BackupEngineErrorCode::backupDirectoryUnavailable,
      fmt::format("Could not prepare backup directory at {}: {}", dir.string(), inner));
}
inline BackupEngineError archive_missing(std::string_view path) {
  return make_error(BackupEngineErrorCode::backupArchiveMissing,
                    fmt::format("Backup archive does not exist: {}", path));
}
// A zip layer failure while writing: cancellation stays cancellation.
inline BackupEngineError from_zip_write(const zip::Error& e) {
  if (e.kind == zip::Error::Kind::cancelled) return cancelled();
  return backup_failed(e.message);
}

}  // namespace ondri::backup_engine
