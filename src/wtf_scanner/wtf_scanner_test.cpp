/*
 * Builds small game folders on the real disk, runs the path check and then the scan over them, and
 * compares what comes back. The fixture owns a temporary folder and gives each written file the
 * same modification time, so one test can compare a whole result by value. The others each look at
 * one rule: sorting, letter case, links, undecodable names, times or failures. Failures come in
 * two kinds: trouble at the game path, WTF or Account ends the scan with an error, while an
 * unreadable folder further down is left out with a logged warning.
 */
#include "wtf_scanner/wtf_scanner.hpp"
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

#include "support/log/log.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::wtf_scanner {
namespace {

using ondri::testing::TempDir;
using ::testing::HasSubstr;
namespace stdfs = std::filesystem;

// A scan of a game path as its command runs it: the path checked, then scanned.
Result<WtfScanResult, WtfScanError> scan_path(const std::string& game_path) {
  // The scan takes only a checked InstallationPath, so this order is fixed. Both steps share one
  // error type, so a failed check is passed on as it is and tests can compare errors from either
  // step.
  auto at = check_installation(game_path);
  if (!at) return std::unexpected(at.error());
  return scan_wow_wtf(*at);
}

// Sets access and modification time alike; a negative sec lies before 1970. With flags 0 a link is
// followed and its target is stamped. A failed ASSERT leaves only this helper, and the calling
// test runs on.
void set_time(const stdfs::path& p, std::int64_t sec, long nsec = 0) {
  struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Each test gets a fixture object of its own, and so an empty temporary folder. The game folder
// inside it does not exist until a test writes or creates something below it.
class WtfScan : public ::testing::Test {
 protected:
  std::string game() const { return (dir / "game").string(); }
  stdfs::path wtf() const { return dir / "game/WTF"; }
  // The path is relative to the game folder, and tests count on missing parent folders being made.
  // The fixed time of 1000 is what the expected modifiedAtUnix values rely on; a test that needs
  // another time calls set_time afterwards.
  stdfs::path write(std::string_view rel, std::string_view content = "x") const {
    auto p = dir.write("game/" + std::string(rel), content);
    set_time(p, 1000);
    return p;
  }
  // A failed scan is recorded as a test failure but yields an empty result, so the caller never
  // dereferences an error. That is why tests assert sizes before they index into the lists.
  WtfScanResult scan() const {
    auto r = scan_path(game());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return r ? *r : WtfScanResult{};
  }
  TempDir dir;
};

// Gives "file@character", with "-" where there is no character, and keeps the order of the list,
// so comparing the names checks the sorting as well.
std::vector<std::string> file_names(const std::vector<SavedVariablesFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.fileName + "@" + f.characterName.value_or("-"));
  return out;
}

TEST_F(WtfScan, ReadsTheTreeItsSavedVariablesAndItsLayoutFiles) {
  // This real folder is what makes Gadget.lua an installed AddOn's file in the expected result
  // below.
  stdfs::create_directories(dir / "game/Interface/AddOns/Gadget");
  write("WTF/Config.wtf", "SET a 1");
  write("WTF/Account/SavedVariables/Blizzard_Console.lua", "12345");
  write("WTF/Account/ACC/SavedVariables/Gadget.lua", "1234");
  write("WTF/Account/ACC/Realm/Bob/SavedVariables/Gadget.lua.bak", "12");
  write("WTF/Account/ACC/Realm/Bob/layout-local.txt", "123");
  // Neither a Lua file nor a layout file, so it must not appear in any list or total.
  write("WTF/Account/ACC/Realm/Bob/AddOns.txt", "Gadget: enabled");

  const std::string w = wtf().string();
  const std::string bob = w + "/Account/ACC/Realm/Bob";
  WtfScanResult want;
  want.wtfPath = w;
  // The inner braces fill the WtfFile base; the owner and the backup flag follow. The Blizzard_
  // file belongs to the game and therefore names no AddOn folder.
  want.savedVariables.globalFiles = {
      {{std::nullopt, std::nullopt, std::nullopt, "Blizzard_Console.lua",
        w + "/Account/SavedVariables/Blizzard_Console.lua", 5, 1000},
       {SavedVariablesOwnerKind::game, std::nullopt},
       false}};
  want.savedVariables.accountFiles = {{{"ACC", std::nullopt, std::nullopt, "Gadget.lua",
                                        w + "/Account/ACC/SavedVariables/Gadget.lua", 4, 1000},
                                       {SavedVariablesOwnerKind::installed, "Gadget"},
                                       false}};
  // The owner is found with the whole ".lua.bak" ending taken off, so a backup belongs to the same
  // AddOn as its original.
  want.savedVariables.characterFiles = {
      {{"ACC", "Realm", "Bob", "Gadget.lua.bak", bob + "/SavedVariables/Gadget.lua.bak", 2, 1000},
       {SavedVariablesOwnerKind::installed, "Gadget"},
       true}};
  want.savedVariables.totalFileCount = 3;
  // 5 + 4 + 2 bytes, the lengths of the three contents written above.
  want.savedVariables.totalSizeBytes = 11;
  // The inner 1 is Bob's layoutFileCount, the outer 1 the totalCharacterCount.
  want.characterProfiles = {{{"ACC", {{"Realm", {{"Bob", bob, bob + "/SavedVariables", 1}}}}}}, 1};
  want.layoutData.rootFiles = {
      {std::nullopt, std::nullopt, std::nullopt, "Config.wtf", w + "/Config.wtf", 7, 1000}};
  want.layoutData.characterFiles = {
      {"ACC", "Realm", "Bob", "layout-local.txt", bob + "/layout-local.txt", 3, 1000}};
  want.layoutData.totalFileCount = 2;
  // Config.wtf with 7 bytes and layout-local.txt with 3.
  want.layoutData.totalSizeBytes = 10;
  EXPECT_EQ(scan(), want);
}

TEST_F(WtfScan, FailsAtTheGamePathAndTheWtfFolderOnly) {
  // Also brings the game folder into being, still without WTF, which the missing-folder check
  // below needs.
  write("file");
  auto not_dir = scan_path((dir / "game/file").string());
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error(),
            (WtfScanError{WtfScanErrorCode::invalidInstallationPath,
                          "The selected path is not a valid WoW installation directory: " +
                              (dir / "game/file").string()}));
  EXPECT_EQ(scan_path((dir / "none").string()).error().code,
            WtfScanErrorCode::invalidInstallationPath);

