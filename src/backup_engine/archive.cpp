/*
 * Holds the rules that writing and restoring a backup share: the manifest's JSON form, the checks
 * on relative paths, and the making and publishing of an archive file. Path texts go through
 * restorable_entry_path, which checks them and splits them into components that the sorting and
 * summarising functions then work on. A new archive comes from create_partial_archive, is filled
 * and finished by the caller, and gets its final name from publish_archive.
 */
#include "backup_engine/archive.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "path_rules/path_rules.hpp"
#include "support/json/json.hpp"
#include "support/json/record_fields.hpp"
#include "support/text/text.hpp"

namespace ondri::backup_engine {

namespace {

using json::decode;
using json::to_json;

// The restore point's manifest; its array form takes the members in this
// order, the last three optional.
ONDRI_MEMBER_DEFAULTS();
// A manifest without these two members is still read; they keep the struct's defaults, false and
// an empty list.
ONDRI_DEFAULT_WHEN_ABSENT(BackupManifest, filesOnly);
ONDRI_DEFAULT_WHEN_ABSENT(BackupManifest, createdPaths);
ONDRI_RECORD_FIELDS(ManifestFields, BackupManifest, formatVersion, createdAtUnix, includes, reason,
                    filesOnly, createdPaths);

}  // namespace

std::string write_backup_manifest(const BackupManifest& m) {
  return json::indented(ManifestFields::object(m));
}

std::expected<BackupManifest, std::string> read_backup_manifest(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  // The parser returns its failure while the decoder throws, so the exception is caught here and
  // callers see one form of error.
  try {
    return ManifestFields::from(*value, "BackupManifest");
  } catch (const json::DecodeError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::optional<std::string> clean_selected_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  // Trimming comes first, so " .. " is recognised as ".." and dropped.
  const std::string_view t = text::trim(*name);
  if (t.empty() || t == "." || t == ".." || t.find_first_of("/\\") != std::string_view::npos)
    return std::nullopt;
  return std::string(t);
}

bool has_extension(std::string_view name, std::string_view ext) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return text::iequals(name.substr(dot + 1), ext);
}

std::string join_path(const RelPath& p) {
  std::string out;
  for (const auto& c : p) {
    if (!out.empty()) out.push_back('/');
    out += c;
  }
  return out;
}

BackupResult<std::optional<RelPath>> restorable_entry_path(std::string_view text) {
  // Success without a path is a third outcome beside a path and an error: the text is acceptable
  // but names nothing to restore.
  if (text == kManifestName) return std::optional<RelPath>{};
  // A NUL cuts the path short at the system call: "WTF/Account\0x" would
  // name, clear or delete WTF/Account itself.
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(
        invalid_archive(fmt::format("Unsupported archive entry path: {}", text)));
  RelPath parts;
  // The split follows Windows rules, so '\' separates like '/', and a root or a drive shows up as
  // a component kind of its own, which the default case refuses.
  for (const auto& c : path_rules::windows_path_components(text)) {
    switch (c.kind) {
      case path_rules::ComponentKind::current:
        break;
      case path_rules::ComponentKind::normal:
        // Dot names can also arrive as normal components, so they are tested by their text. ".."
        // is refused and not resolved, even where the result would stay inside the top folder.
        if (c.text == ".") break;
        if (c.text == "..")
          return std::unexpected(
              invalid_archive(fmt::format("Unsupported archive entry path: {}", text)));
        parts.emplace_back(c.text);
        break;
      default:
        return std::unexpected(
            invalid_archive(fmt::format("Unsupported archive entry path: {}", text)));
    }
  }
  if (parts.empty()) return std::optional<RelPath>{};
  // Checked after "." parts are dropped, so "./WTF/Config.wtf" passes. The spelling is kept as
  // given.
  if (!text::iequals(parts[0], "WTF") && !text::iequals(parts[0], "Interface"))
    return std::unexpected(
        invalid_archive(fmt::format("Archive contains unsupported top-level path: {}", text)));
  return std::optional<RelPath>(std::move(parts));
}

BackupResult<RelPath> restore_target_path(std::string_view text) {
  auto r = restorable_entry_path(text);
  if (!r) return std::unexpected(r.error());
  if (!*r) return std::unexpected(invalid_archive("Restore target path is empty."));
  return std::move(**r);
}

bool component_less(const RelPath& a, const RelPath& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

BackupResult<std::vector<RelPath>> normalize_restore_paths(std::span<const std::string> paths) {
  std::vector<RelPath> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    auto r = restore_target_path(p);
    // One bad path fails the whole list; no partial result is returned.
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  // Sorted, then repeats dropped: no second copy of every path (a restore
  // point may list 100,000).
  std::stable_sort(out.begin(), out.end(), component_less);
  // Repeats are found by exact spelling, so "WTF/Config.wtf" and "wtf/config.wtf" both stay.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> summarize_backup_includes(std::span<const RelPath> paths) {
  std::set<std::string> out;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    std::size_t k = 1;
    if (text::iequals(p[0], "WTF")) {
      // With six or more components the fourth decides.
      // WTF/Account/ACC/Realm/Char/bindings-cache.wtf is cut to five, the character folder, while
      // WTF/Account/ACC/SavedVariables/Foo/x.lua is cut to three, the account folder. Shorter
      // paths never reach the look at p[3], so the index stays in range.
      const std::size_t n = p.size();
      if (n <= 2)
        k = 1;
      else if (n <= 5)
        k = 3;
      else
        k = text::iequals(p[3], "SavedVariables") ? 3 : 5;
    }
    // The set drops repeats and puts the result in byte order.
    out.insert(join_path(RelPath(p.begin(), p.begin() + std::min(k, p.size()))));
  }
  return {out.begin(), out.end()};
}

BackupResult<std::uint64_t> unix_now_seconds() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  // A negative count would turn into a huge value in the unsigned result.
  if (s < 0) return std::unexpected(backup_failed("the system clock is set before 1970"));
  return static_cast<std::uint64_t>(s);
}

