/*
 * Supplies the steps that the export code shares: error values with fixed wording, path tests,
 * file walks with their totals, and the text rules for package names, tags and progress. Faults
 * from the file system go through io_error and leave through fail, which fits functions of
 * different result types. relative_below compares paths as written, so callers that must keep a
 * package inside the exports folder resolve both sides first. The text rules count code points,
 * not bytes, through code_points, and the package name adds a byte limit on top.
 */
#include <locale.h>
#include <clocale>
#include <cwctype>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>

#include <fmt/format.h>

#include "export_engine/game_rules.hpp"
#include "export_engine/internal.hpp"
#include "path_rules/components.hpp"
#include "support/text/text.hpp"

namespace ondri::export_engine {

// The prefix belongs to the code, and callers pass only the inner reason; the tests compare the
// joined text word for word.
ExportEngineError export_failed_error(std::string_view inner) {
  return {ExportEngineErrorCode::exportFailed, fmt::format("Creating export failed: {}", inner)};
}
ExportEngineError validation_failed_error(std::string_view inner) {
  return {ExportEngineErrorCode::validationFailed,
          fmt::format("Export validation failed: {}", inner)};
}
ExportEngineError invalid_archive_error(std::string_view inner) {
  return {ExportEngineErrorCode::invalidExportArchive,
          fmt::format("Export archive is invalid: {}", inner)};
}
ExportEngineError cancelled_error() {
  return {ExportEngineErrorCode::exportCancelled, std::string(kCancelledMessage)};
}
// File system faults carry the exportFailed code and wording whatever the step was, listing and
// deleting included.
ExportEngineError io_error(const std::error_code& ec) {
  return export_failed_error(fs::error_text(ec));
}
ExportEngineError missing_directory_error(const fs::Path& dir) {
  return {ExportEngineErrorCode::missingSourceDirectory,
          fmt::format("Missing required directory for export in installation: {}", path_text(dir))};
}
ExportEngineError directory_error(const fs::Path& dir, std::string_view reason) {
  return {ExportEngineErrorCode::exportDirectoryUnavailable,
          fmt::format("Could not prepare export directory at {}: {}", path_text(dir), reason)};
}
// Returning std::unexpected lets one helper end functions with different value types, as it
// converts to each ExportResult.
std::unexpected<ExportEngineError> fail(ExportEngineError e) {
  return std::unexpected(std::move(e));
}

// For messages and answers. Bytes that are not UTF-8 are replaced, so the text of such a path may
// not lead back to the file.
std::string path_text(const fs::Path& p) { return text::lossy_utf8(p.native()); }
std::string slash_text(const fs::Path& p) {
  std::string s = path_text(p);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

fs::Path wtf_folder(const fs::Path& game) {
  // When no such child is found the plain path is returned, so the result may not exist and
  // callers have to check it.
  if (auto p = fs::find_child(game, "WTF", true)) return *p;
  return game / "WTF";
}

fs::Path addons_folder(const fs::Path& game) {
  const std::array<std::string_view, 2> parts{"Interface", "AddOns"};
  if (auto p = fs::find_path(game, parts, true)) return *p;
  return game / "Interface" / "AddOns";
}

ExportResult<void> validate_game_path(const std::string& game_path) {
  if (auto r = path_rules::validate_game_path(game_path); !r)
    return fail({ExportEngineErrorCode::invalidInstallationPath, r.error()});
  return {};
}

// Looks at the path itself without following a link. A look that fails counts as a missing folder,
// so the caller gets one kind of error for both.
ExportResult<void> require_export_directory(const fs::Path& dir) {
  auto st = fs::status(dir, fs::Follow::no);
  if (!st || !st->is_directory()) return fail(missing_directory_error(dir));
  return {};
}

// A null flag means the work cannot be cancelled. Relaxed order is enough because the flag carries
// no other data with it.
ExportResult<void> check_export_cancelled(const std::atomic<bool>* cancel) {
  if (cancel && cancel->load(std::memory_order_relaxed)) return fail(cancelled_error());
  return {};
}

ExportResult<std::uint64_t> unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A negative count would wrap to a huge unsigned time below.
  if (since.count() < 0) return fail(export_failed_error("the system clock is set before 1970"));
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// Takes the last piece of the path by Windows rules, on other platforms too. A path that is empty,
// ends in a root or "..", or has a last piece that is not UTF-8 gives "unknown".
std::string installation_label(const std::string& game_path) {
  auto parts = rules::windows_components(game_path);
  if (parts.empty() || parts.back().kind != rules::ComponentKind::normal ||
      !text::is_valid_utf8(parts.back().text))
    return "unknown";
  return rules::safe_folder_name(parts.back().text);
}

ExportResult<fs::Path> installation_exports_dir(const std::string& game_path) {
  // The kind must match an entry of the storage folder table exactly. The folder is only named
  // here; callers create it or check that it exists.
  auto dir = rules::installation_storage_dir(game_path, "Exports");
  if (!dir) return fail(export_failed_error(dir.error()));
  return *dir;
}

// Compares whole components: "/a/b/c/d" below "/a/b" gives "c/d", while "/a/bc" gives nullopt. A
// path equal to its base gives an empty path, which still counts as below. Nothing is looked up on
// disk, so links and ".." must be resolved beforehand where they matter.
std::optional<fs::Path> relative_below(const fs::Path& p, const fs::Path& base) {
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi) {
    if (bi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *bi) return std::nullopt;
    ++pi;
  }
  fs::Path rel;
  for (; pi != p.end(); ++pi)
    if (!pi->empty()) rel /= *pi;
  return rel;
}

// Gives the resolved path of a package that must exist below the exports folder. The folder and
// the package are both resolved before the comparison, and a missing one of either ends in an I/O
// error.
ExportResult<fs::Path> resolve_export_package(const std::string& game_path,
                                              const std::string& package_path) {
  if (auto r = validate_game_path(game_path); !r) return fail(r.error());
  if (path_rules::path_text_has_nul(package_path))
    return fail(invalid_archive_error(
        fmt::format("The export package no longer exists: {}", package_path)));
  auto dir = installation_exports_dir(game_path);
  if (!dir) return fail(dir.error());
  std::error_code ec;
  fs::Path folder = std::filesystem::canonical(*dir, ec);
  if (ec) return fail(io_error(ec));
  fs::Path package = std::filesystem::canonical(fs::Path(package_path), ec);
  if (ec) return fail(io_error(ec));
  if (!relative_below(package, folder))
    return fail(
        invalid_archive_error("The export package is outside this installation's export folder."));
  return package;
}

// Only the first piece counts, without case: "wtf/Account" passes, while "/WTF" starts with a root
// and "WTF2/x" is another name.
bool path_starts_with_wtf(std::string_view path) {
  auto parts = rules::windows_components(path);
  return !parts.empty() && parts[0].kind == rules::ComponentKind::normal &&
         text::iequals(parts[0].text, "WTF");
}

// True when a whole component matches without case, so "savedvariables/x.lua" counts and
// "MySavedVariables/x.lua" does not.
bool path_has_saved_variables(const fs::Path& p) {
  for (const auto& c : p) {
    const std::string& s = c.native();
    if (s.empty() || s == "/" || s == "." || s == "..") continue;
    if (text::is_valid_utf8(s) && text::iequals(s, "SavedVariables")) return true;
  }
  return false;
}

bool is_lua_backup_file(const fs::Path& p) {
  const std::string name = p.filename().native();
  return !name.empty() && text::is_valid_utf8(name) && text::iends_with(name, ".lua.bak");
}

// Orders by components, so a folder's content stays together: "a/b" comes before "a-b", although
// '-' sorts before '/' in a plain text comparison.
bool component_less(const fs::Path& a, const fs::Path& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const fs::Path& x, const fs::Path& y) { return x.native() < y.native(); });
}

