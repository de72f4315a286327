#include "path_rules/storage.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "path_rules/identity.hpp"
#include "path_rules/installation.hpp"
#include "support/hash/hash.hpp"
#include "support/settings/settings.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::path_rules {
namespace {

// The names earlier builds gave, still worked out to find what they stored.
TEST(EarlierStorageName, HashIgnoresSeparatorAndAsciiCaseLabelKeepsCase) {
  struct Case {
    std::string_view game_path, want;
  };
  const Case cases[] = {
      {"C:\\Program Files (x86)\\World of Warcraft\\_retail_", "_retail_-c5a8faaca912e790"},
      {"C:/Program Files (x86)/World of Warcraft/_retail_", "_retail_-c5a8faaca912e790"},
      {"C:\\PROGRAM FILES (X86)\\WORLD OF WARCRAFT\\_RETAIL_", "_RETAIL_-c5a8faaca912e790"},
      {"", "unknown-cbf29ce484222325"},
      {"a", "a-af63dc4c8601ec8c"},
      {"C:\\", "unknown-"},
      {"/games/..", "unknown-"},
      {"/games/what?:now", "what__now-"},
      {"/games/dots...", "dots-"},
      {"/games/...", "unknown-"},
  };
  for (const auto& c : cases) {
    const auto got = earlier_storage_name(c.game_path);
    EXPECT_TRUE(got.starts_with(c.want)) << c.game_path << " -> " << got;
    EXPECT_EQ(got.size() - got.rfind('-') - 1, 16u) << got;
  }
  // A trailing separator changes the hash but not the label.
  const auto plain = earlier_storage_name("/g/_retail_");
  const auto slash = earlier_storage_name("/g/_retail_/");
  EXPECT_NE(plain, slash);
  EXPECT_EQ(plain.substr(0, 9), slash.substr(0, 9));
  // Non-ASCII capitals are not folded.
  EXPECT_NE(earlier_storage_name("/g/É"), earlier_storage_name("/g/é"));
  // Leading zeros are kept: find a path whose hash is below 2^60.
  for (int i = 0;; ++i) {
    const std::string path = "/g/p" + std::to_string(i);
    if (hash::fnv1a64(earlier_storage_key(path)) >> 60 != 0) continue;
    const auto name = earlier_storage_name(path);
    EXPECT_EQ(name.substr(name.size() - 16, 1), "0") << name;
    break;
  }
}

TEST(InstallationStorageDir, KindsAreSiblingsBelowTheProgramDir) {
  set_program_dir_override(fs::Path("/opt/ondri-data"));
  const auto backups = installation_storage_dir("/g/_retail_", StorageKind::backups).value();
  const auto staging = installation_storage_dir("/g/_retail_", StorageKind::importStaging).value();
  EXPECT_EQ(backups.parent_path(), fs::Path("/opt/ondri-data/Backups"));
  EXPECT_EQ(staging.parent_path(), fs::Path("/opt/ondri-data/ImportStaging"));
  EXPECT_EQ(backups.filename(), staging.filename());
  set_program_dir_override(std::nullopt);
}

// Restore points must outlive a build folder and an installed program
// cannot write beside itself: without a setting the data lives in the
// user's data folder, never beside the executable.
TEST(ProgramDir, IsTheUsersDataFolderUnlessASettingSaysOtherwise) {
  const char* was_xdg = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved_xdg =
      was_xdg ? std::optional<std::string>(was_xdg) : std::nullopt;
  settings::Settings none;
  settings::ScopedSettings scoped(none);
  setenv("XDG_DATA_HOME", "/srv/me/data", 1);
  EXPECT_EQ(program_dir().value(), fs::Path("/srv/me/data/app.ondri.desktop"));
  EXPECT_NE(program_dir().value(), executable_dir().value());
  setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(program_dir().value(), fs::Path(home) / ".local/share/app.ondri.desktop");
  }
  {
    settings::Settings chosen;
    chosen.program_dir = "/opt/elsewhere";
    settings::ScopedSettings with(chosen);
    EXPECT_EQ(program_dir().value(), fs::Path("/opt/elsewhere"));
  }
  if (saved_xdg)
    setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

// A player's restore points, packages and pictures from an earlier build's
// folder, moved into the data folder at the next start: every file ends up
// there or stays where it was, none is lost, and a second start moves
// nothing more.
TEST(ProgramDir, WhatAnEarlierBuildKeptBesideItselfIsMovedOnceAndNeverLost) {
  testing::TempDir dir;
  const fs::Path build = dir / "build";
  const fs::Path data = dir / "data";
  dir.write("build/Backups/_retail_-00/Files/ondri-backup-1-files.zip", "point one");
  dir.write("build/Backups/_retail_-00/ondri-backup-2-full.zip", "full two");
  dir.write("build/Exports/_retail_-00/mine.ondri", "package");
  dir.write("build/Pictures/_retail_-00/me.png", "png");
  dir.write("build/addon-icons/1.png", "icon");
  dir.write("build/ondri", "the program itself");
  dir.write("build/CMakeCache.txt", "not ours");
  // Already there: the same file, and another file under a taken name.
  dir.write("data/Exports/_retail_-00/mine.ondri", "package");
  dir.write("data/Pictures/_retail_-00/me.png", "another picture");

  EXPECT_EQ(move_program_data(build, data), 4u);
  EXPECT_EQ(testing::read_all(data / "Backups/_retail_-00/Files/ondri-backup-1-files.zip"),
            "point one");
  EXPECT_EQ(testing::read_all(data / "Backups/_retail_-00/ondri-backup-2-full.zip"), "full two");
  EXPECT_EQ(testing::read_all(data / "addon-icons/1.png"), "icon");
  EXPECT_EQ(testing::read_all(data / "Exports/_retail_-00/mine.ondri"), "package");
  EXPECT_FALSE(std::filesystem::exists(build / "Backups"));
  EXPECT_FALSE(std::filesystem::exists(build / "Exports"));
  // The picture whose name was taken stays beside the build, whole.
  EXPECT_EQ(testing::read_all(build / "Pictures/_retail_-00/me.png"), "png");
  EXPECT_EQ(testing::read_all(data / "Pictures/_retail_-00/me.png"), "another picture");
  EXPECT_TRUE(std::filesystem::exists(build / "ondri"));
  EXPECT_TRUE(std::filesystem::exists(build / "CMakeCache.txt"));
  EXPECT_FALSE(std::filesystem::exists(data / "ondri"));

  EXPECT_EQ(move_program_data(build, data), 0u);
}

// Restore points belong to the folder on the disk: every way to reach one
// game folder finds one storage folder, and two folders whose names differ
// only in case (two installations on a Linux disk) find two.
TEST(InstallationStorageName, EveryPathToOneFolderIsOneNameAndCaseTwinsAreTwo) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Games/_retail_/WTF");
  std::filesystem::create_directories(dir / "games/_retail_");
  std::filesystem::create_directory_symlink(dir / "Games", dir / "linked-parent");
  std::filesystem::create_directory_symlink(dir / "Games/_retail_", dir / "linked-game");
  const std::string game = (dir / "Games/_retail_").string();
  const std::string real = std::filesystem::canonical(game).string();
  const std::string want = fmt::format("_retail_-{:016x}", hash::fnv1a64(real));
  EXPECT_EQ(installation_storage_key(game), real);
  for (const std::string& spelling :
       {game, game + "/", game + "//", (dir / "Games/./_retail_").string(),
        (dir / "Games/_retail_/WTF/..").string(), (dir / "games/../Games/_retail_").string(),
        (dir / "linked-parent/_retail_").string(), (dir / "linked-game").string(),
        (dir / "linked-game/").string()}) {
    EXPECT_EQ(installation_storage_name(spelling), want) << spelling;
    const auto checked = InstallationPath::check(spelling);
    ASSERT_TRUE(checked) << spelling;
    EXPECT_EQ(checked->storage_name(), want) << spelling;
  }
  const std::string twin = (dir / "games/_retail_").string();
  EXPECT_NE(installation_storage_name(twin), want);
  EXPECT_TRUE(installation_storage_name(twin).starts_with("_retail_-"));
  // A path that leads to no folder keeps its case, made absolute and plain.
  EXPECT_EQ(installation_storage_key("/nowhere/./Games/x/../_Retail_/"), "/nowhere/Games/_Retail_");
  EXPECT_NE(installation_storage_name("/nowhere/Games/_retail_"),
            installation_storage_name("/nowhere/games/_retail_"));
}

