/*
 * Filters folder listings and lists of text down to the items a caller wants, keeping their order.
 * The listing functions judge entries by the status and name already in the listing and don't
 * touch the disk; keep_existing_files does look at it. Unsuitable items are left out without an
 * error, so a result can be empty.
 */
#include "path_rules/listings.hpp"

#include "addon_settings/classification.hpp"
#include "path_rules/components.hpp"
#include "support/text/text.hpp"

namespace ondri::path_rules {

std::vector<fs::Path> list_clone_source_files(std::span<const fs::DirEntry> listing) {
  std::vector<fs::Path> out;
  for (const auto& e : listing) {
    // A name that is not valid UTF-8 is skipped here, before the name rules see it.
    if (!e.status.is_file() || !text::is_valid_utf8(e.name)) continue;
    if (addon_settings::is_backup_or_old_file(e.name) || addon_settings::is_cache_md5(e.name))
      continue;
    out.push_back(e.path);
  }
  return out;
}

bool clone_settings_file_filter(std::span<const SettingsCategory> excluded, const fs::Path& file) {
  return addon_settings::settings_file_selected(file.filename().native(), excluded);
}

// Unlike list_clone_source_files, this makes no UTF-8 test of its own; the choice rests on the
// shared filter.
std::vector<fs::Path> list_clone_settings_folder_files(std::span<const fs::DirEntry> listing,
                                                       std::span<const SettingsCategory> excluded) {
  std::vector<fs::Path> out;
  for (const auto& e : listing) {
    if (e.status.is_file() && clone_settings_file_filter(excluded, e.path)) out.push_back(e.path);
  }
  return out;
}

std::vector<fs::Path> list_installed_toc_files(std::span<const fs::DirEntry> listing) {
  std::vector<fs::Path> out;
  for (const auto& e : listing) {
    if (!e.status.is_file()) continue;
    const auto dot = e.name.rfind('.');
    // A dot at position 0 starts a hidden name, not an extension, so ".toc" is skipped. The last
    // dot counts: "A.toc.bak" has the extension "bak".
    if (dot == std::string::npos || dot == 0) continue;
    const std::string_view ext = std::string_view(e.name).substr(dot + 1);
    if (text::is_valid_utf8(ext) && text::iequals(ext, "toc")) out.push_back(e.path);
  }
  return out;
}

// Returns the paths as given, not joined to `base`. "WTF/./a.lua" is looked up as base/WTF/a.lua,
// while a path with no normal part, such as ".", is skipped because it would name `base` itself.
std::vector<std::string> keep_existing_files(std::span<const std::string> paths,
                                             const fs::Path& base) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    fs::Path full = base;
    bool usable = false;
    for (const auto& c : windows_path_components(p)) {
      if (c.kind == ComponentKind::normal) {
        full /= std::string(c.text);
        usable = true;
      } else if (c.kind != ComponentKind::current) {
        // Needed because an earlier normal part may have set it: in "a/../b" the "a" does, and the
        // ".." must still rule the path out.
        usable = false;
        break;
      }
    }
    if (!usable) continue;
    const auto st = fs::status(full, fs::Follow::yes);
    if (st && st->is_file()) out.push_back(p);
  }
  return out;
}

std::vector<std::string> trimmed_non_empty_strings(std::span<const std::string> texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    const auto trimmed = text::trim(t);
    // Blank texts vanish, so positions in the result need not match those in `texts`.
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::vector<std::string> collect_backup_name_parts(std::string_view name) {
  std::vector<std::string> out;
  for (const auto part : text::split(name, '/'))
    if (!part.empty()) out.emplace_back(part);
  return out;
}

}  // namespace ondri::path_rules
