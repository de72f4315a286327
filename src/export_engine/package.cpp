// The package writer and its read-back check.
#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "export_engine/internal.hpp"
#include "path_rules/components.hpp"
#include "path_rules/entry_paths.hpp"
#include "support/text/text.hpp"
#include "support/zip/zip.hpp"

namespace ondri::export_engine {

namespace {

// Cancellation keeps its own error, so callers can tell it from a failure. The system's text is
// used only when an io error carries a code; otherwise the zip layer's message stands in.
ExportEngineError zip_error(const zip::Error& e) {
  if (e.kind == zip::Error::Kind::cancelled) return cancelled_error();
  if (e.kind == zip::Error::Kind::io && e.code) return export_failed_error(fs::error_text(e.code));
  return export_failed_error(e.message);
}

// The reading counterpart of zip_error: the same choice of text, but the result blames the archive
// instead of the export.
ExportEngineError read_error(const zip::Error& e) {
  if (e.kind == zip::Error::Kind::io && e.code)
    return invalid_archive_error(fs::error_text(e.code));
  return invalid_archive_error(e.message);
}

// The text after the last dot, without the dot: "a.tar.gz" gives "gz". A name whose only dot comes
// first, such as ".ondri", has no extension.
std::string extension_of(std::string_view name) {
  if (name == "..") return "";
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(name.substr(dot + 1));
}

// One WTF file as the package carries it.
struct PlannedFile {
  std::string name;
  // Not owned: it points into req.wtfFiles, which must stay unchanged as long as the plan is in
  // use.
  const fs::Path* path;  // one of the request's files
  // Marks the entries whose bytes make up savedVariablesBytes.
  bool saved_variables = false;
  std::uint64_t size = zip::Source::kUnmeasured;  // as seen while planning
};

// Without a shared character each file keeps its path below the game folder, and one outside it or
// without a readable status fails the export. With one, files are renamed into the settings tree,
// and directories, files outside the game folder and paths that do not classify are left out
// without an error.
ExportResult<std::vector<PlannedFile>> plan_wtf_entries(const ExportPackageRequest& req) {
  // Matched by exact path text, so a file counts as SavedVariables only if both request lists
  // spell its path the same way.
  std::unordered_set<std::string_view> sv;
  sv.reserve(req.savedVariablesFiles.size());
  for (const auto& p : req.savedVariablesFiles) sv.insert(p.native());
  std::vector<PlannedFile> out;
  out.reserve(req.wtfFiles.size());
  // Statuses pair with files by index, so they are used only when the counts agree; otherwise each
  // file is looked at here.
  const bool looked = req.wtfStatuses.size() == req.wtfFiles.size();
  for (std::size_t i = 0; i < req.wtfFiles.size(); ++i) {
    const fs::Path& file = req.wtfFiles[i];
    if (!req.sharedCharacter) {
      auto name = relative_slash_text(file, req.gameFolder);
      if (!name) return fail(export_failed_error("prefix not found"));
      auto st = looked ? req.wtfStatuses[i] : fs::status(file, fs::Follow::no);
      if (!st) return fail(io_error(st.error()));
      out.push_back({std::move(*name), &file, sv.contains(file.native()),
                     st->is_file() ? st->size : zip::Source::kUnmeasured});
      continue;
    }
    auto rel = relative_below(file, req.gameFolder);
    // A failed status does not drop the file; it is planned as unmeasured. Only a directory is
    // skipped on this ground.
    auto st = fs::status(file, fs::Follow::yes);
    if (st && st->is_directory()) continue;
    if (!rel) continue;
    auto entry = path_rules::classify_character_wtf_path(slash_text(*rel), *req.sharedCharacter);
    if (!entry) continue;
    out.push_back({path_rules::settings_entry_name(entry->kind, entry->file_name), &file,
                   sv.contains(file.native()),
                   st && st->is_file() ? st->size : zip::Source::kUnmeasured});
  }
  return out;
}

// Declared ahead because the writer uses both for its read-back; they are defined in the later
// unnamed namespace, which is the same one within this source.
ExportResult<zip::Reader> open_export_package(const fs::Path& package);
ExportResult<ExportManifest> check_export_package(zip::Reader& reader);

}  // namespace

std::string lower_extension(std::string_view name) { return text::ascii_lower(extension_of(name)); }

// Compares exactly, so the caller passes an extension already lowered, as lower_extension returns
// it: "png" passes, "PNG" does not.
bool is_package_picture_extension(std::string_view e) {
  return e == "png" || e == "jpg" || e == "jpeg" || e == "webp";
}

// A bare file name with the package extension in any letter case: "Raid.Ondri" passes, while
// "a/Raid.ondri" and ".ondri" do not.
bool is_package_file_name(std::string_view name) {
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
    return false;
  if (path_rules::windows_path_components(name).size() != 1) return false;
  return text::iequals(extension_of(name), "ondri");
}

// Exactly one picture directly in the folder: "Screenshots/a.JPG" passes, "screenshots/old/a.jpg"
// and the folder alone do not.
bool is_screenshot_entry(std::string_view entry) {
  auto parts = path_rules::windows_path_components(entry);
  return parts.size() == 2 && parts[0].kind == path_rules::ComponentKind::normal &&
         parts[1].kind == path_rules::ComponentKind::normal &&
         text::iequals(parts[0].text, "screenshots") &&
         is_package_picture_extension(lower_extension(parts[1].text));
}

// The steps depend on their order: folders, WTF files, pictures, manifest, finish, read-back. The
// manifest needs the byte count that is known only once the WTF files are written, and that count
// overwrites the one in req. The result is the manifest as read from the finished package, not
// req.manifest.
ExportResult<ExportManifest> write_export_package(ExportPackageRequest& req) {
  // Stands in when the caller wants no progress, so the steps below need no null check.
  ExportProgress fallback;
  ExportProgress& progress = req.progress ? *req.progress : fallback;
  auto writer = zip::Writer::create(req.destination, zip::WriterOptions{.exclusive = true});
  if (!writer) return fail(zip_error(writer.error()));
  // The read-back requires an Interface/AddOns and a WTF entry. These folder entries meet that
  // even when no WTF file is planned or all of them move to settings/.
  for (std::string_view dir : {"Interface/", "Interface/AddOns/", "WTF/"}) {
    if (auto r = writer->add_directory(dir); !r) return fail(zip_error(r.error()));
  }

  // Must outlive the copying and the final count: the entry hook looks up its elements by index,
  // and sv_names views their names.
  auto planned = plan_wtf_entries(req);
  if (!planned) return fail(planned.error());

  // The SavedVariables bytes are those that went into the package, not the
  // sizes seen before copying: a file the game rewrites meanwhile, or a
  // link, must not make the manifest disagree with its entries. All files go
  // through one parallel pass.
  std::vector<zip::Source> sources;
  sources.reserve(planned->size());
  for (const auto& f : *planned) sources.push_back(zip::Source::file(f.name, *f.path, f.size));
  std::uint64_t sv_bytes = 0;
  // The budget is 8 MiB per core, held between 64 and 128 MiB: 4 cores give 32 and are raised to
  // 64, 12 give 96, and 32 give 256 and are cut to 128.
  zip::WriteHooks hooks;
  // Each thread keeps about two SavedVariables files in flight (what it
  // reads and what it deflates into); a budget that does not grow with the
  // threads left half of them waiting on a large installation. At most
  // 128 MiB, as the backup's, keeps the whole export well under 256 MiB.
  hooks.memory_budget =
      std::clamp<std::size_t>(std::size_t(zip::usable_cores()) * (8 << 20), 64 << 20, 128 << 20);
  hooks.cancel = req.cancel;
  hooks.ahead = req.ahead;
  // The sources were filled in plan order, so an entry's index also finds its plan. The sum is
  // updated without a lock and therefore needs calls that do not overlap. It stops at UINT64_MAX
  // instead of wrapping, as the recount below does.
  hooks.on_entry = [&](const zip::WrittenEntry& e) {
    if ((*planned)[e.index].saved_variables)
      sv_bytes = sv_bytes > UINT64_MAX - e.size ? UINT64_MAX : sv_bytes + e.size;
    progress.advance();
  };
  if (auto r = zip::write_entries(*writer, sources, hooks); !r) return fail(zip_error(r.error()));
  // Has to come before the manifest is turned into text, or the package would state the caller's
  // earlier figure.
  req.manifest.metadata.savedVariablesBytes = sv_bytes;

  // The size limit applies to pictures read from disk; bytes held in the request are added as
  // given. A name under screenshots/ that is_screenshot_entry refuses comes to light only in the
  // read-back.
  auto add_picture = [&](const ExportPicture& pic) -> ExportResult<void> {
    if (auto c = check_export_cancelled(req.cancel); !c) return c;
    std::string bytes;
    if (const auto* path = std::get_if<fs::Path>(&pic.source)) {
      auto data = fs::read_file(*path, kPictureLimit);
      if (!data) return fail(io_error(data.error()));
      bytes = std::move(*data);
    } else {
      bytes = std::get<std::string>(pic.source);
    }
    if (auto r = writer->add_bytes(pic.archiveName, bytes); !r) return fail(zip_error(r.error()));
    return {};
  };
  for (const auto& pic : req.screenshots) {
    if (auto r = add_picture(pic); !r) return fail(r.error());
  }
  if (req.banner) {
    if (auto r = add_picture(*req.banner); !r) return fail(r.error());
  }

  if (auto c = check_export_cancelled(req.cancel); !c) return fail(c.error());
  std::string manifest_text;
  // Building the text can throw, while this function reports failures by value, so the exception
  // is turned into an export error here.
  try {
    manifest_text = write_export_manifest(req.manifest);
  } catch (const std::exception& e) {
    return fail(export_failed_error(e.what()));
  }
  if (auto r = writer->add_bytes(kManifestEntryName, manifest_text); !r)
    return fail(zip_error(r.error()));
  // Progress moves once for each WTF file written and once for the manifest; pictures do not
  // count.
  progress.advance();
  // The last look at the cancel flag: a cancellation that comes later no longer stops the export.
  if (auto c = check_export_cancelled(req.cancel); !c) return fail(c.error());
  // A zip file's directory is written at its end, so the package cannot be opened for reading
  // before this.
  if (auto r = writer->finish(); !r) return fail(zip_error(r.error()));
  // The package is read back once: its check and the byte count below use
  // the same reader.
  auto reader = open_export_package(req.destination);
  if (!reader) return fail(reader.error());
  auto manifest = check_export_package(*reader);
  if (!manifest) return manifest;

  // The entries themselves must add up to the byte count the manifest
  // states, or every import would refuse the package.
  std::unordered_set<std::string_view> sv_names;
  for (const auto& f : *planned)
    if (f.saved_variables) sv_names.insert(f.name);
  // Two SavedVariables files of 700 and 324 bytes must be stated as 1024 in the manifest and add
  // up to 1024 here.
  std::uint64_t stored = 0;
  for (std::uint64_t i = 0; i < reader->size(); ++i) {
    auto info = reader->entry(i);
    if (!info) return fail(read_error(info.error()));
    if (sv_names.contains(info->name))
      stored = stored > UINT64_MAX - info->size ? UINT64_MAX : stored + info->size;
  }
  if (stored != manifest->metadata.savedVariablesBytes)
    return fail(
        validation_failed_error("Manifest metadata does not match exported content metadata."));
  return manifest;
}

// Runs the same checks as the writer except the recount of SavedVariables bytes, which needs the
// writer's plan to know the entries.
std::expected<ExportManifest, ExportEngineError> validate_export_package(const fs::Path& package) {
  auto reader = open_export_package(package);
  if (!reader) return fail(reader.error());
  return check_export_package(*reader);
}

namespace {

// Links are followed, so a link to a package is accepted. A missing path and one that is not a
// file give the same message.
ExportResult<zip::Reader> open_export_package(const fs::Path& package) {
  auto st = fs::status(package, fs::Follow::yes);
  if (!st || !st->is_file())
    return fail(invalid_archive_error(
        fmt::format("Export archive does not exist: {}", path_text(package))));
  auto reader = zip::Reader::open(package);
  if (!reader) return fail(read_error(reader.error()));
  return std::move(*reader);
}

// One pass over the entries, then the presence of the required parts, then the manifest's values;
// the first rule broken decides the error. Bad entries make the archive invalid, while missing
// parts and unfit manifest values are validation failures.
ExportResult<ExportManifest> check_export_package(zip::Reader& reader) {
  bool addons_seen = false;
  bool wtf_seen = false;
  std::optional<ExportManifest> manifest;
  for (std::uint64_t i = 0; i < reader.size(); ++i) {
    auto info = reader.entry(i);
    if (!info) return fail(read_error(info.error()));
    if (info->encrypted)
      return fail(invalid_archive_error(fmt::format("Encrypted archive entry: {}", info->name)));
    const std::string& name = info->name;
    // The name must match to the letter. Another spelling falls through to the top-level check and
    // is refused there.
    if (name == kManifestEntryName) {
      auto data = reader.read(i);
      if (!data) return fail(read_error(data.error()));
      auto parsed = parse_export_manifest(*data);
      if (!parsed) return fail(invalid_archive_error(parsed.error()));
      manifest = std::move(*parsed);
      continue;
    }
    std::vector<std::string> clean;
    // "." components are dropped and anything else that is not a normal name refuses the package,
    // so "WTF/./a.lua" is judged as "WTF/a.lua".
    for (const auto& c : path_rules::windows_path_components(name)) {
      if (c.kind == path_rules::ComponentKind::current) continue;
      if (c.kind != path_rules::ComponentKind::normal)
        return fail(invalid_archive_error(fmt::format("Unsupported archive entry path: {}", name)));
      clean.emplace_back(c.text);
    }
    if (clean.empty()) continue;
    const std::string& top = clean[0];
    if (text::iequals(top, "WTF") || text::iequals(top, "Interface")) {
      // "Interface" alone is allowed but does not count as addon content; the second component
      // must be AddOns.
      if (clean.size() >= 2 && text::iequals(top, "Interface") && text::iequals(clean[1], "AddOns"))
        addons_seen = true;
      else if (text::iequals(top, "WTF"))
        wtf_seen = true;
    } else if (text::iequals(top, "settings")) {
      // Settings entries do not set wtf_seen, so a character-neutral package still needs an entry
      // under WTF.
      auto parsed = path_rules::parse_settings_entry_path(name);
      if (!parsed)
        return fail(invalid_archive_error(
            fmt::format("Archive contains an unsupported settings entry: {} ({})", name,
                        parsed.error().message)));
    } else if (text::iequals(top, "screenshots")) {
      if (!is_screenshot_entry(name))
        return fail(invalid_archive_error(
            fmt::format("Archive contains an unsupported screenshot entry: {}", name)));
    } else {
      return fail(invalid_archive_error(
          fmt::format("Archive contains unsupported top-level path: {}", name)));
    }
  }
  if (!addons_seen)
    return fail(validation_failed_error("Export archive is missing Interface/AddOns content."));
  if (!wtf_seen) return fail(validation_failed_error("Export archive is missing WTF content."));
  if (!manifest)
    return fail(
        validation_failed_error("Export archive does not contain required metadata manifest."));
  const auto& m = *manifest;
  if (m.formatVersion != 1)
    return fail(validation_failed_error(
        fmt::format("Unsupported export format version: {}", m.formatVersion)));
  if (!text::iequals(m.packageKind, "ondri-profile"))
    return fail(
        validation_failed_error(fmt::format("Unexpected export package kind: {}", m.packageKind)));
  if (!is_package_file_name(m.packageName))
    return fail(
        validation_failed_error(fmt::format("Unexpected export package name: {}", m.packageName)));
  // Exact and case-sensitive, unlike the entry names above. Further list elements and any order
  // are accepted.
  auto has = [](const std::vector<std::string>& v, std::string_view s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  if (!has(m.metadata.includes, "Interface/AddOns") || !has(m.metadata.includes, "WTF"))
    return fail(
        validation_failed_error("Manifest includes list must contain Interface/AddOns and WTF."));
  if (!has(m.metadata.validation.requiredRoots, "Interface") ||
      !has(m.metadata.validation.requiredRoots, "WTF"))
    return fail(
        validation_failed_error("Manifest validation roots must contain Interface and WTF."));
  // The flag and the count must tell the same story: true with 0 files fails, and so does false
  // with 2.
  if (m.metadata.validation.containsSavedVariables != (m.metadata.savedVariablesFiles != 0))
    return fail(validation_failed_error(
        "Manifest saved variables flag does not match saved variable file count."));
  return std::move(*manifest);
}

}  // namespace

// A quick look that finds the manifest by name and runs none of the package checks, so a result
// does not mean the package would pass validation.
std::optional<ExportManifest> read_export_manifest(const fs::Path& package) {
  auto reader = zip::Reader::open(package);
  if (!reader) return std::nullopt;
  auto index = reader->find(kManifestEntryName);
  if (!index) return std::nullopt;
  auto info = reader->entry(*index);
  // The stated size is tested first, so an oversized manifest is turned away before any of it is
  // read; exactly 1,048,576 bytes still pass. The same limit is then given to the read itself.
  if (!info || info->size > kManifestReadLimit) return std::nullopt;
  auto data = reader->read(*index, kManifestReadLimit);
  if (!data) return std::nullopt;
  auto parsed = parse_export_manifest(*data);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace ondri::export_engine
