#include "wtf_scanner/wtf_scanner.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "path_rules/components.hpp"
#include "path_rules/entry_rules.hpp"
#include "support/fs/fs.hpp"
#include "support/log/log.hpp"
#include "support/text/text.hpp"
#include "wtf_scanner/owners.hpp"

namespace ondri::wtf_scanner {
namespace {

// Deeper than any real SavedVariables tree; a bound of last resort behind
// the check for folders already on the current path.
constexpr int kMaxSavedVariablesDepth = 64;
// Threads that read characters' SavedVariables folders beside the scan's
// own, one for every this many folders.
constexpr std::size_t kMaxScanHelpers = 3;
constexpr std::size_t kFoldersPerHelper = 16;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto l = log::module("wtf_scanner");
  return l;
}

// Paths are almost always ASCII, which is its own text; only others are
// decoded (a scan makes one text per file found).
std::string native_text(std::string_view native) {
  for (const char c : native)
    if (static_cast<unsigned char>(c) >= 0x80) return text::lossy_utf8(native);
  return std::string(native);
}
std::string path_text(const fs::Path& p) { return native_text(p.native()); }

// `dir`/`name` as `fs::Path`'s `/` would join them, without parsing a path
// per file.
std::string child_path(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

WtfScanError scan_failed(const std::error_code& ec) {
  return WtfScanError{WtfScanErrorCode::scanFailed, "WTF scan failed: " + fs::error_text(ec)};
}

fs::Path fixed_child(const fs::Path& dir, std::string_view name) {
  return fs::find_child(dir, name, true).value_or(dir / fs::Path(std::string(name)));
}

bool is_folder(const fs::Path& p) {
  auto st = fs::status(p, fs::Follow::yes);
  return st && st->is_directory();
}

// Links are followed for every entry of the WTF walk: a folder is what
// resolves to a directory, a file anything else that resolves at all.
bool entry_is_folder(const fs::DirEntry& e) { return e.status.is_directory(); }
bool entry_is_file(const fs::DirEntry& e) { return e.status.exists() && !e.status.is_directory(); }

std::optional<std::uint64_t> unix_seconds(const fs::Status& st) {
  if (!st.modified_unix || *st.modified_unix < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*st.modified_unix);
}

bool by_name_less(std::string_view a, std::string_view b) {
  return path_rules::name_order_less(a, b);
}

// By file name in name order, then (for character files) by the exact bytes
// of the character name. The lower-cased names are made once per file rather
// than once per comparison: the lists of a large installation run to
// thousands of files.
template <typename T>
void sort_files(std::vector<T>& files, bool then_character) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    keys.emplace_back(text::ascii_lower(files[i].fileName), i);
  static const std::string kNone;
  auto character = [&](std::size_t i) -> const std::string& {
    return files[i].characterName ? *files[i].characterName : kNone;
  };
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (const int c = a.first.compare(b.first); c != 0) return c < 0;
    return then_character && character(a.second) < character(b.second);
  });
  std::vector<T> sorted;
  sorted.reserve(files.size());
  for (const auto& k : keys) sorted.push_back(std::move(files[k.second]));
  files = std::move(sorted);
}

struct Names {
  std::optional<std::string> account;
  std::optional<std::string> realm;
  std::optional<std::string> character;
};

// A folder by the file it is, whatever link led to it.
using FolderId = std::pair<std::uint64_t, std::uint64_t>;

// `folder` is the folder's native path (as `fs::Path::native` holds it).
void scan_saved_variables_into(const std::string& folder, const Names& names, bool recursive,
                               std::set<FolderId>& visited, int depth,
                               std::vector<SavedVariablesFile>& out) {
  auto listing = fs::list_names(fs::Path(folder), fs::Follow::yes);
  if (!listing) {
    logger()->warn("Could not read SavedVariables in {}: {}", native_text(folder),
                   fs::error_text(listing.error()));
    return;
  }
  for (const auto& e : *listing) {
    if (e.status.is_directory()) {
      if (!recursive || depth >= kMaxSavedVariablesDepth) continue;
      // Each folder is read once per walk, where it is first met: a linked
      // folder that leads back onto the path being walked would never end,
      // and links that meet again below would multiply the work level by level.
      if (!visited.emplace(e.status.device, e.status.inode).second) continue;
      scan_saved_variables_into(child_path(folder, e.name), names, true, visited, depth + 1, out);
      continue;
    }
    if (!e.status.exists() || !text::is_valid_utf8(e.name)) continue;
    if (!text::iends_with(e.name, ".lua") && !text::iends_with(e.name, ".lua.bak")) continue;
    SavedVariablesFile f;
    f.accountName = names.account;
    f.realmName = names.realm;
    f.characterName = names.character;
    f.fileName = e.name;
    f.filePath = native_text(child_path(folder, e.name));
    f.sizeBytes = e.status.size;
    f.modifiedAtUnix = unix_seconds(e.status);
    out.push_back(std::move(f));
  }
}

