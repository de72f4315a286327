/*
 * Builds throwaway Wine prefixes in temporary folders and checks what WinePrefix,
 * find_wine_prefixes and wine_prefix_of answer about them. The fixture builder turns a spec into a
 * folder with registry files and drives, and the expectations compare against that spec or against
 * the paths the builder hands back. Tests finish changing the disk before they ask the first
 * question, because a WinePrefix loads its files on first use and keeps them. Loops that cover two
 * variants give each its own subfolder, so nothing from one round leaks into the next.
 */
#include "platform/wine_prefix.hpp"

#include <gtest/gtest.h>

#include "fixtures/wine_prefix.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::platform {
namespace {

namespace fx = ondri::fixtures;
namespace stdfs = std::filesystem;

constexpr std::string_view kBlizzard = "SOFTWARE\\Blizzard Entertainment\\World of Warcraft";
constexpr std::string_view kBlizzard32 =
    "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft";

// Folds an absent key and an absent value into the same nullopt, so one expectation covers both. A
// test that cares about the kind of error has to call open_registry_key itself.
std::optional<std::string> read_value(const WinePrefix& p, Hive hive, std::string_view key,
                                      RegistryView view, std::string_view name) {
  auto k = p.open_registry_key(hive, key, view);
  if (!k) return std::nullopt;
  auto v = (*k)->value(name);
  if (!v) return std::nullopt;
  return v->data;
}

TEST(WinePrefixRegistry, ThirtyTwoBitViewSeesWow6432NodeOnSixtyFourBitPrefixes) {
  testing::TempDir dir;
  for (bool win64 : {true, false}) {
    SCOPED_TRACE(win64 ? "win64" : "win32");
    fx::WinePrefixSpec spec;
    spec.win64 = win64;
    // The spec already comes with one game, so only its path is changed here. The builder
    // registers the _retail_ folder below it with a trailing backslash, which is why the expected
    // text is longer than this path.
    spec.games[0].windows_path = "C:\\Games\\World of Warcraft";
    const auto fixture = fx::build_wine_prefix(dir / (win64 ? "p64" : "p32"), spec);
    WinePrefix prefix(fixture.prefix);
    EXPECT_EQ(prefix.is_64bit(), win64);
    const std::string want = "C:\\Games\\World of Warcraft\\_retail_\\";
    // The installer is a 32-bit program: on a 64-bit system its key is
    // reached through the 32-bit view or by its Wow6432Node path.
    EXPECT_EQ(
        read_value(prefix, Hive::local_machine, kBlizzard, RegistryView::bits32, "installpath"),
        want);
    // The 64-bit view goes straight to the plain path, where a win64 prefix has nothing. A win32
    // prefix has a single tree, so there both views give the same answer.
    EXPECT_EQ(
        read_value(prefix, Hive::local_machine, kBlizzard, RegistryView::bits64, "InstallPath"),
        win64 ? std::nullopt : std::optional(want));
    EXPECT_EQ(
        read_value(prefix, Hive::local_machine, kBlizzard32, RegistryView::bits64, "InstallPath"),
        win64 ? std::optional(want) : std::nullopt);
    // The path already names Wow6432Node, so the 32-bit view must not insert the node a second
    // time; if it did, the win64 round would find nothing.
    EXPECT_EQ(
        read_value(prefix, Hive::local_machine, kBlizzard32, RegistryView::bits32, "InstallPath"),
        win64 ? std::optional(want) : std::nullopt);
    // The key exists under local_machine, so this shows that one hive does not fall back to the
    // other. The ASSERT ends the test before error() is read from a result that holds a key.
    auto missing = prefix.open_registry_key(Hive::current_user, kBlizzard, RegistryView::bits64);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found());
  }
}

TEST(WinePrefixRegistry, MissingFileIsNotFound) {
  testing::TempDir dir;
  // With drive_c alone the folder still counts as a prefix, but there is no system.reg to load.
  // That has to look like an absent key, not like a failed read.
  stdfs::create_directories(dir / "p/drive_c");
  WinePrefix prefix(dir / "p");
  auto key = prefix.open_registry_key(Hive::local_machine, kBlizzard, RegistryView::bits64);
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().not_found());
}

TEST(WinePrefixEnvironment, FoldersFromRegistryOrWineDefaults) {
  testing::TempDir dir;
  for (bool shell_folders : {true, false}) {
    SCOPED_TRACE(shell_folders ? "registry" : "defaults");
    fx::WinePrefixSpec spec;
    spec.user = "ana";
    spec.shell_folders = shell_folders;
    const auto fixture = fx::build_wine_prefix(dir / (shell_folders ? "a" : "b"), spec);
    // The preferred user differs from the spec's on purpose: both rounds expect ana, so neither
    // the registry folders nor the defaults may simply take the name passed in.
    WinePrefix prefix(fixture.prefix, "someone-else");
    EXPECT_EQ(prefix.environment_variable("APPDATA"), "C:\\users\\ana\\AppData\\Roaming");
    EXPECT_EQ(prefix.environment_variable("localappdata"), "C:\\users\\ana\\AppData\\Local");
    EXPECT_EQ(prefix.environment_variable("PROGRAMDATA"), "C:\\ProgramData");
    EXPECT_EQ(prefix.environment_variable("ProgramFiles"), "C:\\Program Files");
    EXPECT_EQ(prefix.environment_variable("ProgramFiles(x86)"), "C:\\Program Files (x86)");
    // A name the prefix does not model gives nullopt, even though the test process itself normally
    // has a PATH; the host's environment must not show through.
    EXPECT_EQ(prefix.environment_variable("PATH"), std::nullopt);
  }
  fx::WinePrefixSpec spec32;
  spec32.win64 = false;
  WinePrefix prefix32(fx::build_wine_prefix(dir / "c", spec32).prefix);
  EXPECT_EQ(prefix32.environment_variable("ProgramFiles(x86)"), std::nullopt);
}

