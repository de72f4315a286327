// The backups folder: listing what every archive holds, deleting one
// archive inside it, and showing it in the file manager.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "backup_engine/archive.hpp"
#include "backup_engine/backup_engine.hpp"
#include "path_rules/path_rules.hpp"
#include "platform/platform.hpp"
#include "support/text/text.hpp"

namespace ondri::backup_engine {

namespace {

// 16 << 20 is 16,777,216 bytes, the limit given to the reader for the manifest entry alone. When
// that read fails, the summary still counts files but has no includes or reason.
constexpr std::uint64_t kManifestLimit = 16 << 20;

// Joins the system's reason and the path it concerns, the one form in which errors here name a
// file.
std::string os_text(const std::error_code& ec, const fs::Path& p) {
  return fs::error_text(ec) + ": " + p.string();
}

// Archives below `dir`, links followed; a folder link back into its own
// ancestors is not walked again.
BackupResult<void> collect_backup_archives(const fs::Path& dir, std::vector<fs::Path>& out,
                                           std::set<std::pair<dev_t, ino_t>>& open_dirs) {
  // stat, not lstat: the key must be the device and inode of the folder a link leads to, or a loop
  // through links would look like a new folder each time.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    return std::unexpected(
        backup_failed(os_text(std::error_code(errno, std::generic_category()), dir)));
  const auto key = std::make_pair(st.st_dev, st.st_ino);
  // The set holds the folders now open between the top and here, so a repeated key means a loop.
  // That is no error: the folder just adds nothing a second time.
  if (!open_dirs.insert(key).second) return {};
  auto entries = fs::list_dir(dir, fs::Follow::yes);
  if (!entries) return std::unexpected(backup_failed(os_text(entries.error(), dir)));
  for (const auto& e : *entries) {
    // Tested before the extension, so a folder named "x.zip" is walked and not listed as an
    // archive.
    if (e.status.is_directory()) {
      if (auto r = collect_backup_archives(e.path, out, open_dirs); !r) return r;
    } else if (has_extension(e.name, "zip")) {
      out.push_back(e.path);
    }
  }
  // Taken out again once walked, so that a folder reached by two separate links is listed under
  // both; only a folder inside itself is cut off. The error returns above skip this, which is
  // harmless because they end the whole listing.
  open_dirs.erase(key);
  return {};
}

// The settings files the listing counts: layouts, caches, key bindings and
// the game's configuration.
bool is_layout_file(std::string_view file_name) {
  // Lowered once so that every comparison below ignores case: "Config.wtf" matches the last test,
  // "bindings-cache.wtf" the "-cache.wtf" ending.
  const std::string n = text::ascii_lower(file_name);
  return n.find("layout") != std::string::npos || n.ends_with("-cache.wtf") ||
         n.ends_with("-cache.txt") || n == "bindings.wtf" || n == "config.wtf";
}

// Sorts one archive entry into the three tallies.
// "WTF/Account/ACC/Realm/Char/SavedVariables/Bar.lua" adds the AddOn "Bar" and the character
// "Realm/Char". The name comes by value because its separators are rewritten.
void examine_entry(std::string name, std::set<std::string>& addons, std::uint64_t& settings,
                   std::set<std::string>& characters) {
  std::replace(name.begin(), name.end(), '\\', '/');
  const auto slash = name.rfind('/');
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  std::vector<std::string> parts;
  // Splits at '/' and drops empty parts, so "a//b" gives "a" and "b". Without a further '/', end
  // is the size of the name, and start moves past it to end the loop.
  for (std::size_t start = 0; start <= name.size();) {
    const auto end = std::min(name.find('/', start), name.size());
    if (end > start) parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  bool under_saved_variables = false;
  if (slash != std::string::npos) {
    // The last part is the file itself, so only folders above it can be the SavedVariables folder.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
      if (text::iequals(parts[i], "SavedVariables")) under_saved_variables = true;
  }
  // The size test keeps a file named just ".lua" from adding an empty AddOn name. A saved file
  // taken here is not tested as a settings file, even with "layout" in its name.
  if (under_saved_variables && file.size() > 4 && text::iends_with(file, ".lua")) {
    addons.insert(file.substr(0, file.size() - 4));
  } else if (is_layout_file(file)) {
    ++settings;
  }
  // An account's own "WTF/Account/ACC/SavedVariables/Foo.lua" has five parts too, hence the test
  // of the fourth. The key leaves out the account, so the same realm and character under two
  // accounts count once.
  if (parts.size() >= 5 && text::iequals(parts[0], "WTF") && text::iequals(parts[1], "Account") &&
      !text::iequals(parts[3], "SavedVariables"))
    characters.insert(parts[3] + "/" + parts[4]);
}

BackupSummary summarize(const fs::Path& archive, const fs::Path& base) {
  BackupSummary s;
  s.backupPath = text::lossy_utf8(archive.string());
  auto reader = zip::Reader::open(archive, {.check_local_headers = false});
  // An archive that does not open still gets its row, with zero counts; the caller adds name, size
  // and time.
  if (!reader) return s;
  std::set<std::string> addons, characters;
  for (std::uint64_t i = 0; i < reader->size(); ++i) {
    auto e = reader->entry(i);
    if (!e || e->is_directory()) continue;
    if (e->name == kManifestName) {
      if (auto bytes = reader->read(i, kManifestLimit)) {
        if (auto m = read_backup_manifest(*bytes)) {
          s.includes = m->includes;
          s.reason = m->reason;
          s.restoresFiles = m->filesOnly;
        }
      }
      // The manifest describes the backup and is not part of it, so it stays out of fileCount,
      // readable or not.
      continue;
    }
    ++s.fileCount;
    examine_entry(e->name, addons, s.gameSettingsFileCount, characters);
  }
  (void)base;
  s.addons.assign(addons.begin(), addons.end());
  s.characterCount = characters.size();
  return s;
}

}  // namespace

BackupResult<std::vector<BackupSummary>> list_wow_backups(const Installation& installation) {
  auto base = installation_backups_dir(installation);
  if (!base) return std::unexpected(base.error());
  auto st = fs::status(*base, fs::Follow::yes);
  // Before the first backup there is no folder: that is an empty list, not an error, and listing
  // does not create it.
  if (!st || !st->is_directory()) return std::vector<BackupSummary>{};
  std::vector<fs::Path> archives;
  std::set<std::pair<dev_t, ino_t>> open_dirs;
  if (auto r = collect_backup_archives(*base, archives, open_dirs); !r)
    return std::unexpected(r.error());

  std::vector<BackupSummary> out;
  for (const auto& a : archives) {
    const auto rel = a.lexically_relative(*base);
    std::string file_name;
    if (rel.empty() || *rel.begin() == "..") {
      const std::string last = a.filename().string();
      if (!text::is_valid_utf8(last)) continue;
      file_name = last;
    } else {
      file_name = text::lossy_utf8(rel.generic_string());
    }
    auto ast = fs::status(a, fs::Follow::yes);
    if (!ast) return std::unexpected(backup_failed(os_text(ast.error(), a)));
    BackupSummary s = summarize(a, *base);
    s.fileName = std::move(file_name);
    s.sizeBytes = ast->size;
    // The time shown is the file's modification time, not the manifest's; one before 1970 leaves
    // the field unset.
    if (ast->modified_unix && *ast->modified_unix >= 0)
      s.createdAtUnix = std::to_string(*ast->modified_unix);
    out.push_back(std::move(s));
  }
  // Descending by text: within a folder, equally long timestamps put the newest first, and "Full/"
  // comes before "Files/".
  std::sort(out.begin(), out.end(),
            [](const BackupSummary& a, const BackupSummary& b) { return a.fileName > b.fileName; });
  return out;
}

BackupResult<fs::Path> resolve_backup_archive(const Installation& installation,
                                              const std::string& backup_path) {
  // Must come before any system call, which would stop at the NUL and look at a different, shorter
  // path.
  if (path_rules::path_text_has_nul(backup_path))
    return std::unexpected(archive_missing(backup_path));
  auto st = fs::status(backup_path, fs::Follow::yes);
  if (backup_path.empty() || !st || !st->is_file())
    return std::unexpected(archive_missing(backup_path));
  auto base = installation_backups_dir(installation);
  if (!base) return std::unexpected(base.error());
  std::error_code ec;
  // Both paths are resolved before they are compared, so "..", "." and links cannot change the
  // answer. The folder has to exist for this.
  const fs::Path folder = std::filesystem::canonical(*base, ec);
  if (ec) return std::unexpected(invalid_archive(os_text(ec, *base)));
  const fs::Path file = std::filesystem::canonical(backup_path, ec);
  if (ec) return std::unexpected(invalid_archive(os_text(ec, backup_path)));
  auto f = file.begin();
  // Compared part by part, not as text: with the folder "/b/one", the file "/b/one-old/x.zip"
  // shares the leading characters but differs in its second name.
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (f == file.end() || *f != *d)
      return std::unexpected(
          invalid_archive("Backup archive path is outside the installation backup directory."));
  }
  return file;
}