std::vector<SavedVariablesFile> scan_saved_variables(const fs::Path& folder, const Names& names,
                                                     bool recursive) {
  std::vector<SavedVariablesFile> out;
  std::set<FolderId> visited;
  if (auto st = fs::status(folder, fs::Follow::yes); st && st->is_directory()) {
    visited.emplace(st->device, st->inode);
  }
  scan_saved_variables_into(folder.native(), names, recursive, visited, 0, out);
  return out;
}

// SavedVariables folders to read, each with the list its files go to. The
// folders are read on a few threads, each folder's files kept apart and
// appended to their list in the order the folders were added: most of a
// large installation's files are there, and one thread waiting for each
// listing in turn took most of the scan.
class SavedVariablesWalks {
 public:
  void add(fs::Path folder, Names names, bool recursive, std::vector<SavedVariablesFile>& to) {
    walks_.push_back({std::move(folder), std::move(names), recursive, &to, {}});
  }

  void run() {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i = next++; i < walks_.size(); i = next++) {
        Walk& w = walks_[i];
        w.files = scan_saved_variables(w.folder, w.names, w.recursive);
      }
    };
    const std::size_t helpers =
        std::min<std::size_t>({std::max(std::thread::hardware_concurrency(), 1u) - 1,
                               kMaxScanHelpers, walks_.size() / kFoldersPerHelper});
    {
      std::vector<std::jthread> pool;
      try {
        for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
      } catch (const std::system_error&) {
        // Fewer helpers than asked for: this thread and those there share the work.
      }
      work();
    }
    for (auto& w : walks_) {
      if (w.to->empty()) {
        *w.to = std::move(w.files);
      } else {
        std::move(w.files.begin(), w.files.end(), std::back_inserter(*w.to));
      }
    }
    walks_.clear();
  }

 private:
  struct Walk {
    fs::Path folder;
    Names names;
    bool recursive = false;
    std::vector<SavedVariablesFile>* to = nullptr;
    std::vector<SavedVariablesFile> files;
  };
  std::vector<Walk> walks_;
};

// The entries of a tree level that can name an account, realm or character.
bool is_tree_folder(const fs::DirEntry& e, bool skip_saved_variables) {
  if (!entry_is_folder(e) || !text::is_valid_utf8(e.name)) return false;
  return !(skip_saved_variables && text::iequals(e.name, "SavedVariables"));
}

// The layout entries of each character folder as the tree pass listed them,
// by profilePath, so that the layout pass does not list and stat every
// character folder a second time. A folder that could not be listed has no
// entry and is listed again there, where its failure is reported.
struct ListedLayout {
  std::string folder;  // the character folder's native path
  std::vector<fs::NamedEntry> entries;
};
using LayoutListings = std::unordered_map<std::string, ListedLayout>;

bool is_layout_entry(const fs::NamedEntry& e) {
  return e.status.exists() && !e.status.is_directory() && text::is_valid_utf8(e.name) &&
         is_layout_file(e.name);
}

// One listing of a character folder gives both its SavedVariables folder
// (found as `fs::find_child` finds it: the exact name first, then the first
// name in byte order that equals it without ASCII case, folders only, links
// followed) and its layout files.
void read_character_folder(const fs::Path& dir, WtfCharacter& character, LayoutListings* keep) {
  auto listing = fs::list_names(dir, fs::Follow::yes);
  if (!listing) {
    // Unlisted, the folder is looked up as the game would find it.
    if (auto sv = fs::find_child(dir, "SavedVariables", true))
      character.savedVariablesPath = path_text(*sv);
    return;
  }
  const fs::NamedEntry* sv = nullptr;
  for (const auto& e : *listing) {
    if (!e.status.is_directory()) continue;
    if (e.name == "SavedVariables") {
      sv = &e;
      break;
    }
    if (!sv && text::iequals(e.name, "SavedVariables")) sv = &e;
  }
  if (sv) character.savedVariablesPath = native_text(child_path(dir.native(), sv->name));
  std::vector<fs::NamedEntry> layout;
  for (auto& e : *listing) {
    if (is_layout_entry(e)) layout.push_back(std::move(e));
  }
  character.layoutFileCount = layout.size();
  if (keep)
    keep->insert_or_assign(character.profilePath, ListedLayout{dir.native(), std::move(layout)});
}