// A bind mount of a game folder, undone when it goes; none where the system
// refuses one (no privilege).
struct BindMount {
  fs::Path to;
  bool made = false;
  int error = 0;
  BindMount(const fs::Path& from, fs::Path at) : to(std::move(at)) {
    std::filesystem::create_directories(to);
    made = ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!made) error = errno;
  }
  ~BindMount() {
    if (made) ::umount2(to.c_str(), MNT_DETACH);
  }
};

TEST(InstallationStorageName, ABindMountOfTheFolderIsTheSameInstallation) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Games/_retail_");
  std::filesystem::create_directories(dir / "Elsewhere");
  BindMount bound(dir / "Games", dir / "Elsewhere/Games");
  if (!bound.made) GTEST_SKIP() << "no bind mount here: " << std::strerror(bound.error);
  const std::string game = (dir / "Games/_retail_").string();
  for (const std::string& second : {(dir / "Elsewhere/Games/_retail_").string(),
                                    (dir / "Elsewhere/Games/_retail_/").string()}) {
    EXPECT_EQ(installation_storage_key(second), std::filesystem::canonical(game).string());
    EXPECT_EQ(installation_storage_name(second), installation_storage_name(game)) << second;
  }
}

// What earlier builds stored under a name of the path's text is found by
// the installation and moved under its name once; nothing is lost.
TEST(AdoptInstallationStorage, EarlierFoldersAreMovedOnceAndNothingIsLost) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Games/_retail_");
  const std::string game = (dir / "Games/_retail_").string();
  const fs::Path data = dir / "data";
  set_program_dir_override(data);
  const std::string now = installation_storage_name(game);
  const auto old_of = [&](const std::string& text) { return earlier_storage_name(text); };
  // As the page sent it, with a trailing separator, and as its real path.
  dir.write("data/Backups/" + old_of(game) + "/Files/ondri-backup-1-files.zip", "one");
  dir.write("data/Backups/" + old_of(game) + "/Full/ondri-backup-2-full.zip", "two");
  dir.write("data/Backups/" + old_of(game + "/") + "/Files/ondri-backup-3-files.zip", "three");
  dir.write("data/Exports/" + old_of(game) + "/mine.ondri", "package");
  dir.write("data/Pictures/" + old_of(game) + "/ui-1/01.png", "png");
  // Already under the new name: the same file once, another one kept beside.
  dir.write("data/Backups/" + now + "/Full/ondri-backup-2-full.zip", "two");
  dir.write("data/Backups/" + old_of(game) + "/Files/ondri-backup-4-files.zip", "four, old");
  dir.write("data/Backups/" + now + "/Files/ondri-backup-4-files.zip", "four, new");

  const auto checked = InstallationPath::check(game);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->storage_name(), now);
  const fs::Path backups = data / "Backups" / now;
  EXPECT_EQ(testing::read_all(backups / "Files/ondri-backup-1-files.zip"), "one");
  EXPECT_EQ(testing::read_all(backups / "Full/ondri-backup-2-full.zip"), "two");
  EXPECT_EQ(testing::read_all(backups / "Files/ondri-backup-3-files.zip"), "three");
  EXPECT_EQ(testing::read_all(backups / "Files/ondri-backup-4-files.zip"), "four, new");
  EXPECT_EQ(testing::read_all(backups / "Files/ondri-backup-4-files-2.zip"), "four, old");
  EXPECT_EQ(testing::read_all(data / "Exports" / now / "mine.ondri"), "package");
  EXPECT_EQ(testing::read_all(data / "Pictures" / now / "ui-1/01.png"), "png");
  for (const auto& kind : {"Backups", "Exports", "Pictures"}) {
    EXPECT_FALSE(std::filesystem::exists(data / kind / old_of(game))) << kind;
    EXPECT_FALSE(std::filesystem::exists(data / kind / old_of(game + "/"))) << kind;
  }
  // Once: a second look moves nothing and finds the same.
  const auto count = [&] {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(data))
      n += e.is_regular_file() ? 1 : 0;
    return n;
  };
  const std::size_t files = count();
  EXPECT_EQ(files, 7u);
  EXPECT_EQ(installation_storage_dir(game, StorageKind::backups).value(), backups);
  EXPECT_EQ(count(), files);
  set_program_dir_override(std::nullopt);
}

