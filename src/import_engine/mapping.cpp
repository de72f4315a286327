/*
 * Lists the account, realm and character scopes that a package's WTF paths name, and rewrites
 * entry paths from one scope to another. A mapping is accepted only when its source stands in the
 * list passed in and its target folder already exists. Entries of other accounts, and of other
 * realms or characters where the source names one, are dropped. Paths outside an account folder,
 * such as those of addons, keep their text. One failed check or one duplicate path fails the whole
 * mapping.
 */
#include "import_engine/mapping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_set>

#include "import_engine/destination.hpp"
#include "import_engine/internal.hpp"
#include "path_rules/components.hpp"
#include "support/text/text.hpp"

namespace ondri::import_engine {

using detail::fail;
using text::iequals;

namespace {

bool wtf_account_entry(const std::vector<std::string_view>& c) {
  return c.size() >= 3 && iequals(c[0], "WTF") && iequals(c[1], "Account");
}

// An absent value sorts before a present one, as false minus true is -1. That places an account
// before its realms and a realm before its characters.
int compare_optional(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return static_cast<int>(a.has_value()) - static_cast<int>(b.has_value());
  return a->compare(*b) < 0 ? -1 : (a->compare(*b) > 0 ? 1 : 0);
}

// The name must be a single ordinary component under the Windows path rules, so that it cannot
// lead out of the folder it is placed in.
bool plain_name(std::string_view name) {
  if (text::is_blank(name)) return false;
  // The length 3 is given because the set contains a NUL, at which a view made from the bare
  // literal would end.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  const auto parts = path_rules::windows_path_components(name);
  return parts.size() == 1 && parts[0].kind == path_rules::ComponentKind::normal;
}

ImportEngineError mapping_error(std::string_view text) { return import_failed_error(text); }

}  // namespace

// Accounts are ordered without regard to ASCII case, realms and characters by their exact bytes.
// Two accounts that differ only in case therefore compare equal at the same depth.
bool source_profile_order(const ImportProfileScope& a, const ImportProfileScope& b) {
  const std::string la = text::ascii_lower(a.accountName);
  const std::string lb = text::ascii_lower(b.accountName);
  if (la != lb) return la < lb;
  if (const int r = compare_optional(a.realmName, b.realmName); r != 0) return r < 0;
  return compare_optional(a.characterName, b.characterName) < 0;
}

std::vector<ImportProfileScope> collect_source_profiles(std::span<const PackageEntry> entries) {
  using Key = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>;
  // Scopes are distinct by exact spelling, so Acc and acc are listed as two.
  std::set<Key> seen;
  std::vector<ImportProfileScope> out;
  auto add = [&](ImportProfileScope s) {
    if (seen.insert(Key{s.accountName, s.realmName, s.characterName}).second)
      out.push_back(std::move(s));
  };
  // WTF/Account/A/R/C/x.lua yields three scopes: A, A with R, and A with R and C.
  // WTF/Account/A/R/x.txt yields only the first two, since a file in fifth place is no character
  // folder.
  for (const auto& e : entries) {
    const auto c = detail::plain_components(e.relativePath);
    const std::size_t n = c.size();
    if (!wtf_account_entry(c) || iequals(c[2], "SavedVariables")) continue;
    const std::string account(c[2]);
    add({account, std::nullopt, std::nullopt});
    if (n == 3 || iequals(c[3], "SavedVariables")) continue;
    // A file directly in the account folder names no realm.
    if (n == 4 && !e.isDirectory) continue;
    const std::string realm(c[3]);
    add({account, realm, std::nullopt});
    if (n >= 6 || (n == 5 && e.isDirectory)) add({account, realm, std::string(c[4])});
  }
  // A stable sort keeps scopes that compare equal in the order of the package.
  std::stable_sort(out.begin(), out.end(), source_profile_order);
  return out;
}

ImportResultOr<void> validate_profile_scope(const ImportProfileScope& scope,
                                            std::string_view label) {
  // This must hold before depths are compared, because a character without a realm would come out
  // at the depth of a realm.
  if (scope.characterName && !scope.realmName)
    return fail(mapping_error(fmt::format("A {} character requires a realm.", label)));
  auto check = [&](std::string_view kind, const std::string& name) -> ImportResultOr<void> {
    if (!plain_name(name))
      return fail(mapping_error(fmt::format("Invalid {} {}: {}", label, kind, name)));
    return {};
  };
  if (auto r = check("account", scope.accountName); !r) return r;
  if (scope.realmName) {
    if (auto r = check("realm", *scope.realmName); !r) return r;
  }
  if (scope.characterName) {
    if (auto r = check("character", *scope.characterName); !r) return r;
  }
  return {};
}

ImportResultOr<std::vector<PackageEntry>> apply_profile_mapping(
    const fs::Path& game, std::span<const PackageEntry> entries,
    const std::optional<ImportProfileMapping>& mapping,
    std::span<const ImportProfileScope> source_profiles) {
  // Without a mapping the entries are returned as they are, and the duplicate test below is not
  // run either.
  if (!mapping) return std::vector<PackageEntry>(entries.begin(), entries.end());
  const auto& source = mapping->source;
  const auto& target = mapping->target;
  if (auto r = validate_profile_scope(source, "source"); !r) return std::unexpected(r.error());
  if (auto r = validate_profile_scope(target, "target"); !r) return std::unexpected(r.error());
  // Gives -1 for an account, 0 for a realm and 1 for a character.
  auto depth = [](const ImportProfileScope& s) {
    return (s.characterName ? 1 : 0) - (s.realmName ? 0 : 1);
  };
  if (depth(source) != depth(target))
    return fail(mapping_error("Source and target profile scopes must have the same depth."));
  // The source must match a listed scope in exact spelling, although the entries are matched by
  // folded names further down.
  const bool listed =
      std::any_of(source_profiles.begin(), source_profiles.end(), [&](const auto& p) {
        return p.accountName == source.accountName && p.realmName == source.realmName &&
               p.characterName == source.characterName;
      });
  if (!listed)
    return fail(mapping_error("The selected source profile does not exist in the package."));
  std::vector<std::string> target_parts{"WTF", "Account", target.accountName};
  if (target.realmName) target_parts.push_back(*target.realmName);
  if (target.characterName) target_parts.push_back(*target.characterName);
  // The target folder may be reached through a link, but it must be a directory; the mapping does
  // not create it.
  const fs::Path target_dir = resolve_game_path(game, target_parts);
  if (auto st = fs::status(target_dir, fs::Follow::yes); !st || !st->is_directory())
    return fail(mapping_error(fmt::format("The selected target profile does not exist: {}",
                                          detail::path_text(target_dir))));

  std::vector<PackageEntry> out;
  std::unordered_set<std::string> keys;
  for (const auto& e : entries) {
    const auto c = detail::plain_components(e.relativePath);
    const std::size_t n = c.size();
    PackageEntry mapped = e;
    if (wtf_account_entry(c) && !iequals(c[2], "SavedVariables")) {
      if (!text::fold_equals(c[2], source.accountName)) continue;
      std::vector<std::string_view> parts{"WTF", "Account", target.accountName};
      std::size_t rest = 3;
      if (n > 3) {
        // SavedVariables and files directly in the account folder belong to the account, not to a
        // realm. They move to the target account even when the mapping names a realm or character.
        const bool realm_folder = !iequals(c[3], "SavedVariables") && (n > 4 || e.isDirectory);
        // When the source is only an account, this is skipped and realm folders keep their names
        // under the target account.
        if (source.realmName && realm_folder) {
          if (!text::fold_equals(c[3], *source.realmName) || !target.realmName) continue;
          parts.push_back(*target.realmName);
          rest = 4;
          // A file in fifth place belongs to the realm, so it is kept and moved with it even when
          // one character is mapped.
          if (n > 4 && source.characterName && (n > 5 || e.isDirectory)) {
            if (!text::fold_equals(c[4], *source.characterName) || !target.characterName) continue;
            parts.push_back(*target.characterName);
            rest = 5;
          }
        }
      }
      // The components after the mapped ones follow unchanged. With A/R/C mapped to B/S/D,
      // WTF/Account/A/R/C/x.lua has rest 5 and becomes WTF/Account/B/S/D/x.lua.
      for (std::size_t k = rest; k < n; ++k) parts.push_back(c[k]);
      std::string path;
      for (const auto& p : parts) {
        if (!path.empty()) path += '/';
        path += p;
      }
      mapped.relativePath = std::move(path);
    }
    // Source names are matched folded, so x.lua under Acc and under acc can both land on one
    // target path. That is refused, since one entry would otherwise replace the other. Entries
    // whose path was not changed are tested as well.
    if (!keys.insert(detail::path_key(mapped.relativePath)).second)
      return fail(mapping_error(
          fmt::format("Profile mapping creates a duplicate target path: {}", mapped.relativePath)));
    out.push_back(std::move(mapped));
  }
  return out;
}

}  // namespace ondri::import_engine
