// Shared by the clone's tests: a small installation and a program folder in
// one temporary folder, requests, SavedVariables texts and tree snapshots.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backup_engine/backup_engine.hpp"
#include "character_clone/character_clone.hpp"
#include "fixtures/fixtures.hpp"
#include "path_rules/storage.hpp"
#include "support/jobs/jobs.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::character_clone::test {

// The checked installation of a game path, as a command hands it to the
// engines; throws for a path that names none (a fault of the test itself).
inline path_rules::InstallationPath checked(const std::string& game_path) {
  return path_rules::InstallationPath::check(game_path).value();
}

inline CharacterTarget ch(std::string account, std::string realm, std::string name) {
  return CharacterTarget{std::move(account), std::move(realm), std::move(name)};
}

// The characters most tests clone between: two of one account, one of another.
inline const CharacterTarget kSource = ch("ACC", "Realm", "Source");
inline const CharacterTarget kTwin = ch("ACC", "Realm", "Twin");
inline const CharacterTarget kOther = ch("OTHER", "Realm", "Other");

inline CharacterCloneRequest req(CharacterTarget source, CharacterTarget target,
                                 bool include_account = false,
                                 std::vector<SettingsCategory> excluded = {}) {
  return CharacterCloneRequest{std::move(source), std::move(target), include_account,
                               std::move(excluded)};
}

inline std::string key_of(const CharacterTarget& c) {
  return c.characterName + " - " + c.realmName;
}

// An AceDB-style file binding each key to its profile.
inline std::string sv_text(const std::string& variable,
                           const std::vector<std::pair<std::string, std::string>>& bindings,
                           std::uint64_t bytes = 256) {
  std::vector<fixtures::ProfileBinding> b;
  for (const auto& [k, p] : bindings) b.push_back({k, p});
  return fixtures::saved_variables_text({variable}, b, bytes, 7);
}

// Every file and folder below a folder with its bytes ("dir/" for folders).
inline std::map<std::string, std::string> snapshot_tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const auto rel = std::filesystem::relative(e.path(), root).generic_string();
    if (e.is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = ondri::testing::read_all(e.path());
  }
  return out;
}

class Installation {
 public:
  Installation() {
    std::filesystem::create_directories(game() / "WTF" / "Account");
    path_rules::set_program_dir_override(dir.path() / "program");
  }
  ~Installation() { path_rules::set_program_dir_override(std::nullopt); }

  std::filesystem::path game() const { return dir.path() / "game"; }
  std::string game_path() const { return game().string(); }
  // The game folder as the backup engine takes it.
  path_rules::InstallationPath at() const { return checked(game_path()); }
  std::filesystem::path wtf() const { return game() / "WTF"; }
  std::filesystem::path account(const std::string& a) const { return wtf() / "Account" / a; }
  std::filesystem::path folder(const CharacterTarget& c) const {
    return account(c.accountName) / c.realmName / c.characterName;
  }
  std::filesystem::path write(const std::filesystem::path& p, const std::string& content) const {
    std::filesystem::create_directories(p.parent_path());
    ondri::testing::write_all(p, content);
    return p;
  }
  std::string read(const std::filesystem::path& p) const { return ondri::testing::read_all(p); }
  std::map<std::string, std::string> wtf_tree() const { return snapshot_tree(wtf()); }
  std::vector<backup_engine::BackupSummary> backups() const {
    return backup_engine::list_wow_backups(at()).value_or(
        std::vector<backup_engine::BackupSummary>{});
  }

  // A character with settings files, a SavedVariables file of its own and an
  // Edit Mode cache; its account's SavedVariables bind it to `profile`.
  void add_character(const CharacterTarget& c, const std::string& tag) const {
    const auto f = folder(c);
    write(f / "bindings-cache.wtf", "bind " + tag + "\n");
    write(f / "config-cache.wtf", "SET cfg \"" + tag + "\"\n");
    write(f / "macros-cache.txt", "MACRO " + tag + "\n");
    write(f / "layout-local.txt", "layout " + tag + "\n");
    write(f / "AddOns.txt", "Alpha: enabled\nBeta_" + tag + ": disabled\n");
    write(f / "edit-mode-cache-character.txt", "1 0 0 0");
    write(f / "SavedVariables" / "Alpha.lua", "AlphaPerChar = { [\"who\"] = \"" + tag + "\" }\n");
  }

  ondri::testing::TempDir dir;
};

}  // namespace ondri::character_clone::test