// Two folders whose paths differ only in letter case had one earlier
// folder: which of them it belongs to is not known, so neither takes it
// (restoring the other's points would replace an installation's AddOns
// with the other's). Twins that differ in their last component had two
// earlier folders, the label keeping the case, and each takes its own.
TEST(AdoptInstallationStorage, CaseTwinsNeverTakeEachOthersPoints) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Games/_retail_");
  std::filesystem::create_directories(dir / "games/_retail_");
  std::filesystem::create_directories(dir / "x/WoW");
  std::filesystem::create_directories(dir / "x/wow");
  std::filesystem::create_directories(dir / "Solo/_retail_");
  const fs::Path data = dir / "data";
  set_program_dir_override(data);
  const std::string upper = (dir / "Games/_retail_").string();
  const std::string lower = (dir / "games/_retail_").string();
  ASSERT_EQ(earlier_storage_name(upper), earlier_storage_name(lower));
  const std::string shared = "data/Backups/" + earlier_storage_name(upper) + "/Full/a.zip";
  dir.write(shared, "whose?");
  const std::string big = (dir / "x/WoW").string(), small = (dir / "x/wow").string();
  ASSERT_NE(earlier_storage_name(big), earlier_storage_name(small));
  dir.write("data/Backups/" + earlier_storage_name(big) + "/Full/big.zip", "big");
  dir.write("data/Backups/" + earlier_storage_name(small) + "/Full/small.zip", "small");

  for (const auto& text : {upper, lower, big, small}) ASSERT_TRUE(InstallationPath::check(text));
  EXPECT_EQ(testing::read_all(dir / shared), "whose?");
  EXPECT_FALSE(
      std::filesystem::exists(data / "Backups" / installation_storage_name(upper) / "Full/a.zip"));
  EXPECT_FALSE(
      std::filesystem::exists(data / "Backups" / installation_storage_name(lower) / "Full/a.zip"));
  EXPECT_EQ(testing::read_all(data / "Backups" / installation_storage_name(big) / "Full/big.zip"),
            "big");
  EXPECT_EQ(
      testing::read_all(data / "Backups" / installation_storage_name(small) / "Full/small.zip"),
      "small");
  EXPECT_FALSE(std::filesystem::exists(data / "Backups" / installation_storage_name(small) /
                                       "Full/big.zip"));
  set_program_dir_override(std::nullopt);
}

