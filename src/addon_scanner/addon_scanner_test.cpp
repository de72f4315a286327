/*
 * Runs the scanner against real folder trees in a temporary directory, with injected read faults
 * where a failure is hard to produce on disk. Most scans go through scan_path, which checks the
 * path and then scans, so the errors of both steps can be compared. The cases cover record
 * contents, the choice of the .toc file, borrowed identifiers, sort order and the line between
 * errors that end a scan and those that cost one AddOn.
 */
#include "addon_scanner/addon_scanner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "support/log/log.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::addon_scanner {
namespace {

using ondri::testing::TempDir;
namespace stdfs = std::filesystem;

// A scan of a game path as its command runs it: the path checked, then scanned.
Result<std::vector<InstalledAddon>, AddonScanError> scan_path(const std::string& game_path) {
  auto at = check_installation(game_path);
  if (!at) return std::unexpected(at.error());
  return scan_wow_addons(*at);
}

// Files are written relative to the AddOns folder, which comes into being with the first of them.
// scan() is for runs that must succeed; tests that expect an error call scan_path themselves.
class AddonScan : public ::testing::Test {
 protected:
  std::string game() const { return (dir / "game").string(); }
  stdfs::path addons() const { return dir / "game/Interface/AddOns"; }
  void toc(std::string_view rel, std::string_view content) const {
    dir.write("game/Interface/AddOns/" + std::string(rel), content);
  }
  std::vector<InstalledAddon> scan() const {
    auto r = scan_path(game());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return r ? *r : std::vector<InstalledAddon>{};
  }
  TempDir dir;
};

// Keeps the order of the records, so comparing the result checks sorting as well as membership.
std::vector<std::string> folders(const std::vector<InstalledAddon>& a) {
  std::vector<std::string> out;
  for (const auto& x : a) out.push_back(x.directoryName);
  return out;
}

TEST_F(AddonScan, ReadsOneRecordPerFolderWithATocFile) {
  // The title loses its colour codes, and the four dependency entries shrink to LibA and LibB
  // because case is ignored and the first spelling stays.
  toc("Gadget/Gadget.toc",
      "## Title: |cff00ff00Gadget|r Suite\n## Version: 3.1\n## Author: Me\n"
      "## Dependencies: LibA, liba\n## OptionalDeps: LibB, LIBA\n## X-Wago-ID: w1\n"
      "## X-Curse-Project-ID: 77\n");
  toc("Plain/Plain.toc", "Plain.lua\n");
  // A folder without a .toc file must add no record, hence two results from three folders.
  toc("NoToc/readme.txt", "x");
  auto r = scan();
  ASSERT_EQ(r.size(), 2u);
  const InstalledAddon want{"Gadget Suite", "3.1",
                            "Me",           {"LibA", "LibB"},
                            "Gadget",       (addons() / "Gadget" / "Gadget.toc").string(),
                            "w1",           77};
  EXPECT_EQ(r[0], want);
  EXPECT_EQ(r[1], (InstalledAddon{"Plain",
                                  std::nullopt,
                                  std::nullopt,
                                  {},
                                  "Plain",
                                  (addons() / "Plain" / "Plain.toc").string(),
                                  std::nullopt,
                                  std::nullopt}));
}

TEST_F(AddonScan, FailsOnlyAtTheGamePathAndTheAddOnsFolder) {
  dir.write("file", "x");
  auto not_dir = scan_path((dir / "file").string());
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error(),
            (AddonScanError{AddonScanErrorCode::invalidInstallationPath,
                            "The selected path is not a valid WoW installation directory: " +
                                (dir / "file").string()}));
  // A path that does not exist gets the same code as a path that is a file.
  EXPECT_EQ(scan_path((dir / "nothing").string()).error().code,
            AddonScanErrorCode::invalidInstallationPath);

  // Now the game folder exists and passes the check, so the error comes from the next step, the
  // missing AddOns folder.
  stdfs::create_directories(dir / "game");
  auto missing = scan_path(game());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (AddonScanError{AddonScanErrorCode::addonsDirectoryMissing,
                                             "Missing AddOns directory at " + addons().string()}));

  // A plain file in the place of the folder counts as missing too, since only a directory is
  // accepted.
  dir.write("game/Interface/AddOns", "a file");
  EXPECT_EQ(scan_path(game()).error().code, AddonScanErrorCode::addonsDirectoryMissing);
}

