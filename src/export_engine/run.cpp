// The export run: checks, file collection, statistics, pictures, manifest,
// the package written under its ".partial" name, read back, compared, and
// only then published under its final name.
#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "export_engine/internal.hpp"
#include "path_rules/components.hpp"
#include "path_rules/storage.hpp"
#include "support/cleanup/cleanup.hpp"
#include "support/fs/fs.hpp"
#include "support/text/text.hpp"
#include "support/zip/zip.hpp"

namespace ondri::export_engine {

namespace {

// Selections of this many SavedVariables files or more have their longest
// files deflated while they are checked, on machines of more cores than
// the checks and the settings walk take (four threads each).
constexpr std::size_t kManyToCheck = 512;
constexpr unsigned kSetUpThreads = 8;

std::atomic<int> forced_early_reads{-1};  // -1: by the selection and the machine

ExportResult<fs::Path> export_output_dir(const InstallationPath& installation,
                                         const std::optional<ExportScope>& scope) {
  auto dir = installation_exports_dir(installation);
  if (!dir) return fail(dir.error());
  fs::Path out = *dir;
  if (scope) {
    for (const auto* name : {&scope->accountName, &scope->realmName, &scope->characterName})
      if (*name) out /= fs::Path(path_rules::safe_folder_name(**name));
  }
  return out;
}

// The settings files the selection takes, in walk order.
ExportResult<std::vector<fs::Path>> collect_settings_files(const fs::Path& game,
                                                           const fs::Path& wtf,
                                                           const ExportSelection& s) {
  if (!s.includeSettings) return std::vector<fs::Path>{};
  auto files = list_export_files(wtf);
  if (!files) return fail(files.error());
  std::vector<fs::Path> out;
  for (auto& f : *files)
    if (settings_file_taken(f, game, wtf, s)) out.push_back(std::move(f));
  return out;
}

// The folders an export reads must be there; the game folder itself was
// checked when the installation was made.
ExportResult<void> check_installation(const fs::Path& game) {
  if (auto r = require_export_directory(addons_folder(game)); !r) return r;
  return require_export_directory(wtf_folder(game));
}

}  // namespace

bool reads_while_checking(std::size_t selected) {
  if (const int forced = forced_early_reads.load(); forced >= 0) return forced == 1;
  return selected >= kManyToCheck && zip::usable_cores() > kSetUpThreads;
}

void set_reads_while_checking(std::optional<bool> forced) {
  forced_early_reads.store(forced ? int(*forced) : -1);
}

ExportResult<ExportFileInfo> run_export(const InstallationPath& installation,
                                        const ExportSelection& s, const ProgressObserver& report,
                                        const std::atomic<bool>* cancel) {
  const fs::Path& game = installation.path();
  if (auto c = check_export_cancelled(cancel); !c) return fail(c.error());
  if (auto r = check_installation(game); !r) return fail(r.error());
  if (auto r = check_selection_path_texts(s); !r) return fail(r.error());
  const fs::Path wtf = wtf_folder(game);
  if (s.shareFromCharacter) {
    if (auto r = path_rules::validate_character_target(*s.shareFromCharacter); !r)
      return fail(export_failed_error(r.error().message));
  }
  // The settings walk and the SavedVariables checks each take a few
  // milliseconds per thousand files, before the first file can be read;
  // they run side by side. The SavedVariables' fault still comes first.
  auto settings_walk = std::async(
      std::launch::async, fs::faults::carry([&] { return collect_settings_files(game, wtf, s); }));
  // With many files to check, the checks take milliseconds before the
  // first file is read: the longest files are read and deflated meanwhile,
  // and what was made is used only once every check has passed. A few
  // hundred are checked in well under a millisecond, and starting threads
  // for them then only delayed the archive's own; on eight cores or fewer
  // they slowed the checks by more than they saved.
  std::optional<zip::DeflateAhead> ahead;
  if (reads_while_checking(s.savedVariablePaths.size())) ahead.emplace();
  auto sv =
      validate_saved_variables_selection(game, s.savedVariablePaths, ahead ? &*ahead : nullptr);
  auto settings = settings_walk.get();
  if (!sv) return fail(sv.error());
  std::erase_if(*sv, [&](const fs::Path& p) {
    return !path_in_shared_character(p, game, s.shareFromCharacter);
  });
  if (!settings) return fail(settings.error());

  // Sorted by place, so that only places move while sorting, each text
  // looked at once for whether it compares as it stands.
  struct Place {
    const fs::Path* path;
    int kind;  // 0: not plain; 1: plain and relative; 2: plain and absolute
  };
  std::vector<Place> order;
  order.reserve(sv->size() + settings->size());
  auto place_of = [](const fs::Path& p) {
    const std::string& t = p.native();
    return Place{&p, !plain_text(t) ? 0 : t.front() == '/' ? 2 : 1};
  };
  for (const auto& p : *sv) order.push_back(place_of(p));
  for (const auto& p : *settings) order.push_back(place_of(p));
  auto less = [](const Place& a, const Place& b) {
    if (a.kind != 0 && a.kind == b.kind)
      return plain_component_less(a.path->native(), b.path->native());
    return component_less(*a.path, *b.path);
  };
  std::stable_sort(order.begin(), order.end(), less);
  order.erase(
      std::unique(order.begin(), order.end(),
                  [&](const Place& a, const Place& b) { return !less(a, b) && !less(b, a); }),
      order.end());
  std::vector<fs::Path> combined;
  combined.reserve(order.size());
  for (const Place& p : order) combined.push_back(*p.path);

  auto out_dir = export_output_dir(installation, s.scope);
  if (!out_dir) return fail(out_dir.error());
  if (auto r = fs::create_directories(*out_dir); !r)
    return fail(directory_error(*out_dir, fs::error_text(r.error())));
  auto now = unix_now();
  if (!now) return fail(now.error());
  const std::string label = path_rules::installation_label(installation.text());

  // The folder count needs no file looked at; it is made meanwhile.
  auto directories = std::async(
      std::launch::async, fs::faults::carry([&] { return wtf_directory_count(wtf, combined); }));
  // Each file is looked at once, for the SavedVariables' statistics, the
  // check that every file is there and the sizes the package's plan uses.
  // The SavedVariables are among the files: the first of equal paths, which
  // the SavedVariables' own were, stayed.
  auto statuses = file_statuses(combined);
  std::unordered_map<std::string_view, std::size_t> place;
  place.reserve(combined.size());
  for (std::size_t i = 0; i < combined.size(); ++i) place.emplace(combined[i].native(), i);
  std::vector<fs::Result<fs::Status>> sv_statuses;
  sv_statuses.reserve(sv->size());
  for (const auto& p : *sv) {
    auto at = place.find(p.native());
    sv_statuses.push_back(at != place.end() ? statuses[at->second] : fs::status(p, fs::Follow::no));
  }
  auto sv_stats = file_stats(*sv, sv_statuses);
  if (!sv_stats) return fail(sv_stats.error());
  if (auto all = file_stats(combined, statuses); !all) return fail(all.error());

  ExportProgress progress{report, combined.size() == UINT64_MAX ? UINT64_MAX : combined.size() + 1,
                          0};
  progress.report_now();

  ExportProfileMetadata metadata;
  metadata.includes = {"Interface/AddOns", "WTF"};
  metadata.addonDirectories = 0;
  metadata.savedVariablesFiles = sv_stats->files;
  metadata.savedVariablesBytes = sv_stats->bytes;  // replaced by the bytes the writer stores
  metadata.wtfFiles = combined.size();
  metadata.wtfDirectories = directories.get();
  metadata.settingsAddonCount = s.settingsAddonCount;
  metadata.validation.requiredRoots = {"Interface", "WTF"};
  metadata.validation.containsSavedVariables = metadata.savedVariablesFiles != 0;

  const std::string file_name = package_file_name(s.profileName);

  CarriedPictures carried = carry_package_pictures(installation, s.carryPicturesFrom);
  std::vector<ExportPicture> screenshots = std::move(carried.screenshots);
  if (!s.screenshotPaths.empty()) {
    auto collected = collect_export_screenshots(s.screenshotPaths);
    if (!collected) return fail(collected.error());
    screenshots = std::move(*collected);
  }
  std::optional<ExportPicture> banner = std::move(carried.banner);
  auto chosen_banner = load_export_banner(s.bannerPath);
  if (!chosen_banner) return fail(chosen_banner.error());
  if (*chosen_banner) banner = std::move(*chosen_banner);

  ExportManifest manifest;
  manifest.packageName = file_name;
  manifest.createdAtUnix = *now;
  manifest.gameVersionLabel = label;
  manifest.profileName = text::trim(s.profileName);
  manifest.description = text::trim(s.description);
  manifest.profileId = text::trim(s.profileId);
  for (const auto& p : screenshots) manifest.screenshots.push_back(p.archiveName);
  manifest.banner = banner ? banner->archiveName : "";
  manifest.version = text::trim(s.version);
  manifest.summary = text::trim(s.summary);
  manifest.tags = normalize_export_tags(s.tags);
  manifest.changelog = text::trim(s.changelog);
  manifest.sharedAddons = s.sharedAddons;
  manifest.enabledAddonFolders = s.enabledAddonFolders;
  manifest.shareProfileKey = share_profile_key(s.shareFromCharacter);
  manifest.metadata = metadata;

  // Installations whose paths differ only in letter case share one output
  // folder, so two runs may write a package of the same name at once: each
  // writes its own partial file, created exclusively, and publishing is one
  // rename. Partial files of ended runs, and the single "<name>.partial" of
  // earlier versions, are removed first.
  const fs::Path final_path = *out_dir / fs::Path(file_name);
  const fs::Path partial = fs::partial_sibling(final_path);
  if (const std::string legacy = file_name + ".partial"; legacy.size() <= 255)
    if (auto r = fs::remove_file(*out_dir / fs::Path(legacy)); !r) return fail(io_error(r.error()));
  (void)fs::remove_stale_partials(*out_dir, false);

  ExportPackageRequest request;
  request.destination = partial;
  request.sharedCharacter = s.shareFromCharacter;
  request.gameFolder = game;
  request.progress = &progress;
  request.cancel = cancel;
  request.wtfFiles = std::move(combined);
  request.wtfStatuses = std::move(statuses);
  request.savedVariablesFiles = *sv;
  request.screenshots = std::move(screenshots);
  request.banner = std::move(banner);
  request.manifest = std::move(manifest);
  request.ahead = ahead ? &*ahead : nullptr;

  Cleanup remove_partial([&] { (void)fs::remove_file(partial); });
  auto written = write_export_package(request);
  if (!written) return fail(written.error());
  const ExportProfileMetadata& computed = request.manifest.metadata;
  if (!(written->metadata == computed))
    return fail(
        validation_failed_error("Manifest metadata does not match exported content metadata."));
  if (auto c = check_export_cancelled(cancel); !c) return fail(c.error());
  // One rename replaces an earlier package of the same name, so a failure
  // leaves the earlier package in place instead of losing it.
  if (auto r = fs::rename(partial, final_path); !r) return fail(io_error(r.error()));
  remove_partial.cancel();
  auto st = fs::status(final_path, fs::Follow::no);
  if (!st) return fail(io_error(st.error()));

  ExportFileInfo info;
  info.exportPath = path_text(final_path);
  info.fileName = file_name;
  info.createdAtUnix = std::to_string(*now);
  info.sizeBytes = st->size;
  info.gameVersionLabel = label;
  info.metadata = computed;
  return info;
}

ExportResult<ExportFileInfo> export_wow_profile(const InstallationPath& installation,
                                                const ExportSelection& selection,
                                                ProgressObserver progress, CancelFlag cancel) {
  auto slot = ExportSlot::acquire(installation);
  if (!slot) return fail(slot.error());
  return run_export(installation, selection, progress, cancel.get());
}

ExportResult<ExportSelection> default_export_selection(const InstallationPath& installation) {
  const fs::Path& game = installation.path();
  if (auto r = check_installation(game); !r) return fail(r.error());
  // The AddOns' listing and the walk of WTF read different folders; they
  // run side by side, and the listing's fault still comes first.
  const fs::Path wtf = wtf_folder(game);
  auto walk =
      std::async(std::launch::async, fs::faults::carry([&] { return list_export_files(wtf); }));
  auto entries = fs::list_types(addons_folder(game));
  auto files = walk.get();
  if (!entries) return fail(io_error(entries.error()));
  ExportSelection s;
  for (const auto& e : *entries) {
    if (e.status.is_link || !e.status.is_directory()) continue;
    s.addonDirectories.push_back(text::lossy_utf8(e.name));
  }
  std::stable_sort(
      s.addonDirectories.begin(), s.addonDirectories.end(),
      [](const std::string& a, const std::string& b) { return ascii_folded_less(a, b); });
  s.enabledAddonFolders = s.addonDirectories;
  if (!files) return fail(files.error());
  for (const auto& f : *files) {
    if (!path_has_saved_variables(f) || is_lua_backup_file(f)) continue;
    auto rel = relative_slash_text(f, game);
    if (!rel) return fail(export_failed_error("prefix not found"));
    s.savedVariablePaths.push_back(std::move(*rel));
  }
  std::stable_sort(
      s.savedVariablePaths.begin(), s.savedVariablePaths.end(),
      [](const std::string& a, const std::string& b) { return ascii_folded_less(a, b); });
  s.includeSettings = true;
  s.profileName = "Ondri Profile";
  return s;
}

ExportResult<ExportSizeEstimate> estimate_wow_export_size(const InstallationPath& installation,
                                                          const ExportSelection& s) {
  const fs::Path& game = installation.path();
  if (auto r = check_installation(game); !r) return fail(r.error());
  if (auto r = validate_export_selection(game, s); !r) return fail(r.error());
  auto sv = validate_saved_variables_selection(game, s.savedVariablePaths);
  if (!sv) return fail(sv.error());
  auto settings = collect_settings_files(game, wtf_folder(game), s);
  if (!settings) return fail(settings.error());
  auto sv_stats = file_stats(*sv);
  if (!sv_stats) return fail(sv_stats.error());
  auto settings_stats = file_stats(*settings);
  if (!settings_stats) return fail(settings_stats.error());
  auto add = [](std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
  };
  ExportSizeEstimate e;
  e.addonBytes = 0;
  e.savedVariablesBytes = sv_stats->bytes;
  e.settingsBytes = settings_stats->bytes;
  e.totalBytes = add(e.savedVariablesBytes, e.settingsBytes);
  e.fileCount = add(sv_stats->files, settings_stats->files);
  return e;
}

}  // namespace ondri::export_engine
