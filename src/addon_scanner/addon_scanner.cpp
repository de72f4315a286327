/*
 * Turns the folders under Interface/AddOns into sorted InstalledAddon records. The scan takes a
 * path that check_installation has accepted, lists the AddOns folder and hands each real subfolder
 * to scan_addon_folder, which picks one .toc file, streams it through the parser and borrows
 * missing identifiers from the others. Trouble with the AddOns folder itself fails the scan, while
 * trouble inside one AddOn is logged and leaves out that AddOn. installed_addon_info uses the same
 * folder reader for a single name.
 */
#include "addon_scanner/addon_scanner.hpp"

#include <algorithm>
#include <array>

#include "addon_scanner/toc.hpp"
#include "path_rules/components.hpp"
#include "support/fs/fs.hpp"
#include "support/log/log.hpp"
#include "support/text/text.hpp"

namespace ondri::addon_scanner {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto l = log::module("addon_scanner");
  return l;
}

// File names need not be UTF-8, so text for messages and records goes through a lossy conversion;
// the path itself is still used for file access.
std::string path_text(const fs::Path& p) { return text::lossy_utf8(p.native()); }

AddonScanError error(AddonScanErrorCode code, std::string message) {
  return AddonScanError{code, std::move(message)};
}

// The extension is the text after the last '.'; a name whose only '.' is its
// first character (".toc") has none.
bool has_toc_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return text::iequals(name.substr(dot + 1), "toc");
}

// Streams one .toc file through the parser, so that a gigantic file costs
// no more memory than its "##" lines.
fs::Result<TocFields> read_toc(const fs::Path& p) {
  auto f = fs::ReadFile::open(p);
  if (!f) return std::unexpected(f.error());
  TocParser parser;
  std::array<char, 65536> buf;
  for (;;) {
    auto n = f->read(buf);
    if (!n) return std::unexpected(n.error());
    // A read of zero bytes is the end of the file, not an error.
    if (*n == 0) break;
    parser.feed(std::string_view(buf.data(), *n));
  }
  // Pieces end at arbitrary bytes, so a line can span two of them. This call must come after the
  // last piece and before the fields are taken.
  parser.finish();
  return parser.fields();
}

// When no entry matches, the plain joined path is returned, so callers get a usable path to test
// and to name in an error.
fs::Path fixed_child(const fs::Path& dir, std::string_view name) {
  return fs::find_child(dir, name, true).value_or(dir / fs::Path(std::string(name)));
}

// Joins the three lists in the order given here and drops repeats without regard to ASCII case.
// The first spelling wins: "LibA, liba" followed by optional "LibB, LIBA" gives LibA, LibB.
std::vector<std::string> merge_dependencies(const TocFields& f) {
  std::vector<std::string> out;
  std::vector<std::string> seen;
  for (const auto* list : {&f.dependencies, &f.requiredDeps, &f.optionalDeps}) {
    for (const auto& item : *list) {
      std::string key = text::ascii_lower(item);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(std::move(key));
      out.push_back(item);
    }
  }
  return out;
}

}  // namespace

fs::Path addons_dir(const fs::Path& game) {
  return fixed_child(fixed_child(game, "Interface"), "AddOns");
}

AddonScanError addon_scan_failed_error(std::string_view message) {
  return error(AddonScanErrorCode::scanFailed, "AddOn scan failed: " + std::string(message));
}

std::vector<fs::Path> list_addon_toc_files(const std::vector<fs::DirEntry>& listing,
                                           const fs::Path& chosen) {
  std::vector<fs::Path> out;
  for (const auto& e : listing) {
    // Whether links count is up to the caller, through the Follow mode with which the listing was
    // made.
    if (e.path == chosen || !has_toc_extension(e.name)) continue;
    // Only what can be read as a file: a directory fails to read anyway,
    // and a pipe would block the scan.
    if (!e.status.is_file()) continue;
    out.push_back(e.path);
  }
  return out;
}