// "UI" and "ui" are equivalent here, neither being less, so a sorted container with this order
// would hold one of them. Letters outside ASCII are compared as their bytes.
bool ascii_folded_less(std::string_view a, std::string_view b) {
  return text::ascii_lower(a) < text::ascii_lower(b);
}

namespace {

ExportResult<void> walk_files(const fs::Path& item, std::vector<fs::Path>& out) {
  auto st = fs::status(item, fs::Follow::no);
  if (!st) return fail(io_error(st.error()));
  // Links are dropped before the directory test, so a link to a folder cannot lead the walk out of
  // the tree or in a circle.
  if (st->is_link || st->type == fs::EntryType::symlink) return {};
  if (!st->is_directory()) {
    out.push_back(item);
    return {};
  }
  auto entries = fs::list_dir(item, fs::Follow::no);
  if (!entries) return fail(io_error(entries.error()));
  for (const auto& e : *entries) {
    if (auto r = walk_files(e.path, out); !r) return r;
  }
  return {};
}

}  // namespace

// Files come in the order the folder listings give them. The first fault ends the walk and the
// partial list is discarded; a `folder` that is itself a file gives just that file.
ExportResult<std::vector<fs::Path>> list_export_files(const fs::Path& folder) {
  std::vector<fs::Path> out;
  if (auto r = walk_files(folder, out); !r) return fail(r.error());
  return out;
}

