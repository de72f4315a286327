/*
 * Binds a target character to the profile its source used in account-wide SavedVariables, and
 * merges Edit Mode layouts into an installed cache. The reporting pass over a package and the pass
 * that yields one file's content choose files by the same path rule and both go through
 * rewrite_profile_bindings, so a notice and the text follow one set of checks. The Edit Mode merge
 * is separate from these: it parses two files, appends to the installed one in memory and joins it
 * again. Results go back to the caller as values; the code here writes nothing to disk.
 */
#include "import_engine/identity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "edit_mode/edit_mode.hpp"
#include "import_engine/destination.hpp"
#include "import_engine/import_lists.hpp"
#include "import_engine/internal.hpp"
#include "import_engine/package.hpp"
#include "path_rules/entry_rules.hpp"
#include "profile_keys/profile_keys.hpp"
#include "support/text/text.hpp"

namespace ondri::import_engine {

using detail::fail;

namespace {

// Ranks statuses so that several files of one AddOn can share a notice: the higher number wins. A
// new status needs its own case, since a value without one falls through to 0 and would never
// replace another notice.
int severity(IdentityStatus s) {
  switch (s) {
    case IdentityStatus::passThrough:
      return 0;
    case IdentityStatus::adapted:
      return 1;
    case IdentityStatus::manualReview:
      return 2;
  }
  return 0;
}

// The part before the last '.', the whole name when the only dot leads it.
std::string_view file_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// The "Character - Realm" form, for example "Alpha - RealmOne", is what the profileKeys lookup
// searches for, so spacing and order matter.
std::string profile_key(const std::string& character, const std::string& realm) {
  return character + " - " + realm;
}

}  // namespace

std::string identity_addon_name(std::string_view stem) {
  // Matching ignores case but returns the spelling listed here, so "elvui.lua" and "ElvUI.lua" end
  // up under one notice. Other stems keep the case they came with.
  static constexpr std::array<std::string_view, 4> kNames{"ElvUI", "Plater", "Details",
                                                          "WeakAuras"};
  for (const auto n : kNames) {
    if (text::iequals(n, stem)) return std::string(n);
  }
  return std::string(stem);
}

IdentityOutcome identity_unchanged(std::string_view content, std::string_view message) {
  return IdentityOutcome{std::string(content), std::string(message), IdentityStatus::manualReview};
}

IdentityOutcome rewrite_profile_bindings(std::string_view content,
                                         const ImportProfileMapping& mapping) {
  const auto& s = mapping.source;
  const auto& t = mapping.target;
  // These four checks must stay ahead of the key building below, which dereferences all four
  // optionals. The first missing value decides the message.
  if (!s.characterName) return identity_unchanged(content, "No source character is selected.");
  if (!s.realmName) return identity_unchanged(content, "No source realm is selected.");
  if (!t.characterName) return identity_unchanged(content, "No target character is selected.");
  if (!t.realmName) return identity_unchanged(content, "No target realm is selected.");
  if (!text::is_valid_utf8(content))
    return identity_unchanged(
        content, "SavedVariables are not valid UTF-8; identity mapping requires manual review.");
  const std::string source_key = profile_key(*s.characterName, *s.realmName);
  const std::string target_key = profile_key(*t.characterName, *t.realmName);
  // The comparison is exact: "Alpha - RealmOne" and "alpha - realmone" count as different keys and
  // go on to the rewrite.
  if (source_key == target_key)
    return IdentityOutcome{std::string(content),
                           "Source and target character identity are identical.",
                           IdentityStatus::passThrough};
  // An empty result means there was no binding to copy from the source key, which is reported for
  // manual review with the content untouched. The count can exceed 1 when several tables in the
  // file bind the source.
  auto rewritten = profile_keys::copy_profile_key_binding(content, source_key, target_key);
  if (!rewritten)
    return identity_unchanged(
        content, "The source character has no profileKeys binding; select the profile in-game.");
  return IdentityOutcome{
      std::move(rewritten->text),
      fmt::format("Assigned {} profile binding(s) to {}. Overwrite replaces the complete "
                  "account-wide file; the automatic backup remains available.",
                  rewritten->count, target_key),
      IdentityStatus::adapted};
}

IdentityOutcome adapt_saved_variables_file(std::string_view relative_path, std::string_view content,
                                           const ImportProfileMapping& mapping) {
  if (path_rules::is_account_saved_variables_path(relative_path, mapping))
    return rewrite_profile_bindings(content, mapping);
  return IdentityOutcome{std::string(content), "No character identity adaptation is required.",
                         IdentityStatus::passThrough};
}

ImportResultOr<std::vector<IdentityNotice>> adapt_character_identity(
    const std::string& package_path, std::span<const PackageEntry> entries,
    const std::optional<ImportProfileMapping>& mapping) {
  std::vector<IdentityNotice> notices;
  // Just the source character is tested here. A mapping that has one but lacks a target still goes
  // on, and its account-wide files then get a manualReview notice from rewrite_profile_bindings.
  if (!mapping || !mapping->source.characterName) return notices;
  auto archive = PackageArchive::open(fs::Path(package_path));
  if (!archive) return std::unexpected(archive.error());
  // Declared outside the loop so that entries share one buffer instead of allocating anew.
  std::string content;
  for (const auto& e : entries) {
    if (e.isDirectory || !path_rules::is_wtf_path(e.relativePath) ||
        !path_rules::has_saved_variables_component(e.relativePath))
      continue;
    const auto parts = detail::plain_components(e.relativePath);
    if (parts.empty() || !text::is_valid_utf8(parts.back())) continue;
    std::string_view name = parts.back();
    // Backups count towards the AddOn of the file they copy: "ElvUI.lua.bak" becomes "ElvUI.lua",
    // then stem "ElvUI". Mixed case such as ".Bak" is not stripped, so that file yields the stem
    // "ElvUI.lua" and a notice of its own.
    if (name.ends_with(".bak") || name.ends_with(".BAK")) name.remove_suffix(4);
    const std::string_view stem = file_stem(name);
    if (stem.empty()) continue;
    const std::string addon = identity_addon_name(stem);
    // Starts as passThrough; the branches for files that are not account-wide set a message and
    // leave this status.
    IdentityNotice notice{addon, IdentityStatus::passThrough, {}};
    if (path_rules::is_account_saved_variables_path(e.relativePath, *mapping)) {
      // The size recorded in the entry is tested before reading, so a larger file costs no
      // extraction. A file of exactly the limit is still read.
      if (e.sizeBytes <= SAFE_ADAPTER_SIZE_LIMIT) {
        if (auto r = archive->read_into(e, content, SAFE_ADAPTER_SIZE_LIMIT); !r)
          return std::unexpected(r.error());
        // This run is for the message and status; the rewritten content is dropped.
        auto outcome = rewrite_profile_bindings(content, *mapping);
        notice.message = std::move(outcome.message);
        notice.status = outcome.status;
        // Swapping with a temporary gives the memory back, which clear() would not do. Buffers of
        // up to 1 MiB (1 << 20 bytes) are kept for the next entry.
        if (content.capacity() > (1u << 20)) std::string().swap(content);
      } else {
        notice.message = fmt::format(
            "{} data exceeds the safe adapter size limit; select the profile in-game.", addon);
        notice.status = IdentityStatus::manualReview;
      }
    } else if (addon == "WeakAuras") {
      notice.message =
          "WeakAuras stores displays globally; data is copied without identity rewriting.";
    } else {
      notice.message =
          fmt::format("{} character data follows the remapped filesystem path.", addon);
    }
    // Names are compared exactly here. On equal severity the earlier notice stays, so entry order
    // decides which message is shown.
    auto it = std::find_if(notices.begin(), notices.end(), [&](const IdentityNotice& n) {
      return n.addonName == notice.addonName;
    });
    if (it == notices.end()) {
      notices.push_back(std::move(notice));
    } else if (severity(notice.status) > severity(it->status)) {
      *it = std::move(notice);
    }
  }
  // Names that differ only in ASCII case compare equal, and the stable sort keeps them in the
  // order they were first met.
  std::stable_sort(notices.begin(), notices.end(), [](const auto& a, const auto& b) {
    return text::ascii_lower(a.addonName) < text::ascii_lower(b.addonName);
  });
  return notices;
}

std::optional<EditModeAccountMerge> merge_edit_mode_account_cache(
    const fs::Path& package_file, const fs::Path& installation_file,
    const std::optional<std::string>& preferred_name) {
  const std::string file_name = installation_file.filename().native();
  if (!text::is_valid_utf8(file_name) || !text::iequals(file_name, "edit-mode-cache-account.txt"))
    return std::nullopt;
  // The installed cache must already exist as a file; the merge extends one and does not create
  // one. Links are followed.
  if (auto st = fs::status(installation_file, fs::Follow::yes); !st || !st->is_file())
    return std::nullopt;
  auto read_cache = [](const fs::Path& p) -> std::optional<edit_mode::EditModeAccountCache> {
    auto data = fs::read_file(p, SAFE_ADAPTER_SIZE_LIMIT);
    if (!data || !text::is_valid_utf8(*data)) return std::nullopt;
    return edit_mode::parse_edit_mode_layouts(*data);
  };
  const auto package = read_cache(package_file);
  if (!package) return std::nullopt;
  // Not const, unlike the package cache, because the new layouts are appended to it below.
  auto installed = read_cache(installation_file);
  if (!installed) return std::nullopt;

  // Holds lower-case names: first the installed ones, then those added in the loop, so a name
  // repeated within the package is also caught.
  std::unordered_set<std::string> names;
  for (const auto& l : installed->layouts) names.insert(text::unicode_lower(l.name));
  const auto candidates = import_lists::filter_new_names(
      std::span<const edit_mode::EditModeLayout>(package->layouts), names,
      [](const edit_mode::EditModeLayout& l) { return l.name; });
  // With two or more new layouts one preferred name could not serve them all, so they keep their
  // own. A blank name counts as none given.
  const bool use_preferred =
      preferred_name && !text::is_blank(*preferred_name) && candidates.size() == 1;
  std::optional<EditModeAccountMerge> merge;
  for (const std::size_t index : candidates) {
    const std::string_view name =
        use_preferred ? std::string_view(*preferred_name) : package->layouts[index].name;
    auto layout = edit_mode::edit_mode_layout_name(*package, index, name);
    if (!layout) continue;
    // Checks the final name, which may be the preferred one and so was not covered by the filter
    // above. If "MyUI" is already installed, the layout is skipped and the result stays empty.
    if (!names.insert(text::unicode_lower(layout->name)).second) continue;
    // Copied first because the layout is moved away on the next line.
    std::string built = layout->name;
    const std::uint64_t at = edit_mode::push_edit_mode_layout(*installed, std::move(*layout));
    // The result names the first layout added and its position; later ones appear in the text
    // alone.
    if (!merge) merge = EditModeAccountMerge{{}, std::move(built), at};
  }
  if (!merge) return std::nullopt;
  // Joined after the loop so the text holds every appended layout.
  merge->text = edit_mode::join_edit_mode_tokens(*installed);
  return merge;
}

}  // namespace ondri::import_engine