std::optional<InstalledAddon> scan_addon_folder(const fs::Path& folder) {
  const std::string directory_name = folder.filename().native();
  // A path that ends in a separator has an empty last part. Names that are not UTF-8 are left out
  // because directoryName is kept as text unchanged.
  if (directory_name.empty() || !text::is_valid_utf8(directory_name)) return std::nullopt;

  auto listing = fs::list_dir(folder, fs::Follow::no);
  if (!listing) {
    logger()->warn("Could not inspect TOC files in {}: {}", path_text(folder),
                   fs::error_text(listing.error()));
    return std::nullopt;
  }
  std::vector<const fs::DirEntry*> tocs;
  for (const auto& e : *listing) {
    // With Follow::no a link is seen as a link, so a linked .toc file cannot become the main one.
    if (e.status.is_file() && !e.status.is_link && has_toc_extension(e.name)) tocs.push_back(&e);
  }
  if (tocs.empty()) {
    logger()->debug("Skipping AddOn {} without TOC file", path_text(folder));
    return std::nullopt;
  }
  // The listing is in name-byte order, so without a file named after the
  // folder the first collected one is the ordinal first.
  const fs::DirEntry* chosen = tocs.front();
  const std::string wanted = directory_name + ".toc";
  // The match ignores case; if several names differ only in case, the first in listing order wins.
  for (const auto* e : tocs) {
    if (text::is_valid_utf8(e->name) && text::iequals(e->name, wanted)) {
      chosen = e;
      break;
    }
  }

  auto fields = read_toc(chosen->path);
  if (!fields) {
    logger()->warn("Could not read TOC file {}: {}", path_text(chosen->path),
                   fs::error_text(fields.error()));
    return std::nullopt;
  }

  InstalledAddon addon;
  addon.curseProjectId = fields->curseProjectId;
  addon.wagoId = fields->wagoId;
  // Just the two identifiers are filled from other files; version, author and the rest stay those
  // of the chosen one. For each identifier the first file that has it wins.
  if (!addon.curseProjectId || !addon.wagoId) {
    bool curse_missing = !addon.curseProjectId;
    bool wago_missing = !addon.wagoId;
    // This second listing follows links, so a linked .toc file may supply an identifier. Failures
    // here are passed over because the record is complete without one.
    if (auto again = fs::list_dir(folder, fs::Follow::yes)) {
      for (const auto& other : list_addon_toc_files(*again, chosen->path)) {
        if (!curse_missing && !wago_missing) break;
        auto more = read_toc(other);
        if (!more) continue;
        if (curse_missing && more->curseProjectId) {
          addon.curseProjectId = more->curseProjectId;
          curse_missing = false;
        }
        if (wago_missing && more->wagoId) {
          addon.wagoId = more->wagoId;
          wago_missing = false;
        }
      }
    }
  }

  addon.dependencies = merge_dependencies(*fields);
  addon.directoryName = directory_name;
  // A missing or blank title falls back to the folder's name, so the record has something to show
  // and sort by.
  addon.name = fields->title && !text::is_blank(*fields->title) ? *fields->title : directory_name;
  addon.tocPath = path_text(chosen->path);
  addon.version = fields->version;
  addon.author = fields->author;
  return addon;
}

void sort_installed_addons(std::vector<InstalledAddon>& addons) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(addons.size());
  for (std::size_t i = 0; i < addons.size(); ++i)
    keys.emplace_back(text::ascii_lower(addons[i].name), i);
  // Sorts lower-cased keys paired with indexes, so each name is lowered once. The comparison reads
  // `addons` through those indexes, which is why records are moved out only after the sort.
  // "Alpha" in a2 and "alpha" in a1 tie on the key, and a1 comes first by folder.
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return addons[a.second].directoryName < addons[b.second].directoryName;
  });
  std::vector<InstalledAddon> sorted;
  sorted.reserve(addons.size());
  for (const auto& k : keys) sorted.push_back(std::move(addons[k.second]));
  addons = std::move(sorted);
}

Result<path_rules::InstallationPath, AddonScanError> check_installation(
    const std::string& game_path) {
  auto installation = path_rules::InstallationPath::check(game_path);
  if (!installation)
    return std::unexpected(
        error(AddonScanErrorCode::invalidInstallationPath, installation.error()));
  return std::move(*installation);
}

Result<std::vector<InstalledAddon>, AddonScanError> scan_wow_addons(
    const path_rules::InstallationPath& installation) {
  const fs::Path dir = addons_dir(installation.path());
  // Follows links, so AddOns may itself be a link to a directory. A path that does not exist
  // passes this check and is reported as missing below.
  auto st = fs::status(dir, fs::Follow::yes);
  if (!st) return std::unexpected(addon_scan_failed_error(fs::error_text(st.error())));
  if (!st->is_directory()) {
    return std::unexpected(error(AddonScanErrorCode::addonsDirectoryMissing,
                                 "Missing AddOns directory at " + path_text(dir)));
  }
  auto listing = fs::list_dir(dir, fs::Follow::no);
  if (!listing) {
    return std::unexpected(addon_scan_failed_error("Could not enumerate AddOns directory " +
                                                   path_text(dir) + ": " +
                                                   fs::error_text(listing.error())));
  }
  std::vector<InstalledAddon> out;
  for (const auto& e : *listing) {
    // Linked AddOn folders are not installed AddOns; loose files are not either.
    if (!e.status.is_directory() || e.status.is_link) continue;
    if (auto addon = scan_addon_folder(e.path)) out.push_back(std::move(*addon));
  }
  sort_installed_addons(out);
  return out;
}

std::optional<InstalledAddon> installed_addon_info(const fs::Path& game, std::string_view folder) {
  // The name is joined to the AddOns path, so anything that could lead to another level is turned
  // away first. The backslash is refused on every platform.
  if (folder.empty() || folder == "." || folder == ".." ||
      folder.find_first_of("/\\") != std::string_view::npos) {
    return std::nullopt;
  }
  const fs::Path path = addons_dir(game) / fs::Path(std::string(folder));
  // Links are followed here, so a linked folder gets a record when asked for by name although a
  // scan skips it.
  auto st = fs::status(path, fs::Follow::yes);
  if (!st || !st->is_directory()) return std::nullopt;
  if (auto addon = scan_addon_folder(path)) return addon;
  // The folder exists but gave no record; the empty tocPath tells the caller so.
  InstalledAddon minimal;
  minimal.name = std::string(folder);
  minimal.directoryName = std::string(folder);
  return minimal;
}

}  // namespace ondri::addon_scanner
