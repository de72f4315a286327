/*
 * Checks each candidate source on its own and then detection from end to end, with no real
 * registry or drives. Machine maps drive C: to a folder of a temporary directory, make_game lays
 * out product folders and build info, and the fake system serves registry values and environment
 * variables. The source tests compare Windows path texts, before translation; the detection tests
 * compare host paths with the names found on disk. Expected lists are compared in order, so
 * reordering registry keys, drive folders or flavors shows up here.
 */
#include <gtest/gtest.h>

#include "fixtures/wine_prefix.hpp"
#include "platform/fake_platform.hpp"
#include "support/json/json.hpp"
#include "testing/temp_dir.hpp"
#include "wow_detection/windows/candidates.hpp"
#include "wow_detection/wow_detection.hpp"

namespace ondri::wow_detection {
namespace {

namespace stdfs = std::filesystem;
using platform::FakePlatform;
using platform::FakeWindows;
using platform::Hive;
using platform::reg_text;
using platform::RegistryView;

constexpr std::string_view kKey = "SOFTWARE\\Blizzard Entertainment\\World of Warcraft";
constexpr std::string_view kKey32 =
    "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft";

// A game root with product folders holding the named executables.
void make_game(const testing::TempDir& dir, const std::string& root,
               const std::vector<std::pair<std::string, std::string>>& products,
               std::string build_info = "") {
  for (const auto& [folder, exe] : products) {
    if (exe.empty()) {
      stdfs::create_directories(dir / (root + "/" + folder));
    } else {
      dir.write(root + "/" + folder + "/" + exe, "MZ");
    }
  }
  // The build info belongs beside the product folders, in the game root, where detection reads it.
  if (!build_info.empty()) dir.write(root + "/.build.info", build_info);
}

std::vector<std::string> game_paths(const std::vector<WowInstallation>& list) {
  std::vector<std::string> out;
  for (const auto& i : list) out.push_back(i.gamePath);
  return out;
}

// One Windows system whose drive C: is the folder "c" of the test folder.
struct Machine {
  // Member order matters: windows refers to a system inside platform, and the constructor needs
  // dir to exist.
  testing::TempDir dir;
  FakePlatform platform;
  FakeWindows& windows = platform.add_system();
  Machine() {
    stdfs::create_directories(dir / "c");
    windows.drives['C'] = {dir / "c", platform::drive_type::fixed};
  }
  // Gives the host path of a path on drive C:, so c("Games") is the folder Games inside "c".
  std::string c(std::string_view rel) const { return (dir / "c" / rel).string(); }
};

TEST(RegistrySource, ReadsBothHivesKeysAndViewsInOrder) {
  Machine m;
  // A number is not one of the text types, so the value that holds it is passed over.
  platform::RegistryValue dword{platform::reg_type::dword, std::string("\1\0\0\0", 4)};
  // Path is set first but expected last of the three: the reader follows its own list of names,
  // not the order of setting.
  m.windows.set_value(Hive::local_machine, RegistryView::bits64, std::string(kKey), "Path",
                      reg_text("C:\\third"));
  m.windows.set_value(Hive::local_machine, RegistryView::bits64, std::string(kKey), "InstallPath",
                      reg_text("C:\\first"));
  m.windows.set_value(Hive::local_machine, RegistryView::bits64, std::string(kKey),
                      "InstallLocation", reg_text("C:\\second\0\0", platform::reg_type::sz));
  // Expected with %ProgramFiles% still in it, as the reader expands nothing.
  m.windows.set_value(Hive::local_machine, RegistryView::bits32, std::string(kKey), "InstallPath",
                      reg_text("%ProgramFiles%\\WoW", platform::reg_type::expand_sz));
  m.windows.set_value(Hive::local_machine, RegistryView::bits32, std::string(kKey), "Path", dword);
  // The 12 bytes are two 4-character paths, the NUL between them and three at the end. The inner
  // one becomes a line feed and the rest are dropped.
  m.windows.set_value(Hive::current_user, RegistryView::bits64, std::string(kKey32), "InstallPath",
                      reg_text(std::string("C:\\a\0D:\\b\0\0", 12), platform::reg_type::multi_sz));
  // A blank value is skipped, while the leading blank in the next one is kept: values are tested
  // for blankness but not trimmed.
  m.windows.set_value(Hive::current_user, RegistryView::bits64, std::string(kKey32), "Path",
                      reg_text(" \t "));
  m.windows.set_value(Hive::current_user, RegistryView::bits32, std::string(kKey32), "Path",
                      reg_text(" C:\\leading blank"));
  // One key fails here and one value below; the other reads must go on regardless.
  m.windows.fail_key(Hive::current_user, RegistryView::bits32, std::string(kKey),
                     {platform::PlatformError::Kind::failed, "Access is denied."});
  m.windows.fail_value(Hive::current_user, RegistryView::bits64, std::string(kKey32),
                       "InstallLocation", {platform::PlatformError::Kind::failed, "broken"});

  const auto got = windows::registry_candidates(m.windows);
  EXPECT_EQ(got,
            (std::vector<std::string>{"C:\\first", "C:\\second", "C:\\third", "%ProgramFiles%\\WoW",
                                      "C:\\a\nD:\\b", " C:\\leading blank"}));
  // Two hives, two key paths and two views make eight opens, with the view changing fastest and
  // the hive slowest. The failing key is still counted as opened.
  const std::vector<std::string> want_keys{
      "HKLM|64|" + std::string(kKey),   "HKLM|32|" + std::string(kKey),
      "HKLM|64|" + std::string(kKey32), "HKLM|32|" + std::string(kKey32),
      "HKCU|64|" + std::string(kKey),   "HKCU|32|" + std::string(kKey),
      "HKCU|64|" + std::string(kKey32), "HKCU|32|" + std::string(kKey32)};
  EXPECT_EQ(m.windows.opened_keys, want_keys);
}

TEST(ConfigSource, WalksNamedDrivePathsInMemberOrder) {
  struct Case {
    std::string name;
    std::string json;
    std::vector<std::string> want;
  };
  // A string needs both a name containing path, install or directory and the form of a drive path.
  // D:\Games fails on its name "folder", Games\WoW on its form, and C: on being shorter than three
  // characters. Upper-case letters sort before lower-case ones, so Bpath comes ahead of aPath.
  const std::vector<Case> cases{
      {"nested install path",
       R"j({"Client":{"Install":{"DefaultInstallPath":"C:/Program Files (x86)"}}})j",
       {"C:/Program Files (x86)"}},
      {"names without the words, relative folders",
       R"({"path":"Games\\WoW","folder":"D:\\Games","DIRECTORY":"E:\\x"})",
       {"E:\\x"}},
      {"arrays keep their member's name",
       R"({"installs":["C:\\a",7,"nope","D:/b"],"other":["E:\\c"]})",
       {"C:\\a", "D:/b"}},
      {"members in byte order",
       R"({"zPath":"Z:\\z","aPath":"A:\\a","Bpath":"B:\\b"})",
       {"B:\\b", "A:\\a", "Z:\\z"}},
      {"first byte not tested", R"({"installDir":"1:\\x","path":"C:"})", {"1:\\x"}},
      {"top-level string has no name", R"("C:\\wow")", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = json::parse(c.json);
    ASSERT_TRUE(v) << v.error();
    std::vector<std::string> got;
    windows::collect_config_install_paths(*v, std::nullopt, got);
    EXPECT_EQ(got, c.want);
  }
}

TEST(ConfigSource, ReadsEachFolderVariablesFile) {
  Machine m;
  // One folder per variable, each given a different kind of file: valid, malformed and not UTF-8.
  m.windows.environment = {{"APPDATA", "C:\\users\\me\\AppData\\Roaming"},
                           {"LOCALAPPDATA", "C:\\users\\me\\AppData\\Local"},
                           {"PROGRAMDATA", "C:\\ProgramData"}};
  m.dir.write("c/users/me/AppData/Roaming/Battle.net/Battle.net.config",
              R"({"Client":{"Install":{"DefaultInstallPath":"C:/Games"}}})");
  m.dir.write("c/users/me/AppData/Local/battle.net/battle.net.config", "{not json");
  // The lone 0xFF byte rejects the whole file, so its drive path is not reported.
  m.dir.write("c/ProgramData/Battle.net/Battle.net.config", "{\"installPath\":\"D:\\\\x\xff\"}");
  EXPECT_EQ(windows::config_candidates(m.windows), (std::vector<std::string>{"C:/Games"}));
}

TEST(ConfigSource, AConfigurationNestedTooDeepIsSkippedLikeMalformedText) {
  Machine m;
  m.windows.environment = {{"APPDATA", "C:\\users\\me\\AppData\\Roaming"},
                           {"PROGRAMDATA", "C:\\ProgramData"}};
  // 100,000 arrays under "path": walking or destroying such a tree
  // recursively overflows the stack.
  m.dir.write("c/users/me/AppData/Roaming/Battle.net/Battle.net.config",
              R"({"path":)" + std::string(100'000, '[') + R"("C:\\deep")" +
                  std::string(100'000, ']') + "}");
  // Must still be read after the first file is refused, so one bad file does not hide the other.
  m.dir.write("c/ProgramData/Battle.net/Battle.net.config", R"({"installPath":"D:/Games"})");
  EXPECT_EQ(windows::config_candidates(m.windows), (std::vector<std::string>{"D:/Games"}));
}

TEST(ProductDbSource, FindsPathsBehindPrintableLengthBytes) {
  struct Case {
    std::string run;
    std::vector<std::string> want;
  };
  // The parenthesis case starts one character in, at the drive letter. In "x9:/" the character
  // before the colon is a digit, so no start is found, yet "1:\x" passes because a run that
  // already has the drive-path form is taken without testing its first character.
  const std::vector<Case> cases{
      {"  C:\\Games\\World of Warcraft  ", {"C:\\Games\\World of Warcraft"}},
      {"1:\\x", {"1:\\x"}},
      {"(C:/Program Files (x86)/World of Warcraft", {"C:/Program Files (x86)/World of Warcraft"}},
      {"*enUS", {}},
      {"C:", {}},
      {"x9:/", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    std::vector<std::string> got;
    windows::product_db_path_candidate(c.run, got);
    EXPECT_EQ(got, c.want);
  }
}

TEST(ProductDbSource, ReadsTheAgentDatabase) {
  Machine m;
  m.windows.environment = {{"PROGRAMDATA", "C:\\ProgramData"}};
  // 40 and 12 bytes: the first path's length byte is '(' and joins its run.
  const std::string db = fixtures::product_db_bytes(
      {{"wow", "C:/Program Files (x86)/World of Warcraft"}, {"wow_classic", "D:\\Games\\WoW"}});
  // The second path's length byte, 12, is not printable, so that path starts its own run.
  const auto file = m.dir.write("c/ProgramData/Battle.net/Agent/product.db", db);
  EXPECT_EQ(windows::product_db_candidates(m.windows),
            (std::vector<std::string>{"C:/Program Files (x86)/World of Warcraft", "D:/Games/WoW"}));

  // The size limit is inclusive.
  std::string padded = db;
  // NUL padding is not printable, so it adds no runs and the two paths remain.
  padded.resize(windows::kMaxProductDbBytes, '\0');
  testing::write_all(file, padded);
  EXPECT_EQ(windows::product_db_candidates(m.windows).size(), 2u);
  stdfs::resize_file(file, windows::kMaxProductDbBytes + 1);
  EXPECT_TRUE(windows::product_db_candidates(m.windows).empty());
}

TEST(DriveSource, OnlyRemovableAndFixedDrives) {
  Machine m;
  // Machine already has C: as a fixed drive, so C: and D: remain once the remote, cdrom and
  // ramdisk types are refused.
  for (auto [letter, type] :
       std::vector<std::pair<char, std::uint32_t>>{{'D', platform::drive_type::removable},
                                                   {'E', platform::drive_type::remote},
                                                   {'F', platform::drive_type::cdrom},
                                                   {'G', platform::drive_type::ramdisk}}) {
    m.windows.drives[letter] = {m.dir / std::string(1, letter), type};
  }
  EXPECT_EQ(windows::logical_drive_roots(m.windows), (std::vector<std::string>{"C:\\", "D:\\"}));
  const auto got = windows::drive_candidates(m.windows);
  // Two drives times six folders. Index 5 is the last folder of C:, and index 7 is the second of
  // D:.
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[0], "C:\\World of Warcraft");
  EXPECT_EQ(got[5], "C:\\Program Files (x86)\\World of Warcraft");
  EXPECT_EQ(got[7], "D:\\Games\\World of Warcraft");
}

TEST(Detection, RegistryExecutableLeadsToEveryProductOfItsGame) {
  Machine m;
  // _classic_ holds Wow.exe, which also counts for that product, but has no build row and so gets
  // "unknown". _ptr_ holds no executable of its product and is left out.
  make_game(m.dir, "c/Games/World of Warcraft",
            {{"_retail_", "Wow.exe"},
             {"_classic_", "Wow.exe"},
             {"_ptr_", "Other.exe"},
             {"_classic_era_", "WowClassic.exe"}},
            "Branch!STRING:0|Active!DEC:1|Version!STRING:0|Product!STRING:0\n"
            "us|1|11.0.2.1|wow\nus|1|1.15.4.2|wow_classic_era\n");
  // GamePath is not among the value names read.
  m.windows.set_value_both_views(Hive::local_machine, std::string(kKey32), "GamePath",
                                 reg_text("ignored"));
  // Names the executable, so the search climbs from Wow.exe to _retail_ and on to the game root,
  // which is what makes the sibling products appear.
  m.windows.set_value_both_views(Hive::local_machine, std::string(kKey32), "InstallPath",
                                 reg_text("C:\\Games\\World of Warcraft\\_retail_\\Wow.exe"));
  // The same game again through another hive, spelled differently.
  m.windows.set_value(Hive::current_user, RegistryView::bits64, std::string(kKey), "Path",
                      reg_text("c:/GAMES/world of warcraft/"));
  // The same game is named by both hives and by the drive source's C:\Games\World of Warcraft, yet
  // each product is expected once.
  auto got = detect_wow_installations(m.platform);
  ASSERT_TRUE(got);
  const std::string root = m.c("Games/World of Warcraft");
  EXPECT_EQ(*got, (std::vector<WowInstallation>{
                      {root + "/_retail_", "11.0.2.1", WowFlavor::retail},
                      {root + "/_classic_", "unknown", WowFlavor::classic},
                      {root + "/_classic_era_", "1.15.4.2", WowFlavor::classicEra},
                  }));
}

TEST(Detection, FlavorOrderThenPathBytes) {
  Machine m;
  m.windows.drives['D'] = {m.dir / "d", platform::drive_type::fixed};
  const std::vector<std::pair<std::string, std::string>> all{{"_ptr_", "WowT.exe"},
                                                             {"_classic_era_", "WowClassic.exe"},
                                                             {"_classic_", "WowClassic.exe"},
                                                             {"_anniversary_", "WowClassic.exe"},
                                                             {"_retail_", "Wow.exe"}};
  make_game(m.dir, "d/World of Warcraft", {{"_retail_", "Wow.exe"}});
  make_game(m.dir, "c/Games/World of Warcraft", all);
  auto got = detect_wow_installations(m.platform);
  ASSERT_TRUE(got);
  const std::string c = m.c("Games/World of Warcraft");
  const std::string d = (m.dir / "d/World of Warcraft").string();
  // Flavor decides first, so the retail game on D: comes before the anniversary one on C:. Between
  // the two retail folders the path bytes decide, c before d.
  EXPECT_EQ(game_paths(*got),
            (std::vector<std::string>{c + "/_retail_", d + "/_retail_", c + "/_anniversary_",
                                      c + "/_classic_", c + "/_classic_era_", c + "/_ptr_"}));
}

TEST(Detection, ProgramFilesAndNothingAtAll) {
  Machine m;
  // An empty drive C: is a success with an empty list, not an error.
  EXPECT_EQ(detect_wow_installations(m.platform), std::vector<WowInstallation>{});
  // The variable and the fixed drive folders lead to the same game, which is expected once.
  m.windows.environment = {{"ProgramFiles(x86)", "C:\\Program Files (x86)"}};
  make_game(m.dir, "c/Program Files (x86)/world of warcraft", {{"_RETAIL_", "wow.EXE"}});
  auto got = detect_wow_installations(m.platform);
  ASSERT_TRUE(got);
  // The names as they are on disk.
  EXPECT_EQ(game_paths(*got),
            std::vector<std::string>{m.c("Program Files (x86)/world of warcraft/_RETAIL_")});
}

TEST(Ordering, ComparesFlavorThenBytes) {
  // Priority 0 beats priority 1 although Z sorts after A.
  EXPECT_TRUE(
      compare_installations({"Z", "", WowFlavor::retail}, {"A", "", WowFlavor::anniversary}));
  // B is 0x42 and b is 0x62, so upper case comes first.
  EXPECT_TRUE(compare_installations({"/a/B", "", WowFlavor::ptr}, {"/a/b", "", WowFlavor::ptr}));
  // A path that is a prefix of another sorts before it.
  EXPECT_TRUE(compare_installations({"/a", "", WowFlavor::ptr}, {"/a/", "", WowFlavor::ptr}));
  EXPECT_FALSE(
      compare_installations({"/a", "", WowFlavor::classicEra}, {"/a", "", WowFlavor::classic}));
}

TEST(InstallationKey, FoldsSpellingsOfOneFolder) {
  EXPECT_EQ(installation_key("C:/Games/WoW//"), "c:\\games\\wow");
  EXPECT_EQ(installation_key("/home/Me/WoW"), "\\home\\me\\wow");
  // A path of nothing but separators is stripped to the empty key.
  EXPECT_EQ(installation_key("/"), "");
}

TEST(DetectionInPath, RootsProductFoldersAndRefusals) {
  testing::TempDir dir;
  make_game(dir, "World of Warcraft", {{"_retail_", "Wow.exe"}, {"_classic_", "WowClassic.exe"}},
            "Version!S|Product!S\n11.0|wow\n");
  dir.write("a-file.txt", "x");
  stdfs::create_directories(dir / "empty");
  const std::string root = (dir / "World of Warcraft").string();
  const std::vector<std::string> both{root + "/_retail_", root + "/_classic_"};

  EXPECT_EQ(game_paths(detect_wow_installations_in_path(root).value()), both);
  EXPECT_EQ(game_paths(detect_wow_installations_in_path(root + "/").value()), both);
  // A product folder leads to its parent, so picking _classic_ also reports _retail_.
  EXPECT_EQ(game_paths(detect_wow_installations_in_path(root + "/_classic_").value()), both);
  // A folder picked as "its own ." is that folder.
  EXPECT_EQ(game_paths(detect_wow_installations_in_path(root + "/.").value()), both);
  EXPECT_EQ(game_paths(detect_wow_installations_in_path(root + "/_classic_/.").value()), both);
  // Takes two rounds of stripping: the slash first, then the "/." piece.
  EXPECT_EQ(game_paths(detect_wow_installations_in_path(root + "/_classic_/./").value()), both);
  // The parent of the game folder works because a child named World of Warcraft is looked up.
  EXPECT_EQ(game_paths(detect_wow_installations_in_path(dir.path().string()).value()), both);
  // Retail sorts first, and its version comes from the row whose product is wow.
  EXPECT_EQ(detect_wow_installations_in_path(root).value().front().version, "11.0");

  // The file, the missing path and the empty text stop at the opening checks. The empty folder
  // passes them and is refused for holding no game.
  for (const std::string& bad : {(dir / "a-file.txt").string(), (dir / "missing").string(),
                                 (dir / "empty").string(), std::string()}) {
    SCOPED_TRACE(bad);
    auto got = detect_wow_installations_in_path(bad);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, WowDetectionErrorCode::invalidInstallationPath);
    EXPECT_EQ(got.error().message,
              "The selected folder is not a valid World of Warcraft installation: " + bad +
                  ". Select the World of Warcraft root folder or a product folder such as "
                  "_retail_, _classic_era_, _anniversary_, or _ptr_.");
  }
}

}  // namespace
}  // namespace ondri::wow_detection