  auto missing = scan_path(game());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (WtfScanError{WtfScanErrorCode::wtfDirectoryMissing,
                                           "Missing WTF directory at " + wtf().string()}));
  // A plain file named WTF counts as a missing folder. This has to come after the check above,
  // which needs the name to be free.
  write("WTF", "a file");
  EXPECT_EQ(scan_path(game()).error().code, WtfScanErrorCode::wtfDirectoryMissing);
}

// A WTF that is a loop of links exists and cannot be read: a failure, not
// absence.
TEST_F(WtfScan, AWtfThatIsALinkLoopFailsTheScan) {
  stdfs::create_directories(dir / "game");
  // The relative target is resolved in the link's own folder, so WTF points at itself and opening
  // it gives ELOOP, whose system text ends the expected message.
  stdfs::create_symlink("WTF", wtf());
  auto r = scan_path(game());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (WtfScanError{WtfScanErrorCode::scanFailed,
                                     "WTF scan failed: Too many levels of symbolic links"}));
}

// Account is optional: without it the scan still succeeds, and the root of WTF is still searched.
// Only bindings-cache.wtf matches a layout rule, by its "-cache.wtf" ending.
TEST_F(WtfScan, WithoutAccountFolderAnswersAnEmptyTreeAndTheRootLayoutFiles) {
  write("WTF/bindings-cache.wtf");
  write("WTF/readme.txt");
  const auto r = scan();
  EXPECT_TRUE(r.characterProfiles.accounts.empty());
  EXPECT_EQ(r.characterProfiles.totalCharacterCount, 0u);
  EXPECT_EQ(r.savedVariables, SavedVariablesSummary{});
  ASSERT_EQ(r.layoutData.rootFiles.size(), 1u);
  EXPECT_EQ(r.layoutData.rootFiles[0].fileName, "bindings-cache.wtf");
}

