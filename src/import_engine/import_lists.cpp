/*
 * Works out the list data an import shows: file statuses, AddOn folders and versions, required
 * AddOns, mismatched paths and new names. Versions from package text and from installed files both
 * run through VersionScanner, so the two sides are read by the same rules and can be compared. The
 * functions keep no state between calls and only read from the installation. Failures while
 * reading it turn into an empty version or a status, not an error.
 */
#include "import_engine/import_lists.hpp"

#include <algorithm>
#include <array>

#include "addon_scanner/addon_scanner.hpp"
#include "path_rules/listings.hpp"
#include "support/text/text.hpp"

namespace ondri::import_lists {
namespace {

using import_engine::ImportAddonStatus;
using import_engine::ImportConflictKind;
using import_engine::ImportFileStatus;
using import_engine::RequiredAddonStatus;

// A line that has not shown a "##" start within this many bytes is dropped
// while the file streams, so a huge file list or binary line is never held.
constexpr std::size_t kEarlyCheckBytes = 4096;

// Reads "## Version: 1.2" as "1.2", with the key in any case. The key must match in full, so "##
// X-Version: 3" gives nothing, and so does an empty value, which lets the scan go on to later
// lines. The views point into `line`, hence the copy on return.
std::optional<std::string> version_of_line(std::string_view raw) {
  const std::string line = text::lossy_utf8(raw);
  std::string_view t = text::trim(line);
  if (!t.starts_with("##")) return std::nullopt;
  t.remove_prefix(2);
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (!text::iequals(text::trim(t.substr(0, colon)), "version")) return std::nullopt;
  const std::string_view value = text::trim(t.substr(colon + 1));
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// Feeds bytes and stops at the first version line.
class VersionScanner {
 public:
  // Takes the text in pieces of any size; an unfinished line waits in line_ for the next call.
  // Returns true once a version is found, after which the caller should stop feeding.
  bool feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t lf = bytes.find('\n');
      // Without a newline, lf is npos and substr takes all the remaining bytes.
      if (relevant_) line_.append(bytes.substr(0, lf));
      if (lf == std::string_view::npos) {
        if (relevant_ && line_.size() > kEarlyCheckBytes) {
          const std::string_view t = text::trim(line_);
          // Offset of the first character that is not blank. A line that is blank so far gets its
          // full size here, which makes `rest` empty and leaves the line undecided.
          const std::size_t lead =
              t.empty() ? line_.size() : static_cast<std::size_t>(t.data() - line_.data());
          const std::string_view rest = std::string_view(line_).substr(lead);
          // Fewer than four bytes are too few to judge, so a "##" cut in half by the end of a
          // piece is not thrown away.
          if (rest.size() >= 4 && !rest.starts_with("##")) {
            // The remaining bytes of this line are skipped until its newline, where end_line makes
            // the scanner attentive again.
            relevant_ = false;
            line_.clear();
          }
        }
        return false;
      }
      if (end_line()) return true;
      bytes.remove_prefix(lf + 1);
    }
    return false;
  }
  // Handles a last line that has no newline; without this call, a version there would be missed.
  void finish() {
    if (!line_.empty()) end_line();
  }
  const std::optional<std::string>& version() const { return version_; }

