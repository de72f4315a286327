// The exports folder of an installation: its packages listed, one deleted,
// the folder shown in the file manager.
#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "export_engine/internal.hpp"
#include "path_rules/components.hpp"
#include "platform/platform.hpp"
#include "support/sync/sync.hpp"
#include "support/text/text.hpp"

namespace ondri::export_engine {

namespace {

// Held only while g_opener is copied or replaced, not while an opener runs.
sync::Mutex g_opener_mutex;
FolderOpener g_opener ONDRI_GUARDED_BY(g_opener_mutex);  // empty: the platform's file manager

// Shows `folder` with the opener set by set_folder_opener, or with the platform's file manager
// when none is set.
std::expected<void, std::string> open_folder(const fs::Path& folder) {
  FolderOpener opener;
  {
    sync::MutexLock lock(g_opener_mutex);
    // The copy lets the call below run after the lock is released. A slow opener then blocks
    // nobody, and one that calls set_folder_opener itself does not deadlock.
    opener = g_opener;
  }
  if (opener) return opener(folder);
  return platform::open_in_file_manager(folder);
}

// Every package file below `folder`. Directory links are not entered, so a
// link that points back up the tree cannot make the walk endless.
ExportResult<void> collect_export_packages(const fs::Path& folder, std::vector<fs::Path>& out) {
  auto entries = fs::list_dir(folder, fs::Follow::no);
  // One folder that cannot be listed ends the whole walk with its error; the recursion passes it
  // up unchanged.
  if (!entries) return fail(io_error(entries.error()));
  for (const auto& e : *entries) {
    if (e.status.is_directory() && !e.status.is_link) {
      if (auto r = collect_export_packages(e.path, out); !r) return r;
      continue;
    }
    // Real folders were handled above, so what is still a directory here is a link to one.
    if (e.status.is_directory()) continue;
    // The extension counts without case, so "old.ONDRI" is taken, while an unfinished
    // "Raid_UI.ondri.partial" is left out.
    if (!text::iequals(lower_extension(text::lossy_utf8(e.name)), "ondri")) continue;
    // A link is a package only when it leads to a file: a folder reached
    // through a link is neither walked nor listed.
    if (e.status.is_link) {
      // The listing was made without following links, so the target needs a look of its own.
      auto target = fs::status(e.path, fs::Follow::yes);
      if (target && target->is_directory()) continue;
    }
    out.push_back(e.path);
  }
  return {};
}

// Turns manifest text into an optional field: "  " becomes nullopt and " raid " becomes "raid", so
// the entry never holds a blank text.
std::optional<std::string> non_blank(std::string_view s) {
  auto t = text::trim(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

// An empty `opener` brings back the platform's file manager. The setting is shared by the whole
// process.
void set_folder_opener(FolderOpener opener) {
  sync::MutexLock lock(g_opener_mutex);
  g_opener = std::move(opener);
}

ExportResult<std::vector<ExportEntry>> list_wow_exports(const InstallationPath& installation) {
  auto dir = installation_exports_dir(installation);
  if (!dir) return fail(dir.error());
  auto st = fs::status(*dir, fs::Follow::yes);
  // An installation that has not exported yet has no folder, which is an empty list and no error.
  // The folder is not created here; open_wow_exports_folder does that.
  if (!st || !st->is_directory()) return std::vector<ExportEntry>{};
  std::vector<fs::Path> packages;
  if (auto r = collect_export_packages(*dir, packages); !r) return fail(r.error());

  // The date stays a number beside its entry because the entry holds it as text, and as text "999"
  // would sort after "1000".
  struct Dated {
    ExportEntry entry;
    std::optional<std::uint64_t> date;
  };
  std::vector<Dated> rows;
  for (const auto& p : packages) {
    auto rel = relative_below(p, *dir);
    // Links are followed so that a linked package shows the size and time of the file it leads to.
    auto meta = fs::status(p, fs::Follow::yes);
    if (!meta) return fail(io_error(meta.error()));
    // A look can succeed and still report that nothing is there, so existence is tested apart from
    // the error.
    if (!meta->exists())
      return fail(io_error(std::make_error_code(std::errc::no_such_file_or_directory)));
    Dated row;
    ExportEntry& e = row.entry;
    e.exportPath = path_text(p);
    // The name is relative to the exports folder with '/' between its parts, for example
    // "Account/Realm/old.ONDRI", so packages of the same name in different sub-folders can be told
    // apart.
    e.fileName = slash_text(rel.value_or(p.filename()));
    e.sizeBytes = meta->size;
    // A package whose manifest cannot be read is still listed, with its path, name, size and file
    // time; the manifest fields keep their defaults.
    if (auto m = read_export_manifest(p)) {
      row.date = m->createdAtUnix;
      e.profileName = non_blank(m->profileName);
      e.description = non_blank(m->description);
      e.profileId = non_blank(m->profileId);
      e.version = non_blank(m->version);
      e.summary = non_blank(m->summary);
      // Tags are normalized again on reading, since a manifest may hold more or longer tags than
      // the limits allow.
      e.tags = normalize_export_tags(m->tags);
      e.changelog = non_blank(m->changelog);
      e.screenshotCount = m->screenshots.size();
      if (!m->gameVersionLabel.empty()) e.gameVersionLabel = m->gameVersionLabel;
      // The AddOns a package stands for are the ones its manifest names: the
      // program never copies AddOn folders into one, so their count is 0.
      e.addonDirectories =
          m->sharedAddons.empty() ? m->metadata.addonDirectories : m->sharedAddons.size();
      e.savedVariablesFiles = m->metadata.savedVariablesFiles;
      e.isSharedUi = !m->shareProfileKey.empty();
      e.shareProfileKey = non_blank(m->shareProfileKey);
    } else if (meta->modified_unix && *meta->modified_unix >= 0) {
      // The date is unsigned, so the branch above admits only times from 1970 on; a negative one
      // would turn into a huge number and sort first.
      row.date = static_cast<std::uint64_t>(*meta->modified_unix);
    }
    if (row.date) e.createdAtUnix = std::to_string(*row.date);
    rows.push_back(std::move(row));
  }
  // Dates of 5, none and 9 come out as 9, 5, none. Two undated rows compare as equal, which keeps
  // the order strict as the sort requires, and equal rows stay in walk order.
  std::stable_sort(rows.begin(), rows.end(), [](const Dated& a, const Dated& b) {
    if (a.date && b.date) return *a.date > *b.date;
    return a.date.has_value() && !b.date.has_value();
  });
  std::vector<ExportEntry> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.entry));
  return out;
}

// The checks run from cheap to strict: a usable text, an existing file, a place below the exports
// folder, a package name. The file is removed only after all of them pass.
ExportResult<DeletedExport> delete_wow_export(const InstallationPath& installation,
                                              const std::string& export_path) {
  // A NUL would end the path early in the system calls, which would then look at a different file
  // than the text names.
  if (path_rules::path_text_has_nul(export_path))
    return fail(
        invalid_archive_error(fmt::format("The export package no longer exists: {}", export_path)));
  auto st = fs::status(fs::Path(export_path), fs::Follow::yes);
  // A folder gets the same answer as a missing file, because only a regular file can be a package.
  if (!st || !st->is_file())
    return fail(
        invalid_archive_error(fmt::format("The export package no longer exists: {}", export_path)));
  auto dir = installation_exports_dir(installation);
  if (!dir) return fail(dir.error());
  // Both sides are resolved before they are compared, so ".." pieces and links cannot make an
  // outside file look as if it were below the folder.
  const auto real_dir = fs::canonical(*dir);
  if (!real_dir) return fail(io_error(real_dir.error()));
  const auto real_package = fs::canonical(fs::Path(export_path));
  if (!real_package) return fail(io_error(real_package.error()));
  const fs::Path& folder = *real_dir;
  const fs::Path& package = *real_package;
  if (!relative_below(package, folder))
    return fail(
        invalid_archive_error("The export package is outside this installation's export folder."));
  const std::string raw_name = package.filename().native();
  // A name that is not UTF-8 is replaced by an empty one, so neither the message nor the answer
  // carries ill-formed bytes.
  const std::string name = text::is_valid_utf8(raw_name) ? raw_name : "";
  if (!is_package_file_name(name))
    return fail(invalid_archive_error(fmt::format("Not a Ondri profile package: {}", name)));
  // Removes the resolved path, the same one the checks above looked at.
  if (auto r = fs::remove_file(package); !r) return fail(io_error(r.error()));
  return DeletedExport{path_text(package), name};
}

ExportResult<BackupsFolder> open_wow_exports_folder(const InstallationPath& installation,
                                                    const std::optional<std::string>& export_path) {
  if (path_rules::path_text_has_nul(export_path))
    return fail(invalid_archive_error(
        fmt::format("The export package no longer exists: {}", *export_path)));
  auto dir = installation_exports_dir(installation);
  if (!dir) return fail(dir.error());
  // The folder must exist before it is resolved, since canonical fails on a missing path.
  if (auto r = fs::create_directories(*dir); !r)
    return fail(directory_error(*dir, fs::error_text(r.error())));
  const auto real_dir = fs::canonical(*dir);
  if (!real_dir) return fail(io_error(real_dir.error()));
  const fs::Path& folder = *real_dir;
  fs::Path shown = folder;
  if (export_path) {
    const auto real_package = fs::canonical(fs::Path(*export_path));
    if (!real_package) return fail(io_error(real_package.error()));
    const fs::Path& package = *real_package;
    auto st = fs::status(package, fs::Follow::yes);
    // The exports folder itself is refused here too: it is below itself for relative_below, but it
    // is not a file.
    if (!st || !st->is_file() || !relative_below(package, folder))
      return fail(export_failed_error(
          "The selected export file is outside the installation export folder."));
    if (!package.has_parent_path())
      return fail(export_failed_error("The selected export file has no parent folder."));
    // The file manager is given a folder, so a selected package is shown through the one that
    // holds it.
    shown = package.parent_path();
  }
  if (auto r = open_folder(shown); !r) return fail(export_failed_error(r.error()));
  // Native form: on this platform the separators stay as the system writes them.
  return BackupsFolder{path_text(shown)};
}

}  // namespace ondri::export_engine
