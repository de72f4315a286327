/*
 * Works out what a clone would do before any file is written: which files go from the source
 * character's folders to the target's, whether the AddOn profile keys can be switched, and the
 * counts told in advance. A request's names must pass the checks here before they are put into a
 * path. The file set is then listed from disk afresh on each call, for the plan as well as for the
 * restore point and the copy in run.cpp, so a later call sees files that changed in between.
 * Absolute and installation-relative paths are built side by side to keep both naming the same
 * file.
 */
#include <fmt/format.h>

#include <algorithm>

#include "addon_settings/classification.hpp"
#include "character_clone/clone_files.hpp"
#include "character_clone/errors.hpp"
#include "character_clone/run.hpp"
#include "path_rules/components.hpp"
#include "path_rules/listings.hpp"
#include "profile_keys/profile_keys.hpp"
#include "support/text/text.hpp"

namespace ondri::character_clone {

namespace {

// Kept out of the plain copy because its content depends on the account's layout list; the
// carry-over in run.cpp writes the target's own version instead.
constexpr std::string_view kCharacterEditModeCacheName = "edit-mode-cache-character.txt";

// The account is not part of the key: Source on Realm gives "Source - Realm" under whichever
// account the character is.
std::string profile_key(const CharacterTarget& t) { return t.characterName + " - " + t.realmName; }

// Follows links, so a linked folder counts; a status that cannot be read counts as no directory.
bool is_existing_directory(const fs::Path& p) {
  auto st = fs::status(p, fs::Follow::yes);
  return st && st->is_directory();
}

// On Windows a name with '\' or a drive prefix cannot exist, and a restore
// point would read it as a deeper path; such names are left where they are.
bool is_plain_windows_name(std::string_view name) {
  // The name must come out as one normal component: "weird\name.lua" splits into two and is
  // dropped.
  const auto parts = path_rules::windows_path_components(name);
  return parts.size() == 1 && parts[0].kind == path_rules::ComponentKind::normal;
}

// A folder that cannot be listed gives an empty list, not an error, so a character without
// SavedVariables simply has nothing to copy from there.
std::vector<fs::DirEntry> plain_entries(const fs::Path& folder) {
  auto listing = fs::list_dir(folder, fs::Follow::yes);
  if (!listing) return {};
  std::erase_if(*listing, [](const fs::DirEntry& e) { return !is_plain_windows_name(e.name); });
  return std::move(*listing);
}

// Anything but a readable regular file counts as 0 bytes. The size serves the plan's totals and
// the progress; the copy adds up the bytes it really wrote.
std::uint64_t size_of(const fs::Path& p) {
  auto st = fs::status(p, fs::Follow::yes);
  return st && st->is_file() ? st->size : 0;
}

// Each file keeps its name under `to`. The relative text is what the restore point request lists,
// so it must stay in step with the target path.
void plan_copies(std::vector<CloneFile>& out, const std::vector<fs::Path>& sources,
                 const GameFolder& to) {
  for (const auto& s : sources) {
    const std::string name = s.filename().string();
    const GameFolder target = to.child(name);
    out.push_back(CloneFile{s, target.path, target.relative, size_of(s)});
  }
}

}  // namespace

// Joins text without looking at the disk, so the child need not exist.
GameFolder GameFolder::child(std::string_view name) const {
  return GameFolder{path / fs::Path(std::string(name)), relative + "/" + std::string(name)};
}

// For folders the game names itself: one already there in another letter case is used with its
// spelling on disk. Without this, a folder SAVEDVARIABLES would be missed on a file system that
// tells case apart. If none is found the given name stands, so a new target still gets a path.
GameFolder GameFolder::fixed_child(std::string_view name) const {
  if (auto found = fs::find_child(path, name, true)) return child(found->filename().string());
  return child(name);
}

// The relative path starts at the WTF folder, as in "WTF/Account/ACC".
GameFolder account_settings_dir(const fs::Path& game, std::string_view account_name) {
  GameFolder wtf{game, ""};
  // WTF is looked up here and not through fixed_child, because child() on an empty relative path
  // would give "/WTF".
  if (auto found = fs::find_child(game, "WTF", true))
    wtf = GameFolder{*found, found->filename().string()};
  else
    wtf = GameFolder{game / "WTF", "WTF"};
  // Account, realm and character names are taken as the request spells them; the lookup by letter
  // case is for the fixed folder names.
  return wtf.fixed_child("Account").child(account_name);
}

GameFolder character_settings_dir(const fs::Path& game, const CharacterTarget& target) {
  return account_settings_dir(game, target.accountName)
      .child(target.realmName)
      .child(target.characterName);
}

// "ACC" and "acc" are one account. The answer decides whether account files are copied and whether
// profiles can be switched without them.
bool same_account(const CharacterCloneRequest& request) {
  return text::fold_equals(request.source.accountName, request.target.accountName);
}

namespace {

// The two characters' names, and that they are two.
CloneResult<void> check_clone_names(const CharacterCloneRequest& request) {
  // The source is checked before the target, and the first fault found is the one reported.
  for (const auto* t : {&request.source, &request.target}) {
    if (auto r = path_rules::validate_character_target(*t); !r)
      return std::unexpected(invalid_request(r.error().message));
  }
  const auto& s = request.source;
  const auto& t = request.target;
  // One folder under Windows whatever the letter case, Unicode included.
  if (text::fold_equals(s.accountName, t.accountName) &&
      text::fold_equals(s.realmName, t.realmName) &&
      text::fold_equals(s.characterName, t.characterName))
    return std::unexpected(invalid_request("The source and the target are the same character."));
  return {};
}

CharacterCloneError no_settings_folder(const CharacterTarget& source) {
  return invalid_request(fmt::format("{} of {} has no settings folder in this installation.",
                                     source.characterName, source.realmName));
}

}  // namespace

// The start for a caller that has the game path as text; the checked installation it returns is
// what the other functions take.
CloneResult<path_rules::InstallationPath> check_clone_start(const std::string& game_path,
                                                            const CharacterCloneRequest& request) {
  // Cut at a NUL, the text would name another folder than the one given.
  if (path_rules::path_text_has_nul(game_path))
    return std::unexpected(invalid_request(
        fmt::format("The selected path is not a valid WoW installation directory: {}", game_path)));
  // check_clone_request makes this check again, but a bad name has to be reported even when the
  // game path names no folder, which is found out next.
  if (auto r = check_clone_names(request); !r) return std::unexpected(r.error());
  // A game path that names no folder holds no settings folder either.
  auto installation = path_rules::InstallationPath::check(game_path);
  if (!installation) return std::unexpected(no_settings_folder(request.source));
  if (auto r = check_clone_request(*installation, request); !r) return std::unexpected(r.error());
  return std::move(*installation);
}

// Callers that already hold an installation start here, so the names are checked before they build
// the path below. Only the source folder must exist; a target without one is a new character and
// is accepted.
CloneResult<void> check_clone_request(const path_rules::InstallationPath& installation,
                                      const CharacterCloneRequest& request) {
  if (auto r = check_clone_names(request); !r) return r;
  if (!is_existing_directory(character_settings_dir(installation.path(), request.source).path))
    return std::unexpected(no_settings_folder(request.source));
  return {};
}

// Files of an excluded category are left out; a file of no category cannot be excluded this way
// and stays in.
std::vector<fs::Path> list_clone_settings_files(const fs::Path& folder,
                                                std::span<const SettingsCategory> excluded) {
  const auto listing = plain_entries(folder);
  return path_rules::list_clone_settings_folder_files(listing, excluded);
}

// Takes no categories: SavedVariables are copied whatever the request excludes.
std::vector<fs::Path> list_saved_variables_files(const fs::Path& folder) {
  const auto listing = plain_entries(folder);
  return path_rules::list_clone_source_files(listing);
}

// Reads the disk and writes nothing. Settings files come before SavedVariables for the character,
// and the other way round for the account.
CloneFileSet collect_clone_files(const path_rules::InstallationPath& installation,
                                 const CharacterCloneRequest& request) {
  const fs::Path& game = installation.path();
  const GameFolder s = character_settings_dir(game, request.source);
  const GameFolder t = character_settings_dir(game, request.target);
  CloneFileSet set;

  auto settings = list_clone_settings_files(s.path, request.excludedCategories);
  // This cache refers to a layout by number, where 2 is the first layout in the account's own
  // list. The same layout may stand third in another account's list, which makes it 4, so copying
  // the number as it is could choose a different layout.
  std::erase_if(settings, [](const fs::Path& p) {
    return text::iequals(p.filename().string(), kCharacterEditModeCacheName);
  });
  plan_copies(set.characterFiles, settings, t);
  // Each side's SavedVariables folder is looked up by itself, since the two may differ in letter
  // case.
  const GameFolder s_sv = s.fixed_child("SavedVariables");
  plan_copies(set.characterFiles, list_saved_variables_files(s_sv.path),
              t.fixed_child("SavedVariables"));

  // Within one account the source and target files would be the same ones, so the flag has an
  // effect across accounts only.
  if (request.includeAccountSettings && !same_account(request)) {
    const GameFolder sa = account_settings_dir(game, request.source.accountName);
    const GameFolder ta = account_settings_dir(game, request.target.accountName);
    plan_copies(set.accountFiles, list_saved_variables_files(sa.fixed_child("SavedVariables").path),
                ta.fixed_child("SavedVariables"));
    plan_copies(set.accountFiles, list_clone_settings_files(sa.path, request.excludedCategories),
                ta);
  }
  return set;
}

// The folder is always the target account's, which is the shared one when both characters are in
// one account. Across accounts without the account files there is no switch, and the plan reports
// that the profiles stay behind.
std::optional<CloneProfileKeyPlan> clone_profile_key_plan(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request) {
  if (!same_account(request) && !request.includeAccountSettings) return std::nullopt;
  const GameFolder ta = account_settings_dir(installation.path(), request.target.accountName);
  return CloneProfileKeyPlan{ta.fixed_child("SavedVariables"), profile_key(request.source),
                             profile_key(request.target)};
}

namespace detail {

// The plan; `dry_run` says whether profileKeyFiles is wanted (a run that
// has files to copy does not need it and saves reading every file).
CloneResult<CharacterClonePlan> plan(const path_rules::InstallationPath& installation,
                                     const CharacterCloneRequest& request, bool dry_run) {
  if (auto r = check_clone_request(installation, request); !r) return std::unexpected(r.error());
  const fs::Path& game = installation.path();
  const CloneFileSet set = collect_clone_files(installation, request);
  CharacterClonePlan plan;

  // Counts the targets that exist now, so a new character gives 0.
  for (const auto* list : {&set.characterFiles, &set.accountFiles}) {
    for (const auto& f : *list) {
      auto st = fs::status(f.target, fs::Follow::yes);
      if (st && st->is_file()) ++plan.overwrittenFiles;
    }
  }
  const auto switch_plan = clone_profile_key_plan(installation, request);
  if (switch_plan && dry_run) {
    // The source account's own folder: before the copy, its files are the
    // ones that will be switched.
    const fs::Path source_sv =
        account_settings_dir(game, request.source.accountName).fixed_child("SavedVariables").path;
    // The `false` makes this a count without writing; the run passes true for the real switch,
    // with the same size limit.
    plan.profileKeyFiles = profile_keys::rebind_profile_keys_in_dir(
                               source_sv, switch_plan->sourceKey, switch_plan->targetKey, false,
                               {.maxFileBytes = kMaxProfileKeyFileBytes})
                               .changedFileCount;
  }
  plan.profilesStayBehind = !switch_plan.has_value();
  // The count comes from the carry-over code itself with writing turned off, so both follow the
  // same decisions.
  if (dry_run && !addon_settings::is_excluded(request.excludedCategories, SettingsCategory::layout))
    plan.layoutFiles = edit_mode_layout_writes(installation, request);
  plan.characterFiles = set.characterFiles.size();
  plan.accountFiles = set.accountFiles.size();
  for (const auto& f : set.characterFiles) plan.characterBytes += f.size;
  for (const auto& f : set.accountFiles) plan.accountBytes += f.size;
  plan.crossesAccounts = !same_account(request);

  // Across accounts the account folder is searched even if its files are not requested, so that
  // its categories can still be offered.
  std::vector<fs::Path> folders{character_settings_dir(game, request.source).path};
  if (plan.crossesAccounts)
    folders.push_back(account_settings_dir(game, request.source.accountName).path);
  for (const auto& folder : folders) {
    // No exclusions are passed: a category the request leaves out must stay in the list.
    for (const auto& file : list_clone_settings_files(folder, {})) {
      const auto category = addon_settings::classify_wtf_file(file.filename().string());
      // Each category is listed once, in the order its first file is met; files of no category add
      // nothing.
      if (category && std::find(plan.availableCategories.begin(), plan.availableCategories.end(),
                                *category) == plan.availableCategories.end())
        plan.availableCategories.push_back(*category);
    }
  }
  return plan;
}

}  // namespace detail

CloneResult<CharacterClonePlan> plan_character_clone(
    const path_rules::InstallationPath& installation, const CharacterCloneRequest& request) {
  // The dry run fills in the profile and layout counts. Faults in the request are reported from
  // here, before the check for links out of the installation.
  auto planned = detail::plan(installation, request, true);
  if (!planned) return planned;
  // The page learns before the clone starts that it would be refused.
  if (auto r =
          check_clone_targets(installation, request, collect_clone_files(installation, request));
      !r)
    return std::unexpected(r.error());
  return planned;
}

}  // namespace ondri::character_clone