TEST_F(WtfScan, KeepsEmptyAccountsDropsEmptyRealmsAndSkipsSavedVariablesFolders) {
  write("WTF/Account/ONLYSV/SavedVariables/Gadget.lua");
  stdfs::create_directories(wtf() / "Account/ACC/EmptyRealm");
  // A SavedVariables folder, in whatever case, is not taken for a realm here, nor for an account
  // two lines below, so the folders inside them never show up in the tree.
  stdfs::create_directories(wtf() / "Account/ACC/savedvariables/NotARealm");
  stdfs::create_directories(wtf() / "Account/ACC/Realm/SAVEDVARIABLES");
  stdfs::create_directories(wtf() / "Account/savedVARIABLES/NotAnAccount");
  write("WTF/Account/ACC/Realm/loose.txt");
  const auto r = scan();
  ASSERT_EQ(r.characterProfiles.accounts.size(), 2u);
  EXPECT_EQ(r.characterProfiles.accounts[0].accountName, "ACC");
  ASSERT_EQ(r.characterProfiles.accounts[0].realms.size(), 1u);
  EXPECT_EQ(r.characterProfiles.accounts[0].realms[0].realmName, "Realm");
  ASSERT_EQ(r.characterProfiles.accounts[0].realms[0].characters.size(), 1u);
  const auto& character = r.characterProfiles.accounts[0].realms[0].characters[0];
  // One level further down the name is not special: a folder directly in a realm is a character
  // whatever it is called. The file loose.txt beside it is none.
  EXPECT_EQ(character.characterName, "SAVEDVARIABLES");
  EXPECT_EQ(character.savedVariablesPath, std::nullopt);
  // The account has no realm at all but stays in the tree, unlike EmptyRealm, which is dropped for
  // having no characters.
  EXPECT_EQ(r.characterProfiles.accounts[1], (WtfAccount{"ONLYSV", {}}));
  ASSERT_EQ(r.savedVariables.accountFiles.size(), 1u);
  EXPECT_EQ(r.savedVariables.accountFiles[0].accountName, "ONLYSV");
}

// A character's SavedVariables folder is found as the game finds it: the
// exact name first, else the first folder in name-byte order that equals it
// without case; a file of that name is no folder.
TEST_F(WtfScan, FindsACharactersSavedVariablesFolderWhateverItsCase) {
  // One character folder: the subfolders and plain files to create in it, and the name of the
  // subfolder the scan should pick, or nothing.
  struct Case {
    const char* character;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::optional<std::string> found;
  };
  // In FirstByBytes the second letter decides: 'A' is 0x41 and 'a' is 0x61, so SAVEDVARIABLES
  // comes before savedVariables. Several cases need a file system that tells names apart by case.
  const Case cases[] = {
      {"Exact", {"SavedVariables"}, {}, "SavedVariables"},
      {"Lower", {"savedvariables"}, {}, "savedvariables"},
      {"ExactAmongOthers",
       {"SAVEDVARIABLES", "SavedVariables", "savedvariables"},
       {},
       "SavedVariables"},
      {"FirstByBytes", {"savedVariables", "SAVEDVARIABLES"}, {}, "SAVEDVARIABLES"},
      {"AFileIsNoFolder", {}, {"SavedVariables"}, std::nullopt},
      {"FileThenFolder", {"savedvariables"}, {"SavedVariables"}, "savedvariables"},
  };
  for (const auto& c : cases) {
    const std::string at = std::string("WTF/Account/ACC/Realm/") + c.character + "/";
    // Each candidate folder gets a file of the same name, so the path reported later shows which
    // folder was read.
    for (const auto& f : c.folders) write(at + f + "/" + c.character + ".lua");
    for (const auto& f : c.files) write(at + f);
  }
  const auto r = scan();
  ASSERT_EQ(r.characterProfiles.accounts.size(), 1u);
  ASSERT_EQ(r.characterProfiles.accounts[0].realms.size(), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.character);
    const auto& characters = r.characterProfiles.accounts[0].realms[0].characters;
    auto it = std::find_if(characters.begin(), characters.end(),
                           [&](const WtfCharacter& w) { return w.characterName == c.character; });
    ASSERT_NE(it, characters.end());
    const std::string folder = (wtf() / "Account/ACC/Realm" / c.character).string();
    EXPECT_EQ(it->savedVariablesPath,
              c.found ? std::optional(folder + "/" + *c.found) : std::nullopt);
    std::size_t files = 0;
    for (const auto& f : r.savedVariables.characterFiles) {
      if (f.characterName != c.character) continue;
      ++files;
      ASSERT_TRUE(c.found);
      EXPECT_EQ(f.filePath, folder + "/" + *c.found + "/" + c.character + ".lua");
    }
    // ExactAmongOthers has three matching folders with a file in each, yet expects one file: only
    // the chosen folder is read, and the others are not merged in.
    EXPECT_EQ(files, c.found ? 1u : 0u);
  }
}

