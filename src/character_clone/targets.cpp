// The folders a clone writes in, held to the rules the import and the
// restore keep: a link on the way to one may lead to a folder inside the
// installation, never outside it (the clone would write the player's files
// elsewhere, and its restore point could not be restored), and every write
// goes through the folder opened from the installation's real folder down
// without following links, so a link swapped in meanwhile is refused rather
// than followed.
#include <fmt/format.h>

#include <set>

#include "character_clone/clone_files.hpp"
#include "character_clone/errors.hpp"
#include "support/text/text.hpp"

namespace ondri::character_clone {

namespace {

std::string shown_path(const fs::Path& p) { return text::lossy_utf8(p.native()); }

// Compares whole path components, so /games/wow2 does not lie below /games/wow although the text
// begins alike. A folder counts as lying below itself, and the empty last component that a
// trailing slash leaves in `base` is skipped.
bool lies_below(const fs::Path& p, const fs::Path& base) {
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    if (bi->empty()) continue;
    if (pi == p.end() || *pi != *bi) return false;
  }
  return true;
}

CharacterCloneError leads_out_of_installation(const fs::Path& link) {
  return clone_failed(
      fmt::format("{} is a link to a folder outside the installation, and a clone never writes "
                  "through one; nothing was changed",
                  shown_path(link)));
}

// Falls back to the path as given when it cannot be resolved, so the caller's next file system
// call reports the error.
fs::Path real_game_folder(const fs::Path& game) {
  std::error_code ec;
  fs::Path real = std::filesystem::canonical(game, ec);
  return ec ? game : real;
}

}  // namespace

// Walks from the game folder down to `folder` with two paths in step: `spelled` follows the names
// as written, `real` the place they lead to. The result names the real folder from the real game
// folder down, free of links, with parts that do not exist yet at the end. If WTF/Account links to
// Shared inside the game folder, WTF/Account/ACC gives {"Shared", "ACC"}.
CloneResult<std::vector<std::string>> target_folder_components(const fs::Path& game,
                                                               const fs::Path& folder) {
  const fs::Path real_game = real_game_folder(game);
  const fs::Path rel = folder.lexically_relative(game);
  // The relative path is empty when none can be formed and begins with ".." when the folder lies
  // elsewhere. The game folder itself gives "." and passes with an empty list.
  if (rel.empty() || *rel.begin() == "..")
    return std::unexpected(clone_failed(
        fmt::format("{} is outside the installation; nothing was changed", shown_path(folder))));
  fs::Path spelled = game;
  fs::Path real = real_game;
  auto it = rel.begin();
  for (; it != rel.end(); ++it) {
    if (it->empty() || *it == ".") continue;
    spelled /= *it;
    auto st = fs::status(spelled, fs::Follow::no);
    if (!st)
      return std::unexpected(clone_failed(
          fmt::format("Could not read {}: {}", shown_path(spelled), fs::error_text(st.error()))));
    // Leaves `it` on the first missing part; the last loop adds that part and the rest as they are
    // spelled.
    if (!st->exists()) break;
    if (st->is_directory()) {
      real /= *it;
      continue;
    }
    if (st->type != fs::EntryType::symlink)
      return std::unexpected(
          clone_failed(fmt::format("Could not create {}: it is no folder", shown_path(spelled))));
    std::error_code ec;
    fs::Path target = std::filesystem::canonical(spelled, ec);
    // The target is fully resolved here, through chains of links too. A dangling link sets `ec`
    // and is refused like one that leads outside.
    auto tst = ec ? fs::Result<fs::Status>(fs::Status{}) : fs::status(target, fs::Follow::no);
    if (ec || !tst || !tst->is_directory() || !lies_below(target, real_game))
      return std::unexpected(leads_out_of_installation(spelled));
    // A link replaces the whole real path so far, not just its last part.
    real = std::move(target);
  }
  std::vector<std::string> out;
  for (const auto& c : real.lexically_relative(real_game))
    if (!c.empty() && c != ".") out.push_back(c.string());
  for (; it != rel.end(); ++it)
    if (!it->empty() && *it != ".") out.push_back(it->string());
  return out;
}

// The set names a folder once however many files go there. The two settings folders are added even
// when no file is copied into them, the SavedVariables folder only when there is a profile plan.
std::set<fs::Path> clone_target_folders(const path_rules::InstallationPath& installation,
                                        const CharacterCloneRequest& request,
                                        const CloneFileSet& set) {
  const fs::Path& game = installation.path();
  std::set<fs::Path> folders;
  for (const auto* list : {&set.characterFiles, &set.accountFiles})
    for (const auto& f : *list) folders.insert(f.target.parent_path());
  folders.insert(character_settings_dir(game, request.target).path);
  folders.insert(account_settings_dir(game, request.target.accountName).path);
  if (const auto plan = clone_profile_key_plan(installation, request))
    folders.insert(plan->savedVariablesDir.path);
  return folders;
}

// Resolves the folders without creating or writing anything and stops at the first one refused.
CloneResult<void> check_clone_targets(const path_rules::InstallationPath& installation,
                                      const CharacterCloneRequest& request,
                                      const CloneFileSet& set) {
  const fs::Path& game = installation.path();
  for (const auto& f : clone_target_folders(installation, request, set))
    if (auto r = target_folder_components(game, f); !r) return std::unexpected(r.error());
  return {};
}

// Resolves the folder anew on each call instead of relying on an earlier check_clone_targets,
// since the disk may have changed in between.
CloneResult<fs::Dir> open_target_folder(const fs::Path& game, const fs::Path& folder) {
  auto below = target_folder_components(game, folder);
  if (!below) return std::unexpected(below.error());
  fs::Path failed_at;
  auto dir = fs::Dir::open_below(real_game_folder(game), *below, true, &failed_at);
  if (dir) return std::move(*dir);
  // The components were just resolved and hold no links, so meeting a link or a non-folder here
  // means that the path changed after it was resolved.
  if (dir.error() == std::errc::too_many_symbolic_link_levels ||
      dir.error() == std::errc::not_a_directory)
    return std::unexpected(clone_failed(
        fmt::format("{} changed while the clone ran (it is now a link or no folder); nothing "
                    "was written through it",
                    shown_path(failed_at))));
  return std::unexpected(clone_failed(
      fmt::format("Could not create {}: {}", shown_path(failed_at), fs::error_text(dir.error()))));
}

}  // namespace ondri::character_clone
