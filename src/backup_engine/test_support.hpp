// Shared by the backup engine's tests: an installation and a program folder
// in one temporary folder, and readers of written archives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup_engine/archive.hpp"
#include "backup_engine/backup_engine.hpp"
#include "path_rules/storage.hpp"
#include "support/zip/zip.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::backup_engine::test {

// Clearing the override on destruction drops it instead of putting an earlier one back, so keep
// one of these alive at a time.
class Installation {
 public:
  Installation() {
    // The game folder must exist before at() runs, which dereferences the check's result without
    // testing it.
    std::filesystem::create_directories(game());
    path_rules::set_program_dir_override(dir.path() / "program");
  }
  ~Installation() { path_rules::set_program_dir_override(std::nullopt); }

  fs::Path game() const { return dir.path() / "game"; }
  std::string game_path() const { return game().string(); }
  // The game folder as the engine takes it.
  backup_engine::Installation at() const { return *check_installation(game_path()); }
  // The "game/" prefix has to match game(), or read() and exists() would look elsewhere.
  fs::Path write(const std::string& rel, const std::string& content) const {
    return dir.write("game/" + rel, content);
  }
  std::string read(const std::string& rel) const { return ondri::testing::read_all(game() / rel); }
  bool exists(const std::string& rel) const { return std::filesystem::exists(game() / rel); }
  fs::Path backups() const { return *installation_backups_dir(at()); }

  ondri::testing::TempDir dir;
};

// Names come in index order, so a test can compare the order of entries. An archive that won't
// open records a failure and gives an empty list.
inline std::vector<std::string> entry_names(const fs::Path& archive) {
  std::vector<std::string> out;
  auto r = zip::Reader::open(archive);
  if (!r) {
    ADD_FAILURE() << r.error().message;
    return out;
  }
  for (std::uint64_t i = 0; i < r->size(); ++i) out.push_back(r->entry(i)->name);
  return out;
}

// Failures come back as marker text, so a failed comparison shows whether the archive or the entry
// was the trouble.
inline std::string entry_text(const fs::Path& archive, std::string_view name) {
  auto r = zip::Reader::open(archive);
  if (!r) return "<unreadable>";
  auto i = r->find(name);
  if (!i) return "<missing>";
  return r->read(*i).value_or("<unreadable>");
}

inline BackupManifest manifest_of(const fs::Path& archive) {
  auto m = read_backup_manifest(entry_text(archive, kManifestName));
  EXPECT_TRUE(m) << (m ? "" : m.error());
  return m.value_or(BackupManifest{});
}

// Every file below a folder with its bytes, by relative path.
inline std::map<std::string, std::string> snapshot_tree(const fs::Path& root) {
  std::map<std::string, std::string> out;
  // A missing root gives the same empty map as an empty folder.
  if (!std::filesystem::exists(root)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const auto rel = std::filesystem::relative(e.path(), root).generic_string();
    // Folders get a trailing slash and no bytes: an empty folder "WTF" becomes "WTF/", distinct
    // from a file "WTF". Linked folders are listed but not entered.
    out[rel + (e.is_directory() ? "/" : "")] =
        e.is_directory() ? "" : ondri::testing::read_all(e.path());
  }
  return out;
}

// Returns the raw wait status: on Linux an exit code of 1 comes back as 256, so compare with zero.
inline int run_quiet(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str());
}

}  // namespace ondri::backup_engine::test
