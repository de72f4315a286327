/*
 * Presents a Wine prefix folder as a Windows system and finds such folders on the machine.
 * Registry answers come from hive_file, which parses system.reg or user.reg on first use; drive
 * letters come from drive_folder, which scans dosdevices on first use. Both results are cached
 * under mutex_, so a WinePrefix keeps showing what it first read. Known folders prefer the
 * registry and fall back to Wine's usual layout. The search at the end gathers candidate folders
 * in order of preference and keeps the real prefixes, each once.
 */
#include "platform/wine_prefix.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "platform/windows_path.hpp"
#include "support/fs/fs.hpp"
#include "support/text/text.hpp"

namespace ondri::platform {
namespace {

constexpr std::string_view kNotFoundText = "The system cannot find the file specified.";

PlatformError not_found() { return {PlatformError::Kind::not_found, std::string(kNotFoundText)}; }

// Holds its own RegistryFileKey, copied from the cached hive, and not a pointer into it.
class FileKey : public RegistryKey {
 public:
  explicit FileKey(RegistryFileKey key) : key_(std::move(key)) {}
  Result<RegistryValue> value(std::string_view name) const override {
    if (const auto* v = key_.value(name)) return *v;
    return std::unexpected(not_found());
  }

 private:
  RegistryFileKey key_;
};

// Follows links; a path whose status cannot be read counts as no folder.
bool is_dir(const Path& p) {
  auto s = fs::status(p, fs::Follow::yes);
  return s && s->is_directory();
}

// HKLM\Software of a 64-bit system shows 32-bit programs its Wow6432Node.
std::string view_key_path(std::string_view path, bool redirect) {
  if (!redirect) return std::string(path);
  constexpr std::string_view kSoftware = "software\\";
  if (!text::istarts_with(path, kSoftware)) return std::string(path);
  std::string_view rest = path.substr(kSoftware.size());
  // A path that already names the 32-bit node is left alone, or the node would appear in it twice.
  if (text::istarts_with(rest, "wow6432node\\") || text::iequals(rest, "wow6432node")) {
    return std::string(path);
  }
  // The caller's spelling of the first part is kept: "SOFTWARE\Foo" becomes
  // "SOFTWARE\Wow6432Node\Foo".
  return std::string(path.substr(0, kSoftware.size())) + "Wow6432Node\\" + std::string(rest);
}

constexpr std::string_view kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr std::string_view kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";

}  // namespace

WinePrefix::WinePrefix(Path root, std::optional<std::string> user)
    : root_(std::move(root)), user_(std::move(user)) {}

std::string WinePrefix::description() const { return "Wine prefix " + root_.string(); }

// Reads a hive at most once per object. A failure is cached like a success, so a file that appears
// later is not noticed. The slot is not written again once filled, which is why the returned
// reference can be used after the lock is released.
const Result<RegistryFile>& WinePrefix::hive_file(Hive hive) const {
  sync::MutexLock lock(mutex_);
  auto& slot = hive == Hive::local_machine ? system_ : user_reg_;
  if (!slot) {
    const Path file = root_ / (hive == Hive::local_machine ? "system.reg" : "user.reg");
    auto s = fs::status(file, fs::Follow::yes);
    // Checked apart from the read so that an absent hive is not_found, while one that exists but
    // cannot be read is `failed` with the file's name in the text.
    if (!s || !s->exists()) {
      slot = std::unexpected(not_found());
    } else if (auto text = fs::read_file(file); !text) {
      slot = std::unexpected(
          PlatformError{PlatformError::Kind::failed,
                        "Could not read " + file.string() + ": " + fs::error_text(text.error())});
    } else {
      slot = RegistryFile::parse(*text);
    }
  }
  return *slot;
}

bool WinePrefix::is_64bit() const {
  const auto& system = hive_file(Hive::local_machine);
  // An arch line settles the question either way; the folders below are looked at just when the
  // hive or the line is missing.
  if (system && system->arch()) return *system->arch() == "win64";
  // Prefixes written before the arch line existed: a 64-bit one has the
  // 32-bit system folder.
  return is_dir(root_ / "drive_c" / "windows" / "syswow64") ||
         is_dir(root_ / "drive_c" / "Program Files (x86)");
}

Result<std::unique_ptr<RegistryKey>> WinePrefix::open_registry_key(Hive hive,
                                                                   std::string_view key_path,
                                                                   RegistryView view) const {
  const auto& file = hive_file(hive);
  if (!file) return std::unexpected(file.error());
  // A 32-bit prefix has a single view, so its paths stay as they are. is_64bit comes last because
  // it may have to read the hive and the disk.
  const bool redirect = hive == Hive::local_machine && view == RegistryView::bits32 && is_64bit();
  const auto* key = file->find(view_key_path(key_path, redirect));
  if (!key) return std::unexpected(not_found());
  return std::make_unique<FileKey>(*key);
}

// Reads a text value for callers that have a default: a missing hive, key or value, a non-text
// type and an empty text all give nullopt. The key is looked up as given, without the Wow6432Node
// redirect.
std::optional<std::string> WinePrefix::registry_text(Hive hive, std::string_view key,
                                                     std::string_view value) const {
  const auto& file = hive_file(hive);
  if (!file) return std::nullopt;
  const auto* k = file->find(key);
  if (!k) return std::nullopt;
  const auto* v = k->value(value);
  if (!v || !reg_type::is_text(v->type)) return std::nullopt;
  // The stored data may keep its terminating NULs, which would otherwise end up inside the paths
  // built from it.
  std::string s = v->data;
  while (!s.empty() && s.back() == '\0') s.pop_back();
  // Unexpanded %VARIABLES% would need the whole environment; Wine's defaults
  // below are the better answer then.
  if (s.empty() || s.find('%') != std::string::npos) return std::nullopt;
  return s;
}

std::string WinePrefix::user_folder() const {
  const Path users = root_ / "drive_c" / "users";
  // The given user counts if the folder exists. Failing that, the folders on disk decide, and the
  // last line still yields a name when there are none, so callers get a non-empty path component
  // even in an unfinished prefix.
  if (user_ && is_dir(users / *user_)) return *user_;
  std::vector<std::string> names;
  if (auto entries = fs::list_dir(users, fs::Follow::yes)) {
    for (const auto& e : *entries) {
      if (e.status.is_directory() && !text::iequals(e.name, "Public")) names.push_back(e.name);
    }
  }
  // Proton prefixes use "steamuser"; otherwise the first user folder.
  for (const auto& n : names) {
    if (n == "steamuser") return n;
  }
  if (!names.empty()) return names.front();
  return user_.value_or("user");
}

std::optional<std::string> WinePrefix::known_folder(KnownFolder folder) const {
  // Wine before 6.0 kept these in "Application Data" and "Local Settings\Application Data".
  auto user_path = [&](std::string_view modern, std::string_view legacy) {
    const std::string user = user_folder();
    const Path home = root_ / "drive_c" / "users" / user;
    std::string rel(is_dir(home / std::string(modern)) || !is_dir(home / std::string(legacy))
                        ? modern
                        : legacy);
    // The '/' form served the disk checks above; the answer is a Windows path.
    std::replace(rel.begin(), rel.end(), '/', '\\');
    return "C:\\users\\" + user + "\\" + rel;
  };
  switch (folder) {
    case KnownFolder::roaming_app_data:
      if (auto v = registry_text(Hive::current_user, kShellFolders, "AppData")) return v;
      return user_path("AppData/Roaming", "Application Data");
    case KnownFolder::local_app_data:
      if (auto v = registry_text(Hive::current_user, kShellFolders, "Local AppData")) return v;
      return user_path("AppData/Local", "Local Settings/Application Data");
    case KnownFolder::program_data:
      if (auto v = registry_text(Hive::local_machine, kShellFolders, "Common AppData")) return v;
      return std::string("C:\\ProgramData");
    case KnownFolder::program_files:
      if (auto v = registry_text(Hive::local_machine, kCurrentVersion, "ProgramFilesDir")) return v;
      return std::string("C:\\Program Files");
    case KnownFolder::program_files_x86:
      // A 32-bit prefix has no such folder, so the default below must not be offered for it.
      if (!is_64bit()) return std::nullopt;
      if (auto v = registry_text(Hive::local_machine, kCurrentVersion, "ProgramFilesDir (x86)")) {
        return v;
      }
      return std::string("C:\\Program Files (x86)");
  }
  return std::nullopt;
}

// Names match without case, and a variable outside this list gives nullopt. The folder variables
// go through known_folder, so both ways of asking agree.
std::optional<std::string> WinePrefix::environment_variable(std::string_view name) const {
  if (text::iequals(name, "APPDATA")) return known_folder(KnownFolder::roaming_app_data);
  if (text::iequals(name, "LOCALAPPDATA")) return known_folder(KnownFolder::local_app_data);
  if (text::iequals(name, "PROGRAMDATA") || text::iequals(name, "ALLUSERSPROFILE")) {
    return known_folder(KnownFolder::program_data);
  }
  if (text::iequals(name, "ProgramFiles")) return known_folder(KnownFolder::program_files);
  if (text::iequals(name, "ProgramFiles(x86)")) {
    return known_folder(KnownFolder::program_files_x86);
  }
  if (text::iequals(name, "SystemDrive")) return std::string("C:");
  if (text::iequals(name, "USERPROFILE")) return "C:\\users\\" + user_folder();
  if (text::iequals(name, "USERNAME")) return user_folder();
  return std::nullopt;
}

std::optional<Path> WinePrefix::drive_folder(char letter) const {
  letter = text::ascii_lower(letter);
  if (letter < 'a' || letter > 'z') return std::nullopt;
  sync::MutexLock lock(mutex_);
  // The first call fills the slots of all 26 letters, and later calls just index them. A drive
  // added to dosdevices afterwards is not seen by this object.
  if (!drives_) {
    drives_.emplace();
    auto resolve = [](const Path& p) -> std::optional<Path> {
      // The entries are usually symbolic links. One whose target is gone or is not a folder leaves
      // its letter unmapped.
      auto real = fs::canonical(p);
      if (!real || !is_dir(*real)) return std::nullopt;
      return *real;
    };
    const Path devices = root_ / "dosdevices";
    if (auto entries = fs::list_dir(devices, fs::Follow::no)) {
      for (const auto& e : *entries) {
        // Exactly a letter and a colon: this passes over Wine's device links such as "d::" and
        // "com1".
        if (e.name.size() != 2 || e.name[1] != ':') continue;
        const char l = text::ascii_lower(e.name[0]);
        if (l < 'a' || l > 'z') continue;
        auto& slot = (*drives_)[static_cast<std::size_t>(l - 'a')];
        // "C:" and "c:" can both be there; the lower-case one is Wine's own.
        if (!slot || e.name[0] == l) {
          // Assigned only on success, so a broken "c:" does not wipe out a folder already found
          // through "C:".
          if (auto real = resolve(e.path)) slot = std::move(real);
        }
      }
    }
    // Wine always maps C: to drive_c, also before dosdevices has been made.
    if (!(*drives_)[2]) (*drives_)[2] = resolve(root_ / "drive_c");
  }
  return (*drives_)[static_cast<std::size_t>(letter - 'a')];
}

std::uint32_t WinePrefix::logical_drives() const {
  std::uint32_t mask = 0;
  for (char l = 'a'; l <= 'z'; ++l) {
    // With C: and Z: mapped, bits 2 and 25 are set, which gives 0x2000004.
    if (drive_folder(l)) mask |= 1u << (l - 'a');
  }
  return mask;
}

std::uint32_t WinePrefix::drive_type(std::string_view root) const {
  // Only the first two characters matter, so "D:" and "D:\" are the same root. An unmapped letter
  // is answered before the registry is asked, even if a type is stored for it.
  if (root.size() < 2 || root[1] != ':' || !drive_folder(root[0])) return drive_type::no_root_dir;
  // winecfg stores the types it was told in HKLM\Software\Wine\Drives.
  const std::string name{text::ascii_lower(root[0]), ':'};
  auto type = registry_text(Hive::local_machine, "Software\\Wine\\Drives", name);
  if (!type) return drive_type::fixed;
  const std::string t = text::ascii_lower(*type);
  if (t == "network") return drive_type::remote;
  if (t == "floppy") return drive_type::removable;
  if (t == "cdrom") return drive_type::cdrom;
  if (t == "ramdisk") return drive_type::ramdisk;
  // Other words, "hd" among them, count as a fixed disk, as does a drive with no stored type.
  return drive_type::fixed;
}

std::optional<Path> WinePrefix::native_path(std::string_view windows_path) const {
  auto parsed = parse_drive_path(windows_path);
  if (!parsed) return std::nullopt;
  auto folder = drive_folder(parsed->drive);
  if (!folder) return std::nullopt;
  // The result need not exist, as missing components are joined as given. With D: mapped to
  // /mnt/games, "D:\WoW" gives /mnt/games/WoW whether or not that folder is there.
  return resolve_components(*folder, parsed->components);
}

bool looks_like_wine_prefix(const Path& folder) {
  if (!is_dir(folder)) return false;
  // One of the four is enough, so a prefix that is only partly set up is accepted too.
  for (const char* name : {"system.reg", "user.reg", "drive_c", "dosdevices"}) {
    auto s = fs::status(folder / name, fs::Follow::yes);
    if (s && s->exists()) return true;
  }
  return false;
}

std::optional<Path> wine_prefix_of(const Path& path) {
  Path p = path.lexically_normal();
  Path child;
  // Climbs from the path towards the root, so the innermost prefix wins.
  // "/home/me/.wine/drive_c/Games" first drops "Games", then "drive_c", and tests /home/me/.wine.
  // Links are not resolved, so a folder that a prefix reaches only through a drive link gives
  // nullopt.
  while (p.has_relative_path()) {
    child = p.filename();
    p = p.parent_path();
    if ((child == "drive_c" || child == "dosdevices") && looks_like_wine_prefix(p)) return p;
  }
  return std::nullopt;
}

namespace {

// Lutris game files carry "prefix: /path" under their game section.
void lutris_config_prefixes(const Path& folder, const Path& home, std::vector<Path>& out) {
  auto entries = fs::list_dir(folder, fs::Follow::yes);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (!e.status.is_file() || !text::iends_with(e.name, ".yml")) continue;
    auto body = fs::read_file(e.path, 1 << 20);
    if (!body) continue;
    std::string_view rest = *body;
    // A plain line scan and not a YAML parse: a line counts at whatever indentation once it starts
    // with "prefix:" after trimming.
    while (!rest.empty()) {
      auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
      line = text::trim(line);
      if (!line.starts_with("prefix:")) continue;
      std::string_view value = text::trim(line.substr(7));
      // The length check keeps a lone quote from being taken for both the opening and the closing
      // one.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      // `prefix: "~/Games/wow"` has lost its quotes by now and becomes Games/wow under `home`.
      // Relative and empty values are dropped.
      if (value.starts_with("~/")) {
        out.push_back(home / std::string(value.substr(2)));
      } else if (value.starts_with("/")) {
        out.emplace_back(std::string(value));
      }
    }
  }
}

// Adds each direct subfolder, with `below` appended if given: compatdata/123 becomes
// compatdata/123/pfx. Whether that exists is left to the caller's later check. A folder that
// cannot be listed adds nothing.
void children(const Path& folder, std::vector<Path>& out, std::string_view below = {}) {
  auto entries = fs::list_dir(folder, fs::Follow::yes);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (!e.status.is_directory()) continue;
    out.push_back(below.empty() ? e.path : e.path / std::string(below));
  }
}

}  // namespace