TEST_F(WtfScan, TakesOnlyLuaFilesAndRecursesOnlyBelowCharacters) {
  // The endings match without case, so Foo.LUA and Foo.Lua.Bak count and Foo.txt does not. The
  // same four files go to all three levels; Sub/Deep.lua shows which level looks into subfolders.
  for (const auto* name : {"Foo.txt", "Foo.LUA", "Foo.Lua.Bak", "Sub/Deep.lua"}) {
    write(std::string("WTF/Account/SavedVariables/") + name);
    write(std::string("WTF/Account/ACC/SavedVariables/") + name);
    write(std::string("WTF/Account/ACC/R/Bob/SavedVariables/") + name);
  }
  const auto r = scan();
  const std::vector<std::string> flat{"Foo.LUA@-", "Foo.Lua.Bak@-"};
  EXPECT_EQ(file_names(r.savedVariables.globalFiles), flat);
  EXPECT_EQ(file_names(r.savedVariables.accountFiles), flat);
  // Deep.lua comes first although its folder Sub would be listed after the Foo files: the final
  // order goes by file name, not by folder.
  EXPECT_EQ(file_names(r.savedVariables.characterFiles),
            (std::vector<std::string>{"Deep.lua@Bob", "Foo.LUA@Bob", "Foo.Lua.Bak@Bob"}));
  EXPECT_EQ(r.savedVariables.characterFiles[0].filePath,
            (wtf() / "Account/ACC/R/Bob/SavedVariables/Sub/Deep.lua").string());
}

TEST_F(WtfScan, SortsNamesWithoutCaseAndCharacterFilesByExactCharacterName) {
  for (const auto* account : {"beta", "Alpha", "charlie"}) {
    stdfs::create_directories(wtf() / "Account" / account);
  }
  write("WTF/Account/Alpha/R/alice/SavedVariables/Foo.lua");
  write("WTF/Account/Alpha/R/Bob/SavedVariables/Foo.lua");
  write("WTF/Account/Alpha/R/Bob/SavedVariables/bar.lua");
  const auto r = scan();
  std::vector<std::string> accounts;
  for (const auto& a : r.characterProfiles.accounts) accounts.push_back(a.accountName);
  EXPECT_EQ(accounts, (std::vector<std::string>{"Alpha", "beta", "charlie"}));
  const auto& characters = r.characterProfiles.accounts[0].realms[0].characters;
  // Byte order would put Bob first, as 'B' is 0x42 and 'a' is 0x61; the tree ignores case.
  EXPECT_EQ(characters[0].characterName, "alice");
  EXPECT_EQ(characters[1].characterName, "Bob");
  // The file list does group by the exact character name, so Bob precedes alice here. Within Bob
  // the file names ignore case again, which puts bar.lua before Foo.lua.
  EXPECT_EQ(file_names(r.savedVariables.characterFiles),
            (std::vector<std::string>{"bar.lua@Bob", "Foo.lua@Bob", "Foo.lua@alice"}));
}

TEST_F(WtfScan, TimesBefore1970AreAbsentAndFractionsAreDropped) {
  const auto old = write("WTF/Account/SavedVariables/Old.lua", "abc");
  const auto edge = write("WTF/Account/SavedVariables/Edge.lua");
  set_time(old, -5);
  // 0.9 seconds after the epoch must give 0, not 1. The value 0 is a real time and differs from an
  // absent one.
  set_time(edge, 0, 900'000'000);
  // Binding a reference to a member of the returned temporary keeps the whole result alive to the
  // end of the test.
  const auto& files = scan().savedVariables.globalFiles;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].fileName, "Edge.lua");
  EXPECT_EQ(files[0].modifiedAtUnix, 0u);
  EXPECT_EQ(files[1].modifiedAtUnix, std::nullopt);
  // Only the time is missing for a file from before 1970; it is still listed with its size.
  EXPECT_EQ(files[1].sizeBytes, 3u);
}