 private:
  // A dropped line leaves version_ as it was. The reset prepares for the next line, so one long
  // line does not hide a version after it.
  bool end_line() {
    if (relevant_) version_ = version_of_line(line_);
    line_.clear();
    relevant_ = true;
    return version_.has_value();
  }
  std::string line_;
  bool relevant_ = true;
  std::optional<std::string> version_;
};

std::string list_file_stem(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace

fs::Path game_file_path(const fs::Path& game_path, std::string_view entry_path) {
  fs::Path out = game_path;
  for (const auto& part : path_rules::path_component_strings(entry_path)) out /= part;
  return out;
}

// The conflict set is asked first and wins over the disk. Its paths must use '/', as backslashes
// are replaced before the lookup. Otherwise a path that is absent or whose status cannot be read
// is new, a directory in its place is a conflict, and anything else is unchanged.
ImportFileStatus saved_variables_status(const fs::Path& game_path, std::string_view entry_path,
                                        const std::set<std::string>& conflict_paths) {
  std::string path(entry_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (conflict_paths.contains(path)) return ImportFileStatus::conflict;
  auto st = fs::status(game_file_path(game_path, entry_path), fs::Follow::yes);
  if (!st || !st->exists()) return ImportFileStatus::new_;
  return st->is_directory() ? ImportFileStatus::conflict : ImportFileStatus::unchanged;
}

// "interface/addons/ElvUI/ElvUI.toc" gives "ElvUI": the first two parts match in any case, and the
// folder keeps the package's spelling.
std::optional<std::string> package_addon_folder(std::string_view entry_path) {
  const auto parts = path_rules::path_component_strings(entry_path);
  if (parts.size() < 3) return std::nullopt;
  if (!text::iequals(parts[0], "Interface") || !text::iequals(parts[1], "AddOns")) {
    return std::nullopt;
  }
  return parts[2];
}

std::optional<std::string> read_toc_version(std::string_view toc_text) {
  VersionScanner scanner;
  if (!scanner.feed(toc_text)) scanner.finish();
  return scanner.version();
}

// Gives nothing when the folder cannot be listed, has no TOC file or the read fails, so callers
// cannot tell these from a TOC without a version.
std::optional<std::string> installed_addon_version(const fs::Path& addon_folder) {
  auto listing = fs::list_dir(addon_folder, fs::Follow::yes);
  if (!listing) return std::nullopt;
  auto tocs = path_rules::list_installed_toc_files(*listing);
  if (tocs.empty()) return std::nullopt;
  // Sorting makes the fallback, the first TOC, independent of the order in which the directory was
  // listed.
  std::sort(tocs.begin(), tocs.end());
  const std::string folder = addon_folder.filename().native();
  // Points into `tocs`, which must not change from here on. A TOC named after the folder, in any
  // case, replaces this fallback.
  const fs::Path* chosen = &tocs.front();
  for (const auto& p : tocs) {
    if (text::iequals(list_file_stem(p.filename().native()), folder)) {
      chosen = &p;
      break;
    }
  }
  auto file = fs::ReadFile::open(*chosen);
  if (!file) return std::nullopt;
  VersionScanner scanner;
  // Reads 64 KiB at a time and stops at the first version; the scanner joins lines that cross two
  // reads.
  std::array<char, 65536> buf;
  for (;;) {
    auto n = file->read(buf);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    if (scanner.feed(std::string_view(buf.data(), *n))) return scanner.version();
  }
  scanner.finish();
  return scanner.version();
}

std::vector<ImportAddonEntry> collect_addon_compatibility(
    const std::set<std::string>& folders, const fs::Path& game_path,
    const std::map<std::string, std::string>& package_versions) {
  const fs::Path addons = addon_scanner::addons_dir(game_path.native());
  std::vector<ImportAddonEntry> out;
  for (const auto& folder : folders) {
    ImportAddonEntry entry;
    entry.name = folder;
    entry.path = "Interface/AddOns/" + folder;
    const fs::Path installed = addons / fs::Path(folder);
    auto st = fs::status(installed, fs::Follow::yes);
    if (st && st->is_directory()) {
      entry.status = ImportAddonStatus::installed;
      entry.localVersion = installed_addon_version(installed);
    } else {
      entry.status = ImportAddonStatus::missing;
    }
    // The map's keys must be folder names in ASCII lower case, or the package version is not
    // found.
    if (auto it = package_versions.find(text::ascii_lower(folder)); it != package_versions.end()) {
      entry.packageVersion = it->second;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Gives one result per reference, in the same order.
std::vector<RequiredAddon> required_addon_statuses(std::span<const SharedAddonReference> references,
                                                   const std::string& game_path) {
  std::vector<RequiredAddon> out;
  for (const auto& ref : references) {
    const auto found = addon_scanner::installed_addon_info(game_path, ref.folder);
    RequiredAddon r;
    r.folder = ref.folder;
    r.name = text::is_blank(ref.name) ? ref.folder : ref.name;
    r.provider = ref.provider;
    r.websiteUrl = ref.websiteUrl;
    // Trimming turns a blank version into an empty one, which the status check below treats as
    // unknown.
    r.packageVersion = std::string(text::trim(ref.version));
    if (found && found->version && !text::is_blank(*found->version)) {
      r.installedVersion = found->version;
    }
    if (!found) {
      // A differing version needs both sides known; if either is missing, the AddOn counts as
      // installed. This is a text comparison without regard to case, not an ordering: package
      // "2.0" differs from installed "1.9" and "2.1" alike.
      r.status = RequiredAddonStatus::missing;
    } else if (r.installedVersion && !r.packageVersion.empty() &&
               !text::iequals(*r.installedVersion, r.packageVersion)) {
      r.status = RequiredAddonStatus::versionDiffers;
    } else {
      r.status = RequiredAddonStatus::installed;
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> collect_target_paths(std::span<const ImportConflict> conflicts) {
  std::vector<std::string> out;
  for (const auto& c : conflicts) {
    if (c.kind == ImportConflictKind::typeMismatch) out.push_back(c.path);
  }
  return out;
}

// Returns positions, not names, so callers can reach the full records. The set must already be in
// unicode_lower form. Names are not compared with one another: with {"pvp"} in the set, "PvP",
// "Raid", "raid" gives 1 and 2.
std::vector<std::size_t> filter_new_names(std::span<const std::string> names,
                                          const std::unordered_set<std::string>& lower_names) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!lower_names.contains(text::unicode_lower(names[i]))) out.push_back(i);
  }
  return out;
}

}  // namespace ondri::import_lists