std::vector<Path> find_wine_prefixes(const PrefixSearch& search) {
  // The order here is the order of the result: the WINEPREFIX entry, then the extra ones, then the
  // places under the home folder.
  std::vector<Path> wanted;
  if (search.wineprefix) wanted.push_back(*search.wineprefix);
  for (const auto& p : search.extra) wanted.push_back(p);
  if (search.home) {
    const Path& h = *search.home;
    wanted.push_back(h / ".wine");
    children(h / "Games", wanted);
    lutris_config_prefixes(h / ".config" / "lutris" / "games", h, wanted);
    lutris_config_prefixes(h / ".local" / "share" / "lutris" / "games", h, wanted);
    children(h / ".local" / "share" / "bottles" / "bottles", wanted);
    children(h / ".var" / "app" / "com.usebottles.bottles" / "data" / "bottles" / "bottles",
             wanted);
    for (const Path& steam :
         {h / ".steam" / "steam", h / ".local" / "share" / "Steam",
          h / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam"}) {
      children(steam / "steamapps" / "compatdata", wanted, "pfx");
    }
  }
  std::vector<Path> out;
  std::set<Path> seen;
  for (const auto& p : wanted) {
    if (p.empty() || !looks_like_wine_prefix(p)) continue;
    auto real = fs::canonical(p);
    if (!real) continue;
    // Comparing canonical paths makes a prefix reached by two routes, such as a linked Steam
    // folder, count once, at its earliest position. The set takes a copy, so moving the path out
    // afterwards is fine.
    if (seen.insert(*real).second) out.push_back(std::move(*real));
  }
  return out;
}

}  // namespace ondri::platform