TEST_F(WtfScan, FollowsLinkedFoldersOfTheTreeAndEndsOnLinkLoops) {
  // Lies beside WTF, so the scan can reach it only through the link made below.
  write("elsewhere/R/Bob/SavedVariables/Gadget.lua");
  stdfs::create_directories(wtf() / "Account");
  stdfs::create_directory_symlink(dir / "game/elsewhere", wtf() / "Account/LINKED");
  const auto sv = dir / "game/elsewhere/R/Bob/SavedVariables";
  // Two kinds of cycle: one link back to the folder itself, and one to the realm folder above it.
  // A recursive walk that did not remember visited folders would go round in them.
  stdfs::create_directory_symlink(sv, sv / "loop");
  stdfs::create_directory_symlink(dir / "game/elsewhere/R", sv / "up");
  // An AddOn folder that is a link does not own files.
  stdfs::create_directories(dir / "game/addon-real");
  stdfs::create_directories(dir / "game/Interface/AddOns");
  stdfs::create_directory_symlink(dir / "game/addon-real", dir / "game/Interface/AddOns/Gadget");
  // Links that meet again below: each level doubles the ways down, and the
  // folder at the bottom is still read once.
  stdfs::path level = dir / "levels";
  stdfs::create_directories(level);
  stdfs::create_directory_symlink(level, sv / "levels");
  // Each level can be entered as n, a or b, three names for one folder. Twenty levels give 3^20,
  // about 3.5 billion, paths to the bottom, so the scan finishes only if it goes by the folder and
  // not by the path.
  for (int i = 0; i < 20; ++i) {
    const stdfs::path next = level / "n";
    stdfs::create_directory(next);
    stdfs::create_directory_symlink(next, level / "a");
    stdfs::create_directory_symlink(next, level / "b");
    level = next;
  }
  testing::write_all(level / "Zed.lua", "x");
  const auto r = scan();
  ASSERT_EQ(r.characterProfiles.totalCharacterCount, 1u);
  EXPECT_EQ(r.characterProfiles.accounts[0].accountName, "LINKED");
  EXPECT_EQ(
      std::count_if(r.savedVariables.characterFiles.begin(), r.savedVariables.characterFiles.end(),
                    [](const SavedVariablesFile& f) { return f.fileName == "Zed.lua"; }),
      1);
  ASSERT_FALSE(r.savedVariables.characterFiles.empty());
  EXPECT_EQ(r.savedVariables.characterFiles[0].fileName, "Gadget.lua");
  // The AddOns entry is a link, so the owner is not installed, but the folder name taken from the
  // file is still reported.
  EXPECT_EQ(r.savedVariables.characterFiles[0].owner,
            (SavedVariablesOwner{SavedVariablesOwnerKind::notInstalled, "Gadget"}));
}

TEST_F(WtfScan, SkipsBrokenLinksAndNamesThatAreNotText) {
  write("WTF/Account/ACC/R/Bob/SavedVariables/Good.lua");
  // Links to nothing, once as a file and once, as Ghost, where a character folder would be. Both
  // are passed over without failing the scan.
  stdfs::create_symlink(dir / "nowhere", wtf() / "Account/ACC/R/Bob/SavedVariables/Broken.lua");
  stdfs::create_symlink(dir / "nowhere", wtf() / "Account/ACC/R/Ghost");
  // The bytes 0xFF and 0xFE never occur in UTF-8, so these two names are left out. The control
  // character 0x01 below is valid text, and that file is kept.
  stdfs::create_directories(wtf() / "Account/ACC/R/Bad\xFFName");
  write("WTF/Account/ACC/R/Bob/SavedVariables/Bad\xFE.lua");
  write("WTF/Account/ACC/R/Bob/Ctl\x01layout.txt");
  const auto r = scan();
  EXPECT_EQ(r.characterProfiles.totalCharacterCount, 1u);
  EXPECT_EQ(file_names(r.savedVariables.characterFiles),
            (std::vector<std::string>{"Good.lua@Bob"}));
  ASSERT_EQ(r.layoutData.characterFiles.size(), 1u);
  EXPECT_EQ(r.layoutData.characterFiles[0].fileName, "Ctl\x01layout.txt");
}