TEST(WinePrefixDrives, MaskAndTypesFromDosdevicesAndWinecfg) {
  testing::TempDir dir;
  fx::WinePrefixSpec spec;
  // The third field is the type as winecfg stores it. Drive g leaves it empty and is expected to
  // count as fixed.
  spec.drives = {{'d', "drive_d", "cdrom"},
                 {'e', "drive_e", "network"},
                 {'f', "drive_f", "floppy"},
                 {'g', "drive_g", ""}};
  const auto fixture = fx::build_wine_prefix(dir / "p", spec);
  // A dangling link is no drive: h gets no bit in the mask and reports no_root_dir.
  stdfs::create_directory_symlink("../nowhere", fixture.prefix / "dosdevices" / "h:");
  // A name with two colons is Wine's link for the device behind a drive, so it must not be taken
  // for a drive letter.
  stdfs::create_directory_symlink("../drive_c", fixture.prefix / "dosdevices" / "c::");
  WinePrefix prefix(fixture.prefix);
  // Bit n stands for the letter 'a' + n: bits 2 to 6 are c to g and bit 25 is z, which the builder
  // adds by itself. Together they make 0x0200007C.
  const std::uint32_t want = (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 25);
  EXPECT_EQ(prefix.logical_drives(), want);
  EXPECT_EQ(prefix.drive_type("C:\\"), drive_type::fixed);
  EXPECT_EQ(prefix.drive_type("D:\\"), drive_type::cdrom);
  EXPECT_EQ(prefix.drive_type("E:\\"), drive_type::remote);
  EXPECT_EQ(prefix.drive_type("F:\\"), drive_type::removable);
  EXPECT_EQ(prefix.drive_type("G:\\"), drive_type::fixed);
  EXPECT_EQ(prefix.drive_type("H:\\"), drive_type::no_root_dir);
}

TEST(WinePrefixPaths, WindowsPathsBecomeNativePathsSpelledAsOnDisk) {
  testing::TempDir dir;
  const auto fixture = fx::build_wine_prefix(dir / "p", {});
  WinePrefix prefix(fixture.prefix);
  // Path equality compares spelling, so this fails if the result keeps the caller's letter case or
  // the trailing slash instead of the names found on disk.
  EXPECT_EQ(prefix.native_path("c:/program files (x86)/world of warcraft/_RETAIL_/"),
            fixture.game_paths.at(0));
  EXPECT_EQ(prefix.native_path("Z:\\"), stdfs::path("/"));
  EXPECT_EQ(prefix.native_path("Q:\\Games"), std::nullopt);
  // A network path carries no drive letter, so there is no dosdevices entry to resolve it through.
  EXPECT_EQ(prefix.native_path("\\\\server\\share"), std::nullopt);
}

TEST(WinePrefixSearch, FindsPrefixesOnceInOrder) {
  testing::TempDir dir;
  const stdfs::path home = dir / "home";
  auto make = [&](const stdfs::path& p) { fx::build_wine_prefix(p, {}); };
  make(dir / "explicit");
  make(dir / "extra");
  make(home / ".wine");
  make(home / "Games" / "battlenet");
  stdfs::create_directories(home / "Games" / "not-a-prefix");
  // This prefix lies outside the home folder and is reachable only through the prefix line of the
  // game file written next.
  make(dir / "lutris-elsewhere");
  dir.write("home/.config/lutris/games/wow-1.yml",
            "game:\n  exe: x.exe\n  prefix: " + (dir / "lutris-elsewhere").string() + "\n");
  make(home / ".local/share/bottles/bottles/Gaming");
  make(home / ".local/share/Steam/steamapps/compatdata/1234/pfx");
  stdfs::create_directory_symlink(home / ".local/share/Steam", home / ".steam-link");

  PrefixSearch search;
  search.wineprefix = dir / "explicit";
  search.extra = {dir / "extra", home / ".wine", dir / "missing"};  // ~/.wine named twice
  search.home = home;
  const auto found = find_wine_prefixes(search);
  // The search returns resolved folders, so the expected ones are resolved too; the temporary
  // folder may itself lie behind a link. Comparing whole vectors also checks order and count:
  // .wine appears once, in the place the extra list gave it, and the nonexistent folder is left
  // out.
  const std::vector<stdfs::path> want{
      stdfs::canonical(dir / "explicit"),
      stdfs::canonical(dir / "extra"),
      stdfs::canonical(home / ".wine"),
      stdfs::canonical(home / "Games/battlenet"),
      stdfs::canonical(dir / "lutris-elsewhere"),
      stdfs::canonical(home / ".local/share/bottles/bottles/Gaming"),
      stdfs::canonical(home / ".local/share/Steam/steamapps/compatdata/1234/pfx"),
  };
  EXPECT_EQ(found, want);
}

TEST(WinePrefixSearch, PrefixOfAGameFolder) {
  testing::TempDir dir;
  const auto fixture = fx::build_wine_prefix(dir / "p", {});
  EXPECT_EQ(wine_prefix_of(fixture.game_paths.at(0) / "Wow.exe"), fixture.prefix);
  // This path lies beside the prefix, so the walk up through its ancestors has to end without a
  // match.
  EXPECT_EQ(wine_prefix_of(dir / "elsewhere/Wow.exe"), std::nullopt);
}

}  // namespace
}  // namespace ondri::platform
