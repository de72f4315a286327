// The picture files of a shared interface, written as 01.ext, 02.ext, ...
// into the UI's own folder below the installation's Pictures folder: fetched
// from their public addresses (each streamed into a temporary file, at most
// 8 MiB, and moved into place when whole) or copied out of a package.
#include <fmt/format.h>

#include "export_engine/package.hpp"
#include "path_rules/components.hpp"
#include "path_rules/storage.hpp"
#include "profile_pictures/picture_check.hpp"
#include "profile_pictures/profile_pictures.hpp"
#include "support/cleanup/cleanup.hpp"
#include "support/fs/fs.hpp"
#include "support/http/http.hpp"
#include "support/log/log.hpp"
#include "support/text/text.hpp"
#include "support/zip/zip.hpp"

namespace ondri::profile_pictures {
namespace {

// A longer list of addresses is refused whole, while the limit for packages below cuts the
// manifest's list short and tells nobody.
constexpr std::size_t kMaxDownloadedPictures = 8;
constexpr std::size_t kMaxExtractedPictures = 6;
// Holds for both sources: as the cap on a response body, as the limit when the temporary file is
// read back, and as the largest package entry taken. A picture of exactly this size passes.
constexpr std::uint64_t kMaxPictureBytes = 8'388'608;
// Each picture request: 60 s from the start to the last byte of the body.
constexpr http::Limits kPictureLimits{
    .connect = std::nullopt, .total = std::chrono::seconds(60), .stall = std::nullopt};

ProfilePictureError fail(ProfilePictureErrorKind kind, std::string message) {
  return ProfilePictureError{kind, std::move(message)};
}
ProfilePictureError picture_storage_error(const std::error_code& ec) {
  return fail(ProfilePictureErrorKind::storage, fs::error_text(ec));
}
ProfilePictureError picture_network_error(const http::Error& e) {
  return fail(ProfilePictureErrorKind::network, e.message);
}

std::string path_text(const fs::Path& p) { return text::lossy_utf8(p.native()); }

// Pads with a zero, so 3 gives "03" and the names sort in picture order. With at most 8 downloads
// and 6 extracted pictures, no number here needs a third digit.
std::string two_digits(std::size_t n) { return fmt::format("{:02}", n); }

// The extension a downloaded picture is saved with, from its Content-Type.
std::string downloaded_extension(std::optional<std::string_view> content_type) {
  // A missing header is no reason to refuse. jpg is the name for whatever the header does not
  // settle, and picture_fault judges the bytes later.
  if (!content_type) return "jpg";
  // A value with a control or non-ASCII byte is not parsed at all: "image/png" followed by \x01
  // gives jpg, not png.
  for (unsigned char c : *content_type)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return "jpg";
  // Parameters are cut off first: "image/PNG; charset=binary" becomes "image/PNG" and then
  // "image/png". Without a ';' find gives npos and the whole value is taken.
  std::string_view v = content_type->substr(0, content_type->find(';'));
  const std::string type = text::ascii_lower(text::trim(v));
  if (type == "image/png") return "png";
  if (type == "image/jpeg") return "jpg";
  if (type == "image/webp") return "webp";
  if (type == "image/avif") return "avif";
  return "jpg";
}

// The extension an extracted picture is saved with, from its entry name's.
std::string extracted_extension(std::string_view entry_ext) {
  // The bytes are not looked at here. An unknown extension such as gif, or none, becomes png,
  // where a download falls back to jpg.
  const std::string e = text::ascii_lower(entry_ext);
  if (e == "jpeg" || e == "jpg") return "jpg";
  if (e == "webp") return "webp";
  if (e == "avif") return "avif";
  return "png";
}

// The dot is sought in the last component alone, so "shots.v2/a" has no extension instead of
// "v2/a". The result comes without its dot and in its original case.
std::string entry_extension(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(last.substr(dot + 1));
}

// Keeps only letters, digits and '-' of the id, so the folder lies directly below the pictures
// folder: "../x" becomes "x". Ids that differ only in dropped characters, or after the 64th kept
// one, share a folder.
PictureResult<fs::Path> profile_pictures_dir(const std::string& game_path,
                                             const std::string& profile_id) {
  std::string folder;
  for (char c : profile_id) {
    // Counts kept characters, not those read: "{" and seventy 'a' give a name of sixty-four 'a'.
    if (folder.size() == 64) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
      folder.push_back(c);
  }
  if (folder.empty())
    return std::unexpected(fail(ProfilePictureErrorKind::invalidInput,
                                "A UI needs an id before its pictures can be stored."));
  // The installation's text names its pictures folder; a NUL would cut it short.
  if (path_rules::path_text_has_nul(game_path))
    return std::unexpected(
        fail(ProfilePictureErrorKind::invalidInput,
             fmt::format("The selected path is not a valid WoW installation directory: {}",
                         text::lossy_utf8(game_path))));
  auto base = path_rules::installation_storage_dir(game_path, path_rules::StorageKind::pictures);
  if (!base) return std::unexpected(fail(ProfilePictureErrorKind::storage, base.error()));
  return *base / folder;
}

// Both public functions call this after checking their input, so a refused request leaves no
// folder. A download that fails later does leave one.
PictureResult<fs::Path> created_pictures_dir(const std::string& game_path,
                                             const std::string& profile_id) {
  auto dir = profile_pictures_dir(game_path, profile_id);
  if (!dir) return dir;
  if (auto made = fs::create_directories(*dir); !made)
    return std::unexpected(picture_storage_error(made.error()));
  return dir;
}

// The final name is touched by the closing rename alone, so an earlier picture of the same name
// survives a failed fetch or check.
PictureResult<fs::Path> fetch_picture(const std::string& url, const fs::Path& folder,
                                      std::size_t n) {
  // The temporary file lies in the target folder so that the rename does not have to cross file
  // systems. It has no picture extension, because the type is known only when the response head
  // arrives.
  const fs::Path partial = fs::temp_sibling(folder / two_digits(n), "picture");
  // on_head can hand back no more than a string, so the full error, with its kind, is kept here
  // for the return below.
  std::optional<ProfilePictureError> refusal;
  std::string extension = "jpg";
  http::Request req(http::BodyCap{kMaxPictureBytes});
  req.url = url;
  req.user_agent = true;
  req.limits = kPictureLimits;
  req.redirects = http::Redirects::https_only;
  http::Sink sink;
  sink.on_head = [&](const http::Head& head) -> std::expected<void, std::string> {
    if (!head.success()) {
      refusal = fail(ProfilePictureErrorKind::network,
                     fmt::format("The picture could not be fetched ({}).", head.status));
      return std::unexpected(refusal->message);
    }
    extension = downloaded_extension(head.header("content-type"));
    return {};
  };
  auto got = http::download_to_file(req, partial, sink);
  if (!got) {
    // Order matters: a response turned down in on_head also ends the download with an error, so
    // the refusal is looked at before the error's own kind.
    if (refusal) return std::unexpected(*refusal);
    if (got.error().kind == http::Error::Kind::file)
      return std::unexpected(fail(ProfilePictureErrorKind::storage, got.error().message));
    if (got.error().kind == http::Error::Kind::too_large)
      return std::unexpected(fail(ProfilePictureErrorKind::network,
                                  "The picture is larger than the app accepts (8 MB)."));
    return std::unexpected(picture_network_error(got.error()));
  }
  const fs::Path file = folder / (two_digits(n) + "." + extension);
  // From here on the temporary file is this function's to delete on each early return.
  Cleanup remove_partial([&] { (void)fs::remove_file(partial); });
  // Kept only once it reads as a picture the app shows.
  auto bytes = fs::read_file(partial, kMaxPictureBytes);
  if (!bytes) return std::unexpected(picture_storage_error(bytes.error()));
  // A body that is no picture counts as a network error, as a bad status does; storage is kept for
  // trouble with the disk.
  if (auto why = picture_fault(*bytes))
    return std::unexpected(fail(ProfilePictureErrorKind::network,
                                fmt::format("The picture is not one the app accepts: {}.", *why)));
  // Replaces a file of the same number and extension only: a new 01.png leaves an older 01.jpg
  // standing.
  if (auto moved = fs::rename(partial, file); !moved)
    return std::unexpected(picture_storage_error(moved.error()));
  remove_partial.cancel();
  return file;
}

}  // namespace

// All addresses are checked before the folder is made or a request goes out. Pictures are then
// fetched one by one, and the first failure ends the call: files already in place stay, though
// their paths are not returned.
PictureResult<std::vector<std::string>> download_profile_pictures(
    const std::string& game_path, const std::string& profile_id,
    const std::vector<std::string>& urls) {
  // Succeeds before the id or the installation path is looked at.
  if (urls.empty()) return std::vector<std::string>{};
  if (urls.size() > kMaxDownloadedPictures)
    return std::unexpected(
        fail(ProfilePictureErrorKind::invalidInput,
             fmt::format("A UI carries at most {} pictures.", kMaxDownloadedPictures)));
  for (const auto& url : urls)
    if (url.size() < 8 || !url.starts_with("https://"))
      return std::unexpected(
          fail(ProfilePictureErrorKind::invalidInput, "Pictures are only fetched over https."));
  auto folder = created_pictures_dir(game_path, profile_id);
  if (!folder) return std::unexpected(folder.error());
  std::vector<std::string> written;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    auto file = fetch_picture(urls[i], *folder, i + 1);
    if (!file) {
      log::module("profile_pictures")
          ->warn("Picture {} of {} not fetched: {}", i + 1, urls.size(), file.error().message);
      return std::unexpected(file.error());
    }
    written.push_back(path_text(*file));
  }
  return written;
}