// Started with an empty environment (or HOME=""), the data still goes to
// the account's home, never beside the executable.
TEST(ProgramDir, WithoutHomeInTheEnvironmentTheAccountsHomeIsUsed) {
  const auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto saved_home = saved("HOME"), saved_xdg = saved("XDG_DATA_HOME");
  settings::Settings none;
  settings::ScopedSettings scoped(none);
  const auto account = account_home_dir();
  ASSERT_TRUE(account) << "the password database knows no home for this account";
  const fs::Path want = *account / ".local/share/app.ondri.desktop";
  for (const auto& home : std::vector<std::optional<std::string>>{std::nullopt, "", "relative"}) {
    unsetenv("XDG_DATA_HOME");
    if (home)
      setenv("HOME", home->c_str(), 1);
    else
      unsetenv("HOME");
    EXPECT_EQ(program_dir().value(), want) << home.value_or("(unset)");
    EXPECT_NE(program_dir().value(), executable_dir().value());
  }
  if (saved_home) setenv("HOME", saved_home->c_str(), 1);
  if (saved_xdg) setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
}

// A process id that has ended: a child that ran and was waited for.
pid_t ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// What a killed move, backup or writer left (partial files, notes) goes
// at the next start; a running process's partial and any other file stay.
TEST(ProgramDataLeftovers, WhatEndedProcessesLeftGoesAtStart) {
  testing::TempDir dir;
  set_program_dir_override(dir / "data");
  const pid_t dead = ended_pid();
  const std::string dead_tag = fmt::format(".{}-0.partial", dead);
  struct Case {
    std::string file;
    bool stays;
  };
  const Case cases[] = {
      {"Backups/_retail_-1/Full/ondri-backup-1-full.zip" + dead_tag, false},
      {"Backups/_retail_-1/Files/ondri-backup-2-files.zip" + dead_tag, false},
      {"Exports/_retail_-1/mine.ondri" + dead_tag, false},
      {"addon-icons/00.png" + dead_tag, false},
      {"Backups/_retail_-1/Full/ondri-backup-3-full.zip.1-0.partial", true},  // pid 1 runs
      {fmt::format("Backups/_retail_-1/Full/mine.zip.{}-0.partial", ::getpid()), true},
      {"Backups/_retail_-1/Full/ondri-backup-1-full.zip", true},
      {"Backups/_retail_-1/Full/notes.partial", true},
      {"Backups/_retail_-1/Full/x.zip.12ab-0.partial", true},
  };
  for (const auto& c : cases) dir.write("data/" + c.file, "x");
  // The notes of writers: a killed one's goes, a running one's stays.
  const Case notes[] = {
      {fmt::format("Writers/2049-77.{}", dead), false},
      {"Writers/2049-78.1", true},
      {"Writers/readme.txt", true},
  };
  for (const auto& c : notes) dir.write("data/" + c.file, "x");
  dir.write("outside.zip" + dead_tag, "not in the data folders");
  remove_program_data_leftovers();
  for (const auto& c : cases)
    EXPECT_EQ(std::filesystem::exists(dir / ("data/" + c.file)), c.stays) << c.file;
  for (const auto& c : notes)
    EXPECT_EQ(std::filesystem::exists(dir / ("data/" + c.file)), c.stays) << c.file;
  EXPECT_TRUE(std::filesystem::exists(dir / ("outside.zip" + dead_tag)));
  set_program_dir_override(std::nullopt);
}

}  // namespace
}  // namespace ondri::path_rules