// A path that has vanished since it was listed is an error, so the totals are never given for only
// some of the files.
ExportResult<FileStats> file_stats(const std::vector<fs::Path>& paths) {
  FileStats s;
  for (const auto& p : paths) {
    auto st = fs::status(p, fs::Follow::no);
    if (!st || !st->exists())
      return fail(
          io_error(st ? std::make_error_code(std::errc::no_such_file_or_directory) : st.error()));
    std::uint64_t len = st->size;
    // A link counts with the length of its target text, not with the size of the file it leads to.
    if (st->type == fs::EntryType::symlink) {
      std::error_code ec;
      len = std::filesystem::read_symlink(p, ec).native().size();
    }
    s.files += 1;
    // The test comes before the addition, so the sum stops at the maximum and does not wrap.
    s.bytes = s.bytes > UINT64_MAX - len ? UINT64_MAX : s.bytes + len;
  }
  return s;
}

// Counts distinct folders between the files and WTF, without WTF itself:
// "Account/A/SavedVariables/x.lua" adds three, and a second file beside it adds none. Paths
// outside WTF count their folders up to the root, with case kept and a marker byte in front so
// that they cannot match a relative one.
std::uint64_t wtf_directory_count(const fs::Path& wtf, const std::vector<fs::Path>& paths) {
  std::set<std::string> seen;
  for (const auto& p : paths) {
    auto rel = relative_below(p, wtf);
    if (!rel) {
      // Outside WTF: walk up to the top of the path.
      for (fs::Path d = p.parent_path(); !d.empty() && d != d.root_path(); d = d.parent_path())
        seen.insert("\x01" + d.native());
      continue;
    }
    // Without ASCII case, as Windows (and the import's own count) sees folders.
    for (fs::Path d = rel->parent_path(); !d.empty(); d = d.parent_path())
      seen.insert(text::ascii_lower(d.native()));
  }
  return seen.size();
}

namespace {

// Code points of UTF-8 text; ill-formed bytes count one each.
std::vector<std::pair<char32_t, std::string_view>> code_points(std::string_view s) {
  // The views point into `s`, so its text must outlive the result.
  std::vector<std::pair<char32_t, std::string_view>> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length: 0xC3 >> 5 is 6 and means two bytes, 0xE2 >>
    // 4 is 14 and means three. A stray continuation byte falls through to one.
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 1;
    // A sequence cut off by the end of the text counts as a single byte, which keeps the loop
    // below from reading past the end.
    if (i + len > s.size()) len = 1;
    // Keeps the payload bits of the first byte; the loop adds six from each further one. For 0xC3
    // 0xA9 this is 3, then 3 * 64 + 0x29 = 0xE9.
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.emplace_back(cp, s.substr(i, len));
    i += len;
  }
  return out;
}