// Works in two passes: the chosen entries are first read into memory and judged, then the folder
// is made and the files are written. An archive that fails while being read thus leaves no file.
PictureResult<std::vector<std::string>> extract_package_pictures(const std::string& game_path,
                                                                 const std::string& profile_id,
                                                                 const std::string& export_path) {
  auto installation = path_rules::InstallationPath::check(game_path);
  if (!installation)
    return std::unexpected(fail(ProfilePictureErrorKind::storage, installation.error()));
  auto package = export_engine::resolve_export_package(*installation, export_path);
  if (!package)
    return std::unexpected(fail(ProfilePictureErrorKind::storage, package.error().message));
  auto manifest = export_engine::read_export_manifest(*package);
  // A manifest that cannot be read gives the same empty success as one that lists no pictures.
  if (!manifest || manifest->screenshots.empty()) return std::vector<std::string>{};
  auto invalid = [](std::string_view why) {
    return fail(ProfilePictureErrorKind::storage,
                fmt::format("Export archive is invalid: {}", why));
  };
  if (auto opened = fs::ReadFile::open(*package); !opened)
    return std::unexpected(invalid(fs::error_text(opened.error())));
  auto reader = zip::Reader::open(*package);
  if (!reader) return std::unexpected(invalid(reader.error().message));

  struct Picture {
    std::string bytes;
    std::string extension;
  };
  std::vector<Picture> kept;
  // The limit counts listed names, not kept pictures: if two of the first six are skipped, four
  // files are written and the seventh name is not tried.
  const std::size_t count = std::min(manifest->screenshots.size(), kMaxExtractedPictures);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = manifest->screenshots[i];
    auto index = reader->find(name);
    if (!index) continue;
    auto info = reader->entry(*index);
    // A missing or oversized entry is skipped, but one that fails in the read below ends the call,
    // since the archive itself is then taken as invalid.
    if (!info || info->size > kMaxPictureBytes) continue;
    auto bytes = reader->read(*index, kMaxPictureBytes);
    if (!bytes) return std::unexpected(invalid(bytes.error().message));
    // A package is outside input as much as a download: what is not a
    // picture is left out, as an entry too large is.
    if (auto why = picture_fault(*bytes)) {
      log::module("profile_pictures")->warn("Picture {} of the package left out: {}", name, *why);
      continue;
    }
    kept.push_back({std::move(*bytes), entry_extension(name)});
  }
  if (kept.empty()) return std::vector<std::string>{};
  auto folder = created_pictures_dir(game_path, profile_id);
  if (!folder) return std::unexpected(folder.error());
  std::vector<std::string> written;
  // Numbers run over the kept pictures, so a skipped entry leaves no gap in the file names.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const fs::Path file =
        *folder / (two_digits(i + 1) + "." + extracted_extension(kept[i].extension));
    if (auto w = fs::write_file_atomic(file, kept[i].bytes); !w)
      return std::unexpected(picture_storage_error(w.error()));
    written.push_back(path_text(file));
  }
  return written;
}

}  // namespace ondri::profile_pictures