TEST_F(AddonScan, AnAddOnsFolderThatIsALinkLoopFailsTheScan) {
  stdfs::create_directories(dir / "game/Interface");
  // The target is relative to the link's own folder, so the link points at itself and following it
  // fails. That is an error of the status call, not a missing folder.
  stdfs::create_symlink("AddOns", addons());
  auto r = scan_path(game());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (AddonScanError{AddonScanErrorCode::scanFailed,
                                       "AddOn scan failed: Too many levels of symbolic links"}));
}

TEST_F(AddonScan, AnUnlistableAddOnsFolderFailsTheScan) {
  stdfs::create_directories(addons());
  fs::ScopedFaults faults;
  // The folder exists and passes the directory check, so the injected fault is met by the listing.
  faults.fail_read(addons());
  auto r = scan_path(game());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, AddonScanErrorCode::scanFailed);
  // Only the start is compared, because the text after the colon belongs to the fault.
  EXPECT_THAT(r.error().message,
              ::testing::StartsWith("AddOn scan failed: Could not enumerate AddOns directory " +
                                    addons().string() + ": "));
}

TEST_F(AddonScan, AnEmptyAddOnsFolderGivesAnEmptyList) {
  stdfs::create_directories(addons());
  EXPECT_TRUE(scan().empty());
}

TEST_F(AddonScan, AddOnsReachedThroughALinkAreScannedButLinkedAddOnFoldersAreNot) {
  // Three things sit in the AddOns folder reached through the link: a real folder, a link to a
  // folder with a valid .toc file, and a loose .toc file. Only the first is an AddOn.
  dir.write("real/Interface/AddOns/Gadget/Gadget.toc", "## Title: G\n");
  dir.write("elsewhere/Linked/Linked.toc", "## Title: L\n");
  stdfs::create_directories(dir / "game/Interface");
  stdfs::create_directory_symlink(dir / "real/Interface/AddOns", dir / "game/Interface/AddOns");
  stdfs::create_directory_symlink(dir / "elsewhere/Linked", dir / "real/Interface/AddOns/Linked");
  dir.write("real/Interface/AddOns/loose.toc", "## Title: loose\n");
  EXPECT_EQ(folders(scan()), (std::vector<std::string>{"Gadget"}));
}

TEST_F(AddonScan, ChoosesTheTocNamedAfterTheFolderElseTheOrdinalFirst) {
  toc("Named/aaa.toc", "## Title: wrong\n");
  toc("Named/NAMED.TOC", "## Title: right\n");
  // Neither file is named after the folder, so byte order decides: 'B' (0x42) comes before 'b'
  // (0x62). The two names can exist side by side only on a case-sensitive file system.
  toc("Ordinal/b.toc", "## Title: small\n");
  toc("Ordinal/B.toc", "## Title: capital\n");
  // '.' (0x2E) sorts before '_' (0x5F), so Core.toc is listed ahead of Core_Mainline.toc.
  toc("Prefix/Core_Mainline.toc", "## Title: longer\n");
  toc("Prefix/Core.toc", "## Title: shorter\n");
  // The only dot is the first character, so this is not a .toc file and the folder is absent from
  // the result.
  toc("Hidden/.toc", "## Title: no extension\n");
  auto r = scan();
  std::map<std::string, std::string> titles;
  for (const auto& a : r) titles[a.directoryName] = a.name;
  EXPECT_EQ(titles, (std::map<std::string, std::string>{
                        {"Named", "right"}, {"Ordinal", "capital"}, {"Prefix", "shorter"}}));
}

TEST_F(AddonScan, FillsMissingIdentifiersFromTheOtherTocFiles) {
  // The other files are visited in name order: Cata has no usable number, Mainline supplies 500
  // and the Wago identifier, and by Vanilla's turn nothing is missing, so 600 is not used.
  toc("Gadget/Gadget.toc", "## Title: G\n## Version: 1\n");
  toc("Gadget/Gadget_Cata.toc", "## X-Curse-Project-ID: oops\n## Version: 9\n");
  toc("Gadget/Gadget_Mainline.toc", "## X-Curse-Project-ID: 500\n## X-Wago-ID: wago\n");
  toc("Gadget/Gadget_Vanilla.toc", "## X-Curse-Project-ID: 600\n");
  // An identifier the chosen file has is kept, while the missing one is still taken from the
  // neighbour.
  toc("Own/Own.toc", "## X-Wago-ID: mine\n");
  toc("Own/Own_Mainline.toc", "## X-Wago-ID: theirs\n## X-Curse-Project-ID: 7\n");
  auto r = scan();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].directoryName, "Gadget");
  EXPECT_EQ(r[0].curseProjectId, 500u);
  EXPECT_EQ(r[0].wagoId, "wago");
  EXPECT_EQ(r[0].version, "1");  // only identifiers are filled
  EXPECT_EQ(r[1].wagoId, "mine");
  EXPECT_EQ(r[1].curseProjectId, 7u);
}

