// Package pictures: collected for a new export, carried from an earlier
// package, and read back as data URIs for display.
#include <fmt/format.h>

#include "export_engine/internal.hpp"
#include "path_rules/components.hpp"
#include "support/text/text.hpp"
#include "support/zip/zip.hpp"

namespace ondri::export_engine {

namespace {

// Pads to two places, so 1 becomes "01" and names sorted as text stay in number order.
std::string two_digits(std::size_t n) { return fmt::format("{:02}", n); }

// Keeps the picture's kind but replaces its name: "screenshots/03.jpg" with the stem "01" becomes
// "screenshots/01.jpg". An extension outside the accepted kinds becomes png.
std::string package_picture_name(std::string_view entry_name, std::string_view stem) {
  std::string ext = lower_extension(fs::Path(std::string(entry_name)).filename().native());
  if (!is_package_picture_extension(ext)) ext = "png";
  return fmt::format("screenshots/{}.{}", stem, ext);
}

// Any trouble with the entry gives nothing, so that one bad picture is skipped and the others are
// still carried. read_package_picture below is stricter and reports a failed read.
std::optional<std::string> read_carried_picture_entry(zip::Reader& reader, std::string_view name) {
  auto index = reader.find(name);
  if (!index) return std::nullopt;
  auto info = reader.entry(*index);
  if (!info || info->is_directory() || info->encrypted || info->size > kPictureLimit)
    return std::nullopt;
  // The size checked above is what the archive states about itself; passing the limit again bounds
  // the read as well.
  auto data = reader.read(*index, kPictureLimit);
  if (!data) return std::nullopt;
  return std::move(*data);
}

// The package's picture named by the manifest; nothing when it is absent,
// cannot be opened or is too large.
ExportResult<std::optional<std::string>> read_package_picture(zip::Reader& reader,
                                                              std::string_view name) {
  auto index = reader.find(name);
  if (!index) return std::nullopt;
  auto info = reader.entry(*index);
  if (!info || info->encrypted || info->size > kPictureLimit) return std::nullopt;
  auto data = reader.read(*index, kPictureLimit);
  if (!data) {
    // Passing the limit during the read counts the same as a stated size above it: no picture, not
    // an error. Other read failures are reported as a broken archive.
    if (data.error().kind == zip::Error::Kind::limit) return std::nullopt;
    // A system error code, when there is one, supplies the text; otherwise the zip reader's own
    // message does.
    return fail(invalid_archive_error(data.error().code ? fs::error_text(data.error().code)
                                                        : data.error().message));
  }
  return picture_data_uri(lower_extension(std::string(name)), *data);
}

ExportResult<zip::Reader> open_package(const fs::Path& path) {
  auto reader = zip::Reader::open(path);
  if (!reader)
    return fail(invalid_archive_error(reader.error().code ? fs::error_text(reader.error().code)
                                                          : reader.error().message));
  return std::move(*reader);
}

}  // namespace

// Expects the extension in lower case and without a dot, as the comparisons are exact. Whatever is
// not jpg, jpeg or webp is labelled image/png, an empty extension included.
std::string picture_data_uri(std::string_view ext, std::string_view bytes) {
  const std::string_view type = (ext == "jpg" || ext == "jpeg") ? "image/jpeg"
                                : ext == "webp"                 ? "image/webp"
                                                                : "image/png";
  return fmt::format("data:{};base64,{}", type, text::base64(bytes));
}

ExportResult<ExportPicture> load_export_picture(const std::string& path, std::string_view stem) {
  // Comes first because system calls take a path as ending at its first NUL and would look at a
  // different file than the one named.
  if (path_rules::path_text_has_nul(path))
    return fail(export_failed_error(fmt::format("Not a file: {}", path)));
  const std::string ext = lower_extension(fs::Path(path).filename().native());
  if (!is_package_picture_extension(ext))
    return fail(export_failed_error(fmt::format("Not a supported picture format: {}", path)));
  // Two looks at the path: this one follows links and describes the target, the one below
  // describes the entry itself. Both are needed to refuse a link that points to a regular file.
  auto st = fs::status(fs::Path(path), fs::Follow::yes);
  if (!st) return fail(io_error(st.error()));
  if (!st->exists())
    return fail(io_error(std::make_error_code(std::errc::no_such_file_or_directory)));
  auto own = fs::status(fs::Path(path), fs::Follow::no);
  if (!st->is_file() || !own || own->type == fs::EntryType::symlink)
    return fail(export_failed_error(fmt::format("Not a file: {}", path)));
  // Exactly kPictureLimit bytes is still accepted. The 8 in the message is written out by hand and
  // has to be changed together with the limit.
  if (st->size > kPictureLimit)
    return fail(export_failed_error(fmt::format("Picture is larger than {} MB: {}", 8, path)));
  // Only the path is kept and nothing is read yet, so the file must still be there when the
  // package is written. Carried pictures hold their bytes instead.
  return ExportPicture{fmt::format("screenshots/{}.{}", stem, ext), fs::Path(path)};
}

ExportResult<std::vector<ExportPicture>> collect_export_screenshots(
    const std::vector<std::string>& paths) {
  std::vector<ExportPicture> out;
  for (const auto& raw : paths) {
    const std::string p(text::trim(raw));
    if (p.empty()) continue;
    // Checked after blanks are skipped and before the file is touched: six pictures and any number
    // of blank paths pass, a seventh picture fails the whole collection.
    if (out.size() == kMaxScreenshots)
      return fail(export_failed_error(
          fmt::format("A package carries at most {} screenshots.", kMaxScreenshots)));
    // Numbered by what was accepted so far, so blank paths leave no gap in the names.
    auto pic = load_export_picture(p, two_digits(out.size() + 1));
    if (!pic) return fail(pic.error());
    out.push_back(std::move(*pic));
  }
  return out;
}

ExportResult<std::optional<ExportPicture>> load_export_banner(
    const std::optional<std::string>& path) {
  // No path or a blank one is a success without a banner; a path that names an unusable picture is
  // an error.
  if (!path || text::is_blank(*path)) return std::optional<ExportPicture>();
  auto pic = load_export_picture(std::string(text::trim(*path)), "banner");
  if (!pic) return fail(pic.error());
  return std::optional<ExportPicture>(std::move(*pic));
}

// Never reports an error: a missing, foreign or unreadable earlier package gives an empty result,
// and a single unreadable picture is left out.
CarriedPictures carry_package_pictures(const InstallationPath& installation,
                                       const std::optional<std::string>& from) {
  CarriedPictures out;
  if (!from || text::is_blank(*from)) return out;
  auto resolved = resolve_export_package(installation, std::string(text::trim(*from)));
  if (!resolved) return out;
  auto manifest = read_export_manifest(*resolved);
  if (!manifest) return out;
  auto reader = zip::Reader::open(*resolved);
  if (!reader) return out;
  std::size_t attempts = 0;
  for (const auto& name : manifest->screenshots) {
    if (!is_screenshot_entry(name)) continue;
    // Counts names tried, not pictures read, so a long list of missing entries ends after
    // kMaxScreenshots lookups.
    if (attempts++ == kMaxScreenshots) break;
    // New numbers follow the pictures actually read: if 02 is missing, the old 03 becomes 02.
    if (auto bytes = read_carried_picture_entry(*reader, name))
      out.screenshots.push_back(
          {package_picture_name(name, two_digits(out.screenshots.size() + 1)), std::move(*bytes)});
  }
  if (is_screenshot_entry(manifest->banner)) {
    if (auto bytes = read_carried_picture_entry(*reader, manifest->banner))
      out.banner =
          ExportPicture{package_picture_name(manifest->banner, "banner"), std::move(*bytes)};
  }
  return out;
}

// The result has two levels: an error when the package cannot be resolved or read, and a success
// holding nothing when there is no banner to show. An unreadable manifest counts as the latter.
ExportResult<std::optional<std::string>> read_wow_export_banner(
    const InstallationPath& installation, const std::string& export_path) {
  auto package = resolve_export_package(installation, export_path);
  if (!package) return fail(package.error());
  auto manifest = read_export_manifest(*package);
  if (!manifest || !is_screenshot_entry(manifest->banner)) return std::nullopt;
  auto reader = open_package(*package);
  if (!reader) return fail(reader.error());
  return read_package_picture(*reader, manifest->banner);
}

ExportResult<std::optional<std::string>> read_wow_export_thumbnail(
    const InstallationPath& installation, const std::string& export_path) {
  auto package = resolve_export_package(installation, export_path);
  if (!package) return fail(package.error());
  auto manifest = read_export_manifest(*package);
  if (!manifest) return std::nullopt;
  // Takes the first name that passes as a screenshot entry. If that picture is absent or too large
  // the thumbnail is empty; later ones are not tried.
  auto first = std::find_if(manifest->screenshots.begin(), manifest->screenshots.end(),
                            [](const std::string& n) { return is_screenshot_entry(n); });
  if (first == manifest->screenshots.end()) return std::nullopt;
  auto reader = open_package(*package);
  if (!reader) return fail(reader.error());
  return read_package_picture(*reader, *first);
}

ExportResult<std::vector<std::string>> read_wow_export_screenshots(
    const InstallationPath& installation, const std::string& export_path) {
  auto package = resolve_export_package(installation, export_path);
  if (!package) return fail(package.error());
  auto manifest = read_export_manifest(*package);
  if (!manifest) return std::vector<std::string>{};
  std::vector<std::string> names;
  for (const auto& n : manifest->screenshots) {
    if (names.size() == kMaxScreenshots) break;
    if (is_screenshot_entry(n)) names.push_back(n);
  }
  // Returns before the archive is opened, so a package without screenshots costs only the manifest
  // read.
  if (names.empty()) return std::vector<std::string>{};
  auto reader = open_package(*package);
  if (!reader) return fail(reader.error());
  std::vector<std::string> out;
  for (const auto& n : names) {
    auto pic = read_package_picture(*reader, n);
    // A picture that fails to read fails the whole call, while one that is absent or too large is
    // just skipped. The result can therefore be shorter than names, and positions need not match
    // the manifest.
    if (!pic) return fail(pic.error());
    if (*pic) out.push_back(std::move(**pic));
  }
  return out;
}

// Shows a picture from disk before it is packed, under the same conditions as load_export_picture,
// except that a non-file and an oversized file share one message.
ExportResult<std::string> read_profile_screenshot_preview(const std::string& picture_path) {
  if (path_rules::path_text_has_nul(picture_path))
    return fail(export_failed_error(
        fmt::format("Not a readable picture within the size limit: {}", picture_path)));
  const std::string ext = lower_extension(fs::Path(picture_path).filename().native());
  if (!is_package_picture_extension(ext))
    return fail(
        export_failed_error(fmt::format("Not a supported picture format: {}", picture_path)));
  auto st = fs::status(fs::Path(picture_path), fs::Follow::yes);
  if (!st) return fail(io_error(st.error()));
  if (!st->exists())
    return fail(io_error(std::make_error_code(std::errc::no_such_file_or_directory)));
  auto own = fs::status(fs::Path(picture_path), fs::Follow::no);
  if (!st->is_file() || !own || own->type == fs::EntryType::symlink || st->size > kPictureLimit)
    return fail(export_failed_error(
        fmt::format("Not a readable picture within the size limit: {}", picture_path)));
  // The limit is passed again because the file can grow between the status call and the read.
  auto data = fs::read_file(fs::Path(picture_path), kPictureLimit);
  if (!data) return fail(io_error(data.error()));
  return picture_data_uri(ext, *data);
}

}  // namespace ondri::export_engine