BackupResult<CreatedArchive> create_partial_archive(const fs::Path& folder, std::string_view stem) {
  const fs::Path partial = fs::partial_sibling(folder / fmt::format("{}.zip", stem));
  // Published only once flushed to the disk: write-back as it grows keeps
  // that flush short.
  auto w = zip::Writer::create(partial, zip::WriterOptions{.write_back = true});
  if (!w) return std::unexpected(backup_failed(w.error().message));
  return CreatedArchive{std::move(*w), folder, std::string(stem), partial, {}, {}};
}

// Tries the names in order with a rename that refuses an existing target. When two writers want
// the same name, the later one moves on to the next number and overwrites nothing.
BackupResult<void> publish_archive(CreatedArchive& a) {
  auto os_text = [](const std::error_code& ec, const fs::Path& p) {
    return fs::error_text(ec) + ": " + p.string();
  };
  // The data reaches the disk before the name does, so a crash never leaves
  // an empty or torn file under the final name.
  if (auto r = fs::sync_path(a.partial); !r)
    return std::unexpected(backup_failed(os_text(r.error(), a.partial)));
  for (int n = 1; n <= 999; ++n) {
    const std::string name =
        n == 1 ? fmt::format("{}.zip", a.stem) : fmt::format("{}-{}.zip", a.stem, n);
    const fs::Path path = a.folder / name;
    auto r = fs::rename_no_replace(a.partial, path);
    if (r) {
      // The archive has its final name from here on, so a failed flush of the folder is ignored
      // and the call still succeeds. `partial` keeps its old value although the file has moved.
      a.path = path;
      a.file_name = name;
      (void)fs::sync_path(a.folder);
      return {};
    }
    // Only a taken name leads to the next number; any other error ends the search and is reported
    // with the path that was tried.
    if (r.error() != std::errc::file_exists)
      return std::unexpected(backup_failed(os_text(r.error(), path)));
  }
  return std::unexpected(
      backup_failed(fmt::format("every archive name from {}.zip to {}-999.zip is taken in {}",
                                a.stem, a.stem, a.folder.string())));
}

void remove_stale_archives(const fs::Path& backups_dir) {
  (void)fs::remove_stale_partials(backups_dir, true);
}

}  // namespace ondri::backup_engine
