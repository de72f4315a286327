// Writes a staged package into the game folder, entry by entry: skipped,
// left alone because the installation already holds it, merged into the
// installation's own file, regenerated, or replaced. A file is never
// written in place: its new content goes to a temporary sibling in the
// destination's folder, which one rename moves over the destination.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "addon_scanner/addon_scanner.hpp"
#include "addon_scanner/enabled_addons.hpp"
#include "edit_mode/edit_mode.hpp"
#include "import_engine/destination.hpp"
#include "import_engine/identity.hpp"
#include "import_engine/import_lists.hpp"
#include "import_engine/internal.hpp"
#include "import_engine/macros.hpp"
#include "import_engine/run.hpp"
#include "profile_keys/profile_keys.hpp"
#include "support/jobs/jobs.hpp"
#include "support/text/text.hpp"

namespace ondri::import_engine {

using detail::fail;

namespace {

constexpr std::string_view kCharacterLayoutCache = "edit-mode-cache-character.txt";
constexpr std::string_view kAccountLayoutCache = "edit-mode-cache-account.txt";

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// floor(scale * part / whole) added to `base`, at most `cap`.
std::uint8_t percent_between(std::uint8_t base, unsigned scale, std::uint64_t part,
                             std::uint64_t whole, std::uint8_t cap) {
  if (whole == 0) return base;
  const auto share = jobs::scaled_share(part, whole, scale);
  if (share > 255) return cap;
  return static_cast<std::uint8_t>(std::min<unsigned>(base + static_cast<unsigned>(share), cap));
}

bool file_name_is(const fs::Path& p, std::string_view name) {
  const std::string n = p.filename().native();
  return text::iequals(n, name);
}

ImportEngineError os_failure(const std::error_code& ec, const fs::Path& p) {
  return import_failed_error(fmt::format("{}: {}", detail::path_text(p), fs::error_text(ec)));
}

// The new content moved over the destination: `fill` makes the temporary
// sibling, one rename puts it in place (rename replaces what stands there in
// one step, so no moment leaves the destination missing). The sibling goes
// again when a step fails.
template <typename Fill>
ImportResultOr<void> replace_through_sibling(const fs::Path& dst, Fill&& fill) {
  const fs::Path temp = import_temp_name(dst);
  if (auto r = fill(temp); !r) {
    (void)fs::remove_file(temp);
    return fail(os_failure(r.error(), temp));
  }
  if (auto r = fs::rename(temp, dst); !r) {
    (void)fs::remove_file(temp);
    return fail(os_failure(r.error(), dst));
  }
  return {};
}

ImportResultOr<void> write_text(const fs::Path& dst, std::string_view text) {
  return replace_through_sibling(dst, [&](const fs::Path& temp) -> fs::Result<void> {
    auto out = fs::WriteFile::create(temp, fs::WriteFile::Mode::exclusive);
    if (!out) return std::unexpected(out.error());
    if (auto w = out->write(text); !w) return w;
    return out->close();
  });
}

// The staged file is the run's own and goes with the staging folder, so on
// one file system it is moved rather than copied.
ImportResultOr<void> write_staged(const fs::Path& src, const fs::Path& dst) {
  return replace_through_sibling(dst, [&](const fs::Path& temp) -> fs::Result<void> {
    auto moved = fs::rename(src, temp);
    if (moved || moved.error().value() != EXDEV) return moved;
    auto copied = fs::copy_file_new(src, temp);
    if (!copied) return std::unexpected(copied.error());
    return {};
  });
}

std::vector<std::string_view> components_of(std::string_view path) {
  return detail::plain_components(path);
}

bool is_prefix(const std::vector<std::string_view>& prefix,
               const std::vector<std::string_view>& path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

fs::Path import_temp_name(const fs::Path& destination) {
  const std::string name = destination.filename().native();
  const std::string shown = !name.empty() && text::is_valid_utf8(name) ? name : "import";
  return destination.parent_path() /
         fmt::format(".{}.ondri-import-{}.tmp", shown, next_import_counter());
}

std::optional<std::string> package_stem(const std::string& package_path) {
  const fs::Path p(package_path);
  if (!p.has_filename()) return std::nullopt;
  const std::string stem = p.stem().native();
  if (stem.empty() || !text::is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

ImportResultOr<std::vector<ImportDestination>> resolve_import_destinations(
    const fs::Path& game_path, std::span<const PackageEntry> entries) {
  DestinationResolver resolver(game_path);
  // Per prefix (its path key): the disk path chosen for it, its text below
  // the game folder, and whether it exists.
  struct Chosen {
    fs::Path path;
    std::string relative;
    bool exists = false;
  };
  std::map<std::string, Chosen> chosen;
  std::vector<ImportDestination> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    const auto parts = components_of(e.relativePath);
    if (auto link = resolver.first_link(parts))
      return fail(
          error_of(ImportEngineErrorCode::invalidInstallationPath,
                   fmt::format("Import destination contains a symbolic link or junction: {}",
                               detail::path_text(*link))));
    const Chosen* at = nullptr;
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!key.empty()) key += '/';
      key += text::ascii_lower(parts[i]);
      auto it = chosen.find(key);
      if (it == chosen.end()) {
        Chosen c;
        if (at == nullptr || at->exists) {
          c.path = resolver.resolve(std::span<const std::string_view>(parts.data(), i + 1));
          auto st = fs::status(c.path, fs::Follow::no);
          c.exists = st && st->exists();
        } else {
          c.path = at->path / std::string(parts[i]);
        }
        c.relative = at == nullptr ? "" : at->relative + "/";
        c.relative += c.path.filename().native();
        it = chosen.emplace(key, std::move(c)).first;
      }
      at = &it->second;
    }
    fs::Path path = at ? at->path : game_path;
    std::string relative = at ? at->relative : std::string();
    out.push_back(ImportDestination{std::move(path), std::move(relative)});
  }
  return out;
}

ImportResultOr<ImportApplyOutcome> apply_import_files(const ImportApplyRequest& request) {
  std::set<std::string> conflict_set;
  for (const auto& c : request.conflicts) conflict_set.insert(c.path);
  const auto mismatch_texts = import_lists::collect_target_paths(request.conflicts);
  std::vector<std::vector<std::string_view>> mismatches;
  for (const auto& m : mismatch_texts) mismatches.push_back(components_of(m));

  // Fewest components first: a folder comes before what it holds, and the
  // AddOns' .toc files before every character's AddOns.txt, so the AddOn
  // scan for AddOns.txt already sees the AddOns the package brings.
  std::vector<PackageEntry> ordered(request.entries.begin(), request.entries.end());
  std::stable_sort(
      ordered.begin(), ordered.end(), [](const PackageEntry& a, const PackageEntry& b) {
        return components_of(a.relativePath).size() < components_of(b.relativePath).size();
      });
  auto where = resolve_import_destinations(request.gamePath, ordered);
  if (!where) return std::unexpected(where.error());

  const auto file_count = static_cast<std::uint64_t>(std::count_if(
      ordered.begin(), ordered.end(), [](const PackageEntry& e) { return !e.isDirectory; }));
  const std::uint64_t total = file_count == 0 ? 1 : file_count;
  std::uint64_t processed = 0;
  ImportApplyOutcome out;
  std::optional<fs::Path> character_layout;
  std::optional<EditModeAccountMerge> layout_merge;
  auto imported = [&](std::uint64_t bytes) {
    out.importedFiles = add(out.importedFiles, 1);
    out.importedBytes = add(out.importedBytes, bytes);
  };
  auto is_file = [](const fs::Path& p) {
    auto st = fs::status(p, fs::Follow::no);
    return st && st->is_file();
  };
  auto is_folder = [](const fs::Path& p) {
    auto st = fs::status(p, fs::Follow::no);
    return st && st->is_directory();
  };

  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const auto& e = ordered[i];
    if (request.cancel && request.cancel->load())
      return fail(
          error_of(ImportEngineErrorCode::importCancelled, std::string(kImportCancelledMessage)));
    const bool conflict = conflict_set.contains(path_to_slash_string(e.relativePath));
    const auto parts = components_of(e.relativePath);
    const bool under_mismatch = std::any_of(mismatches.begin(), mismatches.end(),
                                            [&](const auto& m) { return is_prefix(m, parts); });
    if (request.conflictResolution == ImportConflictResolution::skip &&
        (conflict || under_mismatch)) {
      if (!e.isDirectory) {
        out.skippedFiles = add(out.skippedFiles, 1);
        ++processed;
      }
      continue;
    }
    const fs::Path src = request.stagingFolder / e.relativePath;
    const fs::Path& dst = (*where)[i].path;

    if (e.isDirectory) {
      if (is_file(dst)) {
        if (auto r = fs::remove_file(dst); !r) return fail(os_failure(r.error(), dst));
      }
      if (auto r = fs::create_directories(dst); !r) return fail(os_failure(r.error(), dst));
      continue;
    }
    if (!conflict && is_file(dst)) {
      out.unchangedFiles = add(out.unchangedFiles, 1);
      ++processed;
      continue;
    }
    if (is_folder(dst)) {
      if (auto r = fs::remove_all(dst); !r) return fail(os_failure(r.error(), dst));
    }
    if (auto r = fs::create_directories(dst.parent_path()); !r)
      return fail(os_failure(r.error(), dst.parent_path()));
    if (file_name_is(dst, kCharacterLayoutCache)) character_layout = dst;

    if (request.binding && text::iequals(dst.extension().native(), ".lua") && is_file(dst)) {
      auto installed = fs::read_file(dst);
      auto staged = fs::read_file(src);
      if (installed && staged) {
        if (auto text = profile_keys::assign_profile_key_bindings(
                *installed, *staged, request.binding->sourceKey, request.binding->targetKey)) {
          if (auto r = write_text(dst, text->text); !r) return std::unexpected(r.error());
          imported(text->text.size());
          ++processed;
          continue;
        }
      }
    }

    if (!request.enabledAddonFolders.empty() && file_name_is(dst, "AddOns.txt")) {
      auto addons = addon_scanner::scan_wow_addons(request.gamePath.string());
      if (addons && !addons->empty()) {
        std::vector<std::string> folders;
        for (const auto& a : *addons) folders.push_back(a.directoryName);
        const std::vector<std::string> enabled(request.enabledAddonFolders.begin(),
                                               request.enabledAddonFolders.end());
        const std::string text =
            addon_scanner::format_addons_txt(addon_scanner::addons_txt_entries(folders, enabled));
        if (auto r = write_text(dst, text); !r) return std::unexpected(r.error());
        imported(text.size());
        ++processed;
        continue;
      }
    }

    if (is_file(dst) && file_name_is(dst, "macros-cache.txt")) {
      auto installed = fs::read_file(dst);
      auto staged = fs::read_file(src);
      std::optional<std::string> merged;
      if (installed && staged) merged = merge_macros_cache(*installed, *staged);
      if (!merged) {
        out.unchangedFiles = add(out.unchangedFiles, 1);
      } else {
        if (auto r = write_text(dst, *merged); !r) return std::unexpected(r.error());
        imported(merged->size());
      }
      ++processed;
      continue;
    }
    if (is_file(dst) && file_name_is(dst, kAccountLayoutCache)) {
      auto merge = merge_edit_mode_account_cache(src, dst, request.packageStem);
      if (!merge) {
        out.unchangedFiles = add(out.unchangedFiles, 1);
      } else {
        if (auto r = write_text(dst, merge->text); !r) return std::unexpected(r.error());
        imported(merge->text.size());
        layout_merge = std::move(merge);
      }
      ++processed;
      continue;
    }

    if (auto r = write_staged(src, dst); !r) return std::unexpected(r.error());
    auto st = fs::status(dst, fs::Follow::no);
    if (!st) return fail(os_failure(st.error(), dst));
    imported(st->size);
    ++processed;
    if (request.progress)
      request.progress(ImportPhase::applying, percent_between(58, 36, processed, total, 94),
                       std::nullopt);
  }

  if (layout_merge && character_layout) {
    // The character's slots follow the merged layout; this file was just
    // written by the apply, so the restore point covers it.
    if (auto text = fs::read_file(*character_layout, SAFE_ADAPTER_SIZE_LIMIT)) {
      if (auto updated =
              edit_mode::set_edit_mode_active_layouts(*text, layout_merge->layoutIndex + 2))
        (void)write_text(*character_layout, *updated);
    }
  }
  if (layout_merge) out.editModeLayout = layout_merge->layoutName;
  return out;
}

}  // namespace ondri::import_engine