TEST_F(WtfScan, UnreadableFoldersAreWarnedAboutAndLeftOut) {
  TempDir logs;
  // The log goes to a folder of its own, outside the game tree, so the warnings can be read back
  // at the end.
  ASSERT_TRUE(log::init({.folder = logs.path(), .to_stdout = false}));
  write("WTF/Account/ACC/SavedVariables/Acc.lua");
  write("WTF/Account/ACC/R/Bob/SavedVariables/Bob.lua");
  write("WTF/Account/OTHER/R/Ann/SavedVariables/Ann.lua");
  write("WTF/Account/OTHER/Locked/Cid/SavedVariables/Cid.lua");
  fs::Faults faults;
  faults.fail_read(wtf() / "Account/ACC");
  faults.fail_read(wtf() / "Account/OTHER/Locked");
  faults.fail_read(wtf() / "Account/OTHER/R/Ann/SavedVariables");
  const auto r = scan();
  // ACC drops out because its realms cannot be listed. In OTHER the realm Locked is lost, while
  // Ann still counts as a character although her SavedVariables folder cannot be read.
  ASSERT_EQ(r.characterProfiles.accounts.size(), 1u);
  EXPECT_EQ(r.characterProfiles.accounts[0].accountName, "OTHER");
  EXPECT_EQ(r.characterProfiles.totalCharacterCount, 1u);
  // Account files are found without the realm listing, so Acc.lua survives the loss of ACC from
  // the tree. Bob.lua does not, since its character was never reached.
  EXPECT_EQ(file_names(r.savedVariables.accountFiles), (std::vector<std::string>{"Acc.lua@-"}));
  EXPECT_TRUE(r.savedVariables.characterFiles.empty());
  const std::string text = ondri::testing::read_all(logs.path() / log::kLogFileName);
  // The checks stop at the colon because the reason after it comes from the failed read.
  EXPECT_THAT(text, HasSubstr("[ondri_lib::wtf_scanner][WARN] Could not read realms in account " +
                              (wtf() / "Account/ACC").string() + ": "));
  EXPECT_THAT(text, HasSubstr("Could not read character entries in " +
                              (wtf() / "Account/OTHER/Locked").string() + ": "));
  EXPECT_THAT(text, HasSubstr("Could not read SavedVariables in " +
                              (wtf() / "Account/OTHER/R/Ann/SavedVariables").string() + ": "));
}

TEST_F(WtfScan, AnUnlistableAccountOrWtfFolderFailsTheScan) {
  write("WTF/Account/ACC/R/Bob/x.lua");
  // These two folders hold everything else, so an unreadable one is an error and not a warning
  // with an empty result.
  for (const auto& folder : {wtf() / "Account", wtf()}) {
    fs::Faults faults;
    faults.fail_read(folder);
    auto r = scan_path(game());
    ASSERT_FALSE(r) << folder;
    EXPECT_EQ(r.error().code, WtfScanErrorCode::scanFailed);
    EXPECT_THAT(r.error().message, ::testing::StartsWith("WTF scan failed: "));
  }
}

TEST(IsLayoutFile, KnowsTheGamesSettingsFiles) {
  // Covers each rule: "layout" inside a name, the two "-cache" endings, and the two full names,
  // with mixed case among them.
  for (const auto* yes :
       {"layout-local.txt", "bindings-cache.wtf", "config-cache.wtf", "macros-cache.txt",
        "chat-cache.txt", "Config.wtf", "BINDINGS.WTF", "MyLayouts.lua"}) {
    EXPECT_TRUE(is_layout_file(yes)) << yes;
  }
  // Near misses: "-cache" followed by more than the extension, and config.wtf with a further
  // ending, which must match as a whole name.
  for (const auto* no : {"edit-mode-cache-character.txt", "edit-mode-cache-account.txt",
                         "AddOns.txt", "config.wtf.bak", "cache.md5"}) {
    EXPECT_FALSE(is_layout_file(no)) << no;
  }
}

}  // namespace
}  // namespace ondri::wtf_scanner
