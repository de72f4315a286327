// AddOn compatibility: packaged and installed versions, SavedVariables
// statuses and the AddOns a package expects.
#include <gtest/gtest.h>

#include "import_engine/addons.hpp"
#include "import_engine/test_support.hpp"

namespace ondri::import_engine {
namespace {

using test::RawZipEntry;

// Spaces around the parts, letter case and a carriage return do not matter, but both hash signs
// do. An empty value is passed over, so the second line's "2" is found.
TEST(ReadTocMetadata, TheVersionLine) {
  EXPECT_EQ(read_toc_metadata("## Version: 1.2.3\n"), "1.2.3");
  EXPECT_EQ(read_toc_metadata("##version:1.2.3"), "1.2.3");
  EXPECT_EQ(read_toc_metadata("  ## VERSION :  1.2.3  \r\n"), "1.2.3");
  EXPECT_EQ(read_toc_metadata("# Version: 1.2.3\n"), std::nullopt);
  EXPECT_EQ(read_toc_metadata("## Version:\n## Version: 2\n"), "2");
  EXPECT_EQ(read_toc_metadata("## Title: x\n"), std::nullopt);
}

// Describes a package twice, as the entry list the code is given and as the raw zip records it
// reads. Tests fill both through file() and folder(), and lists() writes the zip and runs the
// check against the game folder.
class AddonLists : public ::testing::Test {
 protected:
  test::Game game;
  std::filesystem::path package = game.root() / "p.ondri";
  std::vector<PackageEntry> entries;
  std::vector<RawZipEntry> raw;
  void file(std::string path, std::string content) {
    // The entry goes in first: it takes raw.size() as its index before raw grows, and copies the
    // path and size before the next line moves the strings away.
    entries.push_back(PackageEntry{path, raw.size(), content.size(), false});
    raw.push_back(RawZipEntry::file(std::move(path), std::move(content)));
  }
  void folder(std::string path) {
    entries.push_back(PackageEntry{path, raw.size(), 0, true});
    // The zip record of a directory ends in a slash, while its entry path does not.
    raw.push_back(RawZipEntry::directory(path + "/"));
  }
  ImportAddonLists lists(std::vector<ImportConflict> conflicts = {}) {
    ondri::testing::write_raw_zip(package, raw);
    auto r = check_import_addons(game.text(), package.string(), entries, conflicts);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : ImportAddonLists{};
  }
};

// Each folder stands for one case of finding a version, on the package's side, the installed side
// or both.
TEST_F(AddonLists, PackagedAndInstalledVersions) {
  folder("Interface/AddOns/OnlyFolder");
  file("Interface/AddOns/X/X.toc", "## Title: X\n");
  file("Interface/AddOns/X/X_Mainline.toc", "## Version: 2.0\n");
  file("Interface/AddOns/Foo/a.lua", "");
  file("interface/addons/foo/Foo.toc", "## Version: 3\n");
  // The text before the padding already puts this file over the limit, so its version must not be
  // read.
  file("Interface/AddOns/Big/Big.toc",
       "## Version: big\n" + std::string(kMaxPackagedTocBytes, ' '));
  // The version line is 17 bytes with its line break, so the padding brings the file to exactly
  // kMaxPackagedTocBytes, the largest size still read.
  file("Interface/AddOns/Edge/Edge.toc",
       "## Version: edge\n" + std::string(kMaxPackagedTocBytes - 17, ' '));
  file("Interface/AddOns/zeta/zeta.toc", "");
  file("Interface/AddOns/Alpha/Sub/Deep.toc", "## Version: deep\n");
  file("Interface/AddOns/beta/beta.lua", "");
  game.write("Interface/AddOns/X/X.toc", "## Version: 1.0\n");
  // X.toc is named after its folder and so beats this file: the local version is 1.0, not 9.
  game.write("Interface/AddOns/X/X_Mainline.toc", "## Version: 9\n");
  // With no Foo.toc installed, the first name in byte order decides, and Foo_Mainline.toc comes
  // before Foo_Vanilla.toc.
  game.write("Interface/AddOns/Foo/Foo_Mainline.toc", "## Version: m\n");
  game.write("Interface/AddOns/Foo/Foo_Vanilla.toc", "## Version: v\n");
  std::filesystem::create_directories(game.path() / "Interface/AddOns/beta");
  const auto l = lists();
  struct Row {
    std::string name;
    ImportAddonStatus status;
    std::optional<std::string> local, packaged;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows;
  for (const auto& a : l.addons) {
    EXPECT_EQ(a.path, "Interface/AddOns/" + a.name);
    rows.push_back({a.name, a.status, a.localVersion, a.packageVersion});
  }
  using S = ImportAddonStatus;
  // The order ignores case, as beta stands before Big. Both spellings of Foo meet the one
  // installed folder and share the packaged version 3. Alpha's version comes from a .toc in a
  // subfolder, and beta is installed although its folder is empty.
  EXPECT_EQ(rows, (std::vector<Row>{
                      {"Alpha", S::missing, std::nullopt, "deep"},
                      {"beta", S::installed, std::nullopt, std::nullopt},
                      {"Big", S::missing, std::nullopt, std::nullopt},
                      {"Edge", S::missing, std::nullopt, "edge"},
                      {"Foo", S::installed, "m", "3"},
                      {"foo", S::installed, "m", "3"},
                      {"OnlyFolder", S::missing, std::nullopt, std::nullopt},
                      {"X", S::installed, "1.0", "2.0"},
                      {"zeta", S::missing, std::nullopt, std::nullopt},
                  }));
}

// Covers the statuses and the order. The macros file and the directory entry must give no record.
TEST_F(AddonLists, SavedVariablesStatuses) {
  const std::string sv = "WTF/Account/A/SavedVariables/";
  game.write(sv + "same.lua", "x");
  std::filesystem::create_directories(game.path() / (sv + "folder.lua"));
  game.write(sv + "conflict.lua", "installed");
  file(sv + "b.lua", "1");
  file(sv + "same.lua", "x");
  file(sv + "folder.lua", "x");
  file(sv + "conflict.lua", "packaged");
  file(sv + "A.lua", "1");
  file("WTF/Account/A/R/C/SavedVariables/A.lua", "22");
  file("WTF/Account/A/macros-cache.txt", "");
  folder("WTF/Account/A/SavedVariables/Dir");
  // Only this path is passed as a conflict. The sizes are those of the two contents, 9 bytes for
  // "installed" and 8 for "packaged".
  const auto l = lists({{sv + "conflict.lua", ImportConflictKind::fileContent, 9, 8}});
  struct Row {
    std::string file, path;
    std::uint64_t size;
    ImportFileStatus status;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows;
  for (const auto& s : l.savedVariables)
    rows.push_back({s.fileName, s.path, s.sizeBytes, s.status});
  using F = ImportFileStatus;
  // The two A.lua files tie on name, so the path decides, and "R" sorts before "SavedVariables".
  // folder.lua is a conflict because a directory stands in its place, without being in the list
  // passed in.
  EXPECT_EQ(rows, (std::vector<Row>{
                      {"A.lua", "WTF/Account/A/R/C/SavedVariables/A.lua", 2, F::new_},
                      {"A.lua", sv + "A.lua", 1, F::new_},
                      {"b.lua", sv + "b.lua", 1, F::new_},
                      {"conflict.lua", sv + "conflict.lua", 8, F::conflict},
                      {"folder.lua", sv + "folder.lua", 1, F::conflict},
                      {"same.lua", sv + "same.lua", 1, F::unchanged},
                  }));
}

TEST_F(AddonLists, ADamagedTocFailsTheCall) {
  file("Interface/AddOns/X/X.toc", "## Version: 1\n");
  // A wrong checksum makes reading the .toc fail, and that error must end the whole call instead
  // of only dropping the version.
  raw.back().crc = 3;
  ondri::testing::write_raw_zip(package, raw);
  // Called directly because lists() expects success and would report a failure of its own.
  auto r = check_import_addons(game.text(), package.string(), entries, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ImportEngineErrorCode::invalidPackage);
}

TEST(RequiredAddons, StatusesByVersion) {
  test::Game game;
  game.write("Interface/AddOns/Known/Known.toc", "## Version: 1.0\n");
  game.write("Interface/AddOns/NoVersion/NoVersion.toc", "## Title: n\n");
  std::filesystem::create_directories(game.path() / "Interface/AddOns/NoToc");
  auto ref = [](std::string folder, std::string version, std::string name = "Name") {
    return SharedAddonReference{folder, name, "curseforge", "1", version, "https://x", "https://i"};
  };
  // The cases in order: a version with spaces around it, a different one, none asked for, no
  // version in the installed .toc, no .toc at all, a folder name with a slash, a folder that is
  // not there, and a blank name.
  const std::vector<SharedAddonReference> refs{
      ref("Known", " 1.0 "), ref("Known", "1.1"),    ref("Known", ""), ref("NoVersion", "2"),
      ref("NoToc", "2"),     ref("Sub/Folder", "1"), ref("Gone", "1"), ref("Known", "1.0", "  ")};
  const auto out = required_addon_statuses(refs, game.text());
  using R = RequiredAddonStatus;
  std::vector<R> statuses;
  for (const auto& r : out) statuses.push_back(r.status);
  // versionDiffers needs a version on both sides. When either is absent, an existing folder counts
  // as installed.
  EXPECT_EQ(statuses, (std::vector<R>{R::installed, R::versionDiffers, R::installed, R::installed,
                                      R::installed, R::missing, R::missing, R::installed}));
  EXPECT_EQ(out[0].packageVersion, "1.0");
  EXPECT_EQ(out[0].installedVersion, "1.0");
  EXPECT_EQ(out[3].installedVersion, std::nullopt);
  // A name of nothing but spaces is replaced by the folder's name.
  EXPECT_EQ(out[7].name, "Known");
  EXPECT_EQ(out[0].websiteUrl, "https://x");
}

}  // namespace
}  // namespace ondri::import_engine