Result<CharacterProfiles, WtfScanError> scan_tree(const fs::Path& account_dir,
                                                  LayoutListings* layout_listings) {
  CharacterProfiles out;
  auto accounts = fs::list_dir(account_dir, fs::Follow::yes);
  if (!accounts) return std::unexpected(scan_failed(accounts.error()));
  for (const auto& a : *accounts) {
    if (!is_tree_folder(a, true)) continue;
    auto realms = fs::list_dir(a.path, fs::Follow::yes);
    if (!realms) {
      logger()->warn("Could not read realms in account {}: {}", path_text(a.path),
                     fs::error_text(realms.error()));
      continue;
    }
    WtfAccount account{a.name, {}};
    for (const auto& r : *realms) {
      if (!is_tree_folder(r, true)) continue;
      auto characters = fs::list_dir(r.path, fs::Follow::yes);
      if (!characters) {
        logger()->warn("Could not read character entries in {}: {}", path_text(r.path),
                       fs::error_text(characters.error()));
        continue;
      }
      WtfRealm realm{r.name, {}};
      for (const auto& c : *characters) {
        if (!is_tree_folder(c, false)) continue;
        WtfCharacter character;
        character.characterName = c.name;
        character.profilePath = path_text(c.path);
        read_character_folder(c.path, character, layout_listings);
        realm.characters.push_back(std::move(character));
      }
      if (realm.characters.empty()) continue;
      std::stable_sort(realm.characters.begin(), realm.characters.end(),
                       [](const WtfCharacter& x, const WtfCharacter& y) {
                         return by_name_less(x.characterName, y.characterName);
                       });
      out.totalCharacterCount += realm.characters.size();
      account.realms.push_back(std::move(realm));
    }
    std::stable_sort(account.realms.begin(), account.realms.end(),
                     [](const WtfRealm& x, const WtfRealm& y) {
                       return by_name_less(x.realmName, y.realmName);
                     });
    out.accounts.push_back(std::move(account));
  }
  std::stable_sort(out.accounts.begin(), out.accounts.end(),
                   [](const WtfAccount& x, const WtfAccount& y) {
                     return by_name_less(x.accountName, y.accountName);
                   });
  return out;
}

}  // namespace

bool is_layout_file(std::string_view file_name) {
  const std::string n = text::ascii_lower(file_name);
  return n.find("layout") != std::string::npos || n.ends_with("-cache.wtf") ||
         n.ends_with("-cache.txt") || n == "bindings.wtf" || n == "config.wtf";
}

std::optional<FileStamp> read_file_stamp(const fs::Path& path) {
  auto st = fs::status(path, fs::Follow::yes);
  if (!st || !st->exists()) {
    logger()->warn("Could not read file metadata {}: {}", path_text(path),
                   st ? fs::error_text(std::make_error_code(std::errc::no_such_file_or_directory))
                      : fs::error_text(st.error()));
    return std::nullopt;
  }
  return FileStamp{st->size, unix_seconds(*st)};
}

std::vector<SavedVariablesFile> scan_saved_variables_dir(const fs::Path& folder,
                                                         std::optional<std::string> account_name,
                                                         std::optional<std::string> realm_name,
                                                         std::optional<std::string> character_name,
                                                         bool recursive) {
  return scan_saved_variables(
      folder, Names{std::move(account_name), std::move(realm_name), std::move(character_name)},
      recursive);
}

namespace {

Result<LayoutData, WtfScanError> scan_layout_files(const fs::Path& wtf_dir,
                                                   const std::vector<WtfAccount>& accounts,
                                                   const LayoutListings* listed) {
  LayoutData out;
  auto root = fs::list_dir(wtf_dir, fs::Follow::yes);
  if (!root) return std::unexpected(scan_failed(root.error()));
  for (const auto& e : *root) {
    if (!entry_is_file(e) || !text::is_valid_utf8(e.name) || !is_layout_file(e.name)) continue;
    out.rootFiles.push_back(LayoutFile{{std::nullopt, std::nullopt, std::nullopt, e.name,
                                        path_text(e.path), e.status.size, unix_seconds(e.status)}});
  }
  for (const auto& account : accounts) {
    for (const auto& realm : account.realms) {
      for (const auto& character : realm.characters) {
        ListedLayout unlisted;
        const ListedLayout* folder = nullptr;
        if (auto it =
                listed ? listed->find(character.profilePath) : LayoutListings::const_iterator{};
            listed && it != listed->end()) {
          folder = &it->second;
        } else {
          auto listing = fs::list_names(fs::Path(character.profilePath), fs::Follow::yes);
          if (!listing) {
            logger()->warn("Could not inspect layout files in {}: {}", character.profilePath,
                           fs::error_text(listing.error()));
            continue;
          }
          unlisted = ListedLayout{fs::Path(character.profilePath).native(), std::move(*listing)};
          folder = &unlisted;
        }
        for (const auto& e : folder->entries) {
          if (!is_layout_entry(e)) continue;
          out.characterFiles.push_back(
              LayoutFile{{account.accountName, realm.realmName, character.characterName, e.name,
                          native_text(child_path(folder->folder, e.name)), e.status.size,
                          unix_seconds(e.status)}});
        }
      }
    }
  }
  sort_files(out.rootFiles, false);
  sort_files(out.characterFiles, true);
  out.totalFileCount = out.rootFiles.size() + out.characterFiles.size();
  for (const auto* list : {&out.rootFiles, &out.characterFiles}) {
    for (const auto& f : *list) out.totalSizeBytes += f.sizeBytes;
  }
  return out;
}

}  // namespace