// The "other number" code points (superscripts, fractions, circled and
// ancient numbers) as Unicode 14 assigns them: numbers for the slug, though
// the C library's alphanumeric class leaves them out.
constexpr std::array<std::pair<char32_t, char32_t>, 71> kOtherNumbers{
    {{0xB2, 0xB3},       {0xB9, 0xB9},       {0xBC, 0xBE},       {0x9F4, 0x9F9},
     {0xB72, 0xB77},     {0xBF0, 0xBF2},     {0xC78, 0xC7E},     {0xD58, 0xD5E},
     {0xD70, 0xD78},     {0xF2A, 0xF33},     {0x1369, 0x137C},   {0x17F0, 0x17F9},
     {0x19DA, 0x19DA},   {0x2070, 0x2070},   {0x2074, 0x2079},   {0x2080, 0x2089},
     {0x2150, 0x215F},   {0x2189, 0x2189},   {0x2460, 0x249B},   {0x24EA, 0x24FF},
     {0x2776, 0x2793},   {0x2CFD, 0x2CFD},   {0x3192, 0x3195},   {0x3220, 0x3229},
     {0x3248, 0x324F},   {0x3251, 0x325F},   {0x3280, 0x3289},   {0x32B1, 0x32BF},
     {0xA830, 0xA835},   {0x10107, 0x10133}, {0x10175, 0x10178}, {0x1018A, 0x1018B},
     {0x102E1, 0x102FB}, {0x10320, 0x10323}, {0x10858, 0x1085F}, {0x10879, 0x1087F},
     {0x108A7, 0x108AF}, {0x108FB, 0x108FF}, {0x10916, 0x1091B}, {0x109BC, 0x109BD},
     {0x109C0, 0x109CF}, {0x109D2, 0x109FF}, {0x10A40, 0x10A48}, {0x10A7D, 0x10A7E},
     {0x10A9D, 0x10A9F}, {0x10AEB, 0x10AEF}, {0x10B58, 0x10B5F}, {0x10B78, 0x10B7F},
     {0x10BA9, 0x10BAF}, {0x10CFA, 0x10CFF}, {0x10E60, 0x10E7E}, {0x10F1D, 0x10F26},
     {0x10F51, 0x10F54}, {0x10FC5, 0x10FCB}, {0x11052, 0x11065}, {0x111E1, 0x111F4},
     {0x1173A, 0x1173B}, {0x118EA, 0x118F2}, {0x11C5A, 0x11C6C}, {0x11FC0, 0x11FD4},
     {0x16B5B, 0x16B61}, {0x16E80, 0x16E96}, {0x1D2E0, 0x1D2F3}, {0x1D360, 0x1D378},
     {0x1E8C7, 0x1E8CF}, {0x1EC71, 0x1ECAB}, {0x1ECAD, 0x1ECAF}, {0x1ECB1, 0x1ECB4},
     {0x1ED01, 0x1ED2D}, {0x1ED2F, 0x1ED3D}, {0x1F100, 0x1F10C}}};

bool is_other_number(char32_t cp) {
  // Finds the first range that starts after `cp`; only the one before it can hold `cp`. 0xBD lands
  // in 0xBC to 0xBE, while 0xBA falls after 0xB9 and is refused. The table must stay sorted and
  // without overlaps.
  auto it = std::upper_bound(kOtherNumbers.begin(), kOtherNumbers.end(), cp,
                             [](char32_t c, const auto& range) { return c < range.first; });
  return it != kOtherNumbers.begin() && cp <= std::prev(it)->second;
}

// ASCII is decided without a locale, then the number table, then the C library.
bool is_unicode_alphanumeric(char32_t cp) {
  if (cp < 0x80)
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  if (is_other_number(cp)) return true;
  // Made once on first use and kept for the life of the program, so the result does not depend on
  // the locale the process has set. If it cannot be made, the remaining characters outside ASCII
  // count as separators.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return false;
  return iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
}

// Cuts after `n` code points, so a multi-byte character is never split; a shorter text comes back
// whole.
std::string first_chars(std::string_view s, std::size_t n) {
  std::string out;
  std::size_t k = 0;
  for (auto& [cp, bytes] : code_points(s)) {
    if (k++ == n) break;
    out += bytes;
  }
  return out;
}

}  // namespace