TEST_F(AddonScan, SortsByNameWithoutCaseThenByFolder) {
  toc("b/b.toc", "## Title: beta\n");
  toc("a2/a2.toc", "## Title: Alpha\n");
  toc("a1/a1.toc", "## Title: alpha\n");
  toc("C/C.toc", "## Title: |cffffffff|r\n");  // only codes: named after the folder
  // Both alphas share a key and are ordered by folder. C comes last because it is compared as "c";
  // by raw bytes it would precede the other names.
  EXPECT_EQ(folders(scan()), (std::vector<std::string>{"a1", "a2", "b", "C"}));
}

TEST_F(AddonScan, AnUnreadableFolderOrTocLeavesOnlyThatAddOnOut) {
  TempDir logs;
  // The log has to be directed here before the scan, since the warnings are read back from its
  // file.
  ASSERT_TRUE(log::init({.folder = logs.path(), .to_stdout = false}));
  toc("Good/Good.toc", "## Title: Good\n");
  toc("Bad/Bad.toc", "## Title: Bad\n");
  toc("Locked/Locked.toc", "## Title: Locked\n");
  fs::ScopedFaults faults;
  // One fault hits a file and the other a whole folder, so both warnings of the folder reader are
  // exercised.
  faults.fail_read(addons() / "Bad" / "Bad.toc");
  faults.fail_read(addons() / "Locked");
  EXPECT_EQ(folders(scan()), (std::vector<std::string>{"Good"}));
  const std::string text = ondri::testing::read_all(logs.path() / log::kLogFileName);
  EXPECT_THAT(text,
              ::testing::HasSubstr("[ondri_lib::addon_scanner][WARN] Could not read TOC file " +
                                   (addons() / "Bad" / "Bad.toc").string() + ": "));
  EXPECT_THAT(text, ::testing::HasSubstr("Could not inspect TOC files in " +
                                         (addons() / "Locked").string() + ": "));
}

TEST_F(AddonScan, HostileTocFilesDoNotStopTheScan) {
  std::string binary(200000, '\0');
  // The step 131 is odd, so the bytes run through all 256 values, zero and newline among them.
  // Neighbouring bytes always differ, so "##" cannot occur and the record is named after its
  // folder. At 200000 bytes the file also needs more than one 65536-byte read.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131);
  toc("Binary/Binary.toc", binary);
  toc("Latin1/Latin1.toc", "## Title: Caf\xE9\n## Author: \x01\x02\n");
  auto r = scan();
  ASSERT_EQ(r.size(), 2u);
  // The lone byte E9 is not valid UTF-8 and becomes U+FFFD, which is EF BF BD in UTF-8; control
  // characters in the author are kept as they are.
  EXPECT_EQ(r[1].name, "Caf\xEF\xBF\xBD");
  EXPECT_EQ(r[1].author, "\x01\x02");
}

TEST(InstalledAddonInfo, AnswersARecordForAFolderAndNothingForBadNames) {
  TempDir dir;
  const std::string game = (dir / "game").string();
  dir.write("game/Interface/AddOns/Gadget/Gadget.toc", "## Version: 2.0\n");
  dir.write("game/Interface/AddOns/Bare/readme.txt", "x");
  auto gadget = installed_addon_info(game, "Gadget");
  ASSERT_TRUE(gadget);
  EXPECT_EQ(gadget->version, "2.0");
  // A folder without a .toc file still gives a record here, unlike in a scan, with its own name
  // and an empty tocPath.
  EXPECT_EQ(installed_addon_info(game, "Bare"),
            (InstalledAddon{
                "Bare", std::nullopt, std::nullopt, {}, "Bare", "", std::nullopt, std::nullopt}));
  // All but the last are refused by the name check alone; "Missing" is a proper name and fails
  // because no such folder exists.
  for (std::string_view bad : {"", ".", "..", "Gadget/..", "a\\b", "Missing"}) {
    EXPECT_EQ(installed_addon_info(game, bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace ondri::addon_scanner