Result<LayoutData, WtfScanError> scan_layout_files(const fs::Path& wtf_dir,
                                                   const std::vector<WtfAccount>& accounts) {
  return scan_layout_files(wtf_dir, accounts, nullptr);
}

Result<path_rules::InstallationPath, WtfScanError> check_installation(
    const std::string& game_path) {
  auto installation = path_rules::InstallationPath::check(game_path);
  if (!installation)
    return std::unexpected(
        WtfScanError{WtfScanErrorCode::invalidInstallationPath, installation.error()});
  return std::move(*installation);
}

Result<WtfScanResult, WtfScanError> scan_wow_wtf(const path_rules::InstallationPath& installation) {
  const fs::Path& game = installation.path();
  const fs::Path wtf = fixed_child(game, "WTF");
  auto wtf_status = fs::status(wtf, fs::Follow::yes);
  if (!wtf_status) return std::unexpected(scan_failed(wtf_status.error()));
  if (!wtf_status->is_directory()) {
    return std::unexpected(WtfScanError{WtfScanErrorCode::wtfDirectoryMissing,
                                        "Missing WTF directory at " + path_text(wtf)});
  }

  WtfScanResult result;
  result.wtfPath = path_text(wtf);
  const fs::Path account_dir = fixed_child(wtf, "Account");
  SavedVariablesSummary& sv = result.savedVariables;
  LayoutListings layout_listings;
  if (is_folder(account_dir)) {
    auto tree = scan_tree(account_dir, &layout_listings);
    if (!tree) return std::unexpected(tree.error());
    result.characterProfiles = std::move(*tree);

    SavedVariablesWalks walks;
    if (auto global = fs::find_child(account_dir, "SavedVariables", true)) {
      walks.add(std::move(*global), {}, false, sv.globalFiles);
    }
    // Listed anew: an account whose realms could not be read still has its
    // account-wide files.
    auto accounts = fs::list_dir(account_dir, fs::Follow::yes);
    if (!accounts) return std::unexpected(scan_failed(accounts.error()));
    for (const auto& a : *accounts) {
      if (!is_tree_folder(a, true)) continue;
      if (auto dir = fs::find_child(a.path, "SavedVariables", true)) {
        walks.add(std::move(*dir), Names{a.name, {}, {}}, false, sv.accountFiles);
      }
    }
    for (const auto& account : result.characterProfiles.accounts) {
      for (const auto& realm : account.realms) {
        for (const auto& character : realm.characters) {
          if (!character.savedVariablesPath) continue;
          walks.add(fs::Path(*character.savedVariablesPath),
                    Names{account.accountName, realm.realmName, character.characterName}, true,
                    sv.characterFiles);
        }
      }
    }
    walks.run();
  }
  sort_files(sv.globalFiles, false);
  sort_files(sv.accountFiles, false);
  sort_files(sv.characterFiles, true);

  const OwnerResolver owners(installed_addon_folders(installation.path()));
  for (auto* list : {&sv.globalFiles, &sv.accountFiles, &sv.characterFiles}) {
    for (auto& f : *list) {
      f.isBackup = saved_variables_addon_name(f.fileName).isBackup;
      f.owner = owners.resolve(f.fileName);
      ++sv.totalFileCount;
      sv.totalSizeBytes += f.sizeBytes;
    }
  }

  auto layout = scan_layout_files(wtf, result.characterProfiles.accounts, &layout_listings);
  if (!layout) return std::unexpected(layout.error());
  result.layoutData = std::move(*layout);
  return result;
}

}  // namespace ondri::wtf_scanner