std::size_t char_count(std::string_view s) { return code_points(s).size(); }

// Keeps letters and numbers and turns each run of other characters into one '_', with none at
// either end: " My -- UI! " gives "My_UI.ondri".
std::string package_file_name(std::string_view profile_name) {
  // A file name has at most 255 bytes: 80 characters outside the Basic
  // Multilingual Plane take 320. The slug stops at a character that would
  // not fit with ".ondri".
  constexpr std::size_t kSlugBytes = 255 - std::string_view(".ondri").size();
  std::string slug;
  std::size_t chars = 0;
  for (auto& [cp, bytes] : code_points(profile_name)) {
    // The limit is 255 - 6 = 249 bytes. With four-byte letters the slug stops after 62 of them at
    // 248 bytes, well before the 80 characters.
    if (slug.size() + std::string_view(bytes).size() > kSlugBytes) break;
    if (cp != '_' && is_unicode_alphanumeric(cp)) {
      slug += bytes;
      ++chars;
    } else if (!slug.empty() && slug.back() != '_') {
      // Added only after a kept character, so leading separators and repeats fall to the branch
      // below and add nothing to the count.
      slug += '_';
      ++chars;
    } else {
      continue;
    }
    if (chars >= 80) break;
  }
  while (!slug.empty() && slug.back() == '_') slug.pop_back();
  // A name with no letter or number, such as "!!!", leaves nothing to use.
  if (slug.empty()) return "profile.ondri";
  return slug + ".ondri";
}

// Gives at most six tags in their first order and spelling: "raid", " RAID ", "" and "pvp" become
// "raid" and "pvp".
std::vector<std::string> normalize_export_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const auto& tag : tags) {
    // Cut before the comparison, so two tags that differ only after the 40th character count as
    // repeats.
    std::string t = first_chars(text::trim(tag), 40);
    if (t.empty()) continue;
    if (std::any_of(out.begin(), out.end(),
                    [&](const std::string& o) { return text::iequals(o, t); }))
      continue;
    out.push_back(std::move(t));
    // Counted after the push, so blank and repeated tags do not use up a place.
    if (out.size() == 6) break;
  }
  return out;
}

// Without a character the key is empty, and list_wow_exports takes an empty key in a manifest as a
// package that is not a shared UI.
std::string share_profile_key(const std::optional<CharacterTarget>& c) {
  if (!c) return "";
  return fmt::format("{} - {}", c->characterName, c->realmName);
}

// Each kind has its own folder, so an account file and an account SavedVariables file of the same
// name get different entries.
std::string shared_settings_entry_name(SettingsFileKind kind, std::string_view file) {
  switch (kind) {
    case SettingsFileKind::accountSavedVariables:
      return fmt::format("settings/account/{}", file);
    case SettingsFileKind::characterSavedVariables:
      return fmt::format("settings/character/SavedVariables/{}", file);
    case SettingsFileKind::characterFile:
      return fmt::format("settings/character/{}", file);
    case SettingsFileKind::accountFile:
      return fmt::format("settings/account-file/{}", file);
  }
  // Reached only by a value outside the cases above.
  return std::string(file);
}

// The count stops at its maximum, since wrapping to zero would send the progress back to the
// start.
void ExportProgress::advance() {
  if (done != UINT64_MAX) ++done;
  report_now();
}

void ExportProgress::report_now() const {
  if (!report) return;
  // Avoids a division by zero: with no total, 0 done reports 0 percent and 1 done reports 100.
  const std::uint64_t t = total == 0 ? 1 : total;
  // Multiplying first keeps the fraction, so 1 of 3 gives 100 / 3 = 33. A count too large to
  // multiply is held at the maximum.
  const std::uint64_t scaled = done > UINT64_MAX / 100 ? UINT64_MAX : done * 100;
  // More steps than planned, such as 5 of 4, would give 125, so the value is capped at 100 before
  // it is narrowed to eight bits.
  report(static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / t, 100)));
}

}  // namespace ondri::export_engine