BackupResult<BackupDeletion> delete_wow_backup(const Installation& installation,
                                               const std::string& backup_path) {
  // From here on the resolved path is used, so a link given as the path leads to the removal of
  // the archive it points to, and the answer names that archive.
  auto file = resolve_backup_archive(installation, backup_path);
  if (!file) return std::unexpected(file.error());
  if (auto r = fs::remove_file(*file); !r)
    return std::unexpected(
        make_error(BackupEngineErrorCode::deleteFailed,
                   fmt::format("Deleting backup failed: {}", os_text(r.error(), *file))));
  auto now = unix_now_seconds();
  if (!now) return std::unexpected(now.error());
  return BackupDeletion{text::lossy_utf8(file->string()), std::to_string(*now)};
}

BackupResult<BackupsFolder> open_wow_backups_folder(const Installation& installation) {
  auto base = installation_backups_dir(installation);
  if (!base) return std::unexpected(base.error());
  // Created first, because canonical fails on a path that does not exist.
  if (auto r = fs::create_directories(*base); !r)
    return std::unexpected(directory_unavailable(*base, fs::error_text(r.error())));
  auto open_failed = [](std::string_view inner) {
    return make_error(BackupEngineErrorCode::openFolderFailed,
                      fmt::format("Opening backups folder failed: {}", inner));
  };
  std::error_code ec;
  const fs::Path folder = std::filesystem::canonical(*base, ec);
  if (ec) return std::unexpected(open_failed(os_text(ec, *base)));
  std::string shown = text::lossy_utf8(folder.string());
  // Only the text handed back loses this four-character prefix; the file manager gets the path
  // unchanged.
  if (shown.starts_with("\\\\?\\")) shown.erase(0, 4);
  if (auto r = platform::open_in_file_manager(folder); !r)
    return std::unexpected(open_failed(r.error()));
  return BackupsFolder{shown};
}

}  // namespace ondri::backup_engine
