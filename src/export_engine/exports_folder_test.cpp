// The exports folder: listing packages with their manifest facts, deleting
// one inside the folder only, and showing the folder.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "export_engine/internal.hpp"
#include "export_engine/package.hpp"
#include "export_engine/test_support.hpp"
#include "support/zip/zip.hpp"

namespace ondri::export_engine {
namespace {

using test::Installation;
namespace stdfs = std::filesystem;

// Writes a small zip at `path`, creating its parent folders. A name ending in '/' becomes a folder
// entry and its data is ignored. An ASSERT that fails here leaves only this helper; the calling
// test goes on with the failure recorded.
void write_zip(const stdfs::path& path,
               const std::vector<std::pair<std::string, std::string>>& entries) {
  stdfs::create_directories(path.parent_path());
  auto w = zip::Writer::create(path, {.exclusive = false});
  ASSERT_TRUE(w);
  for (const auto& [name, data] : entries) {
    if (name.ends_with('/'))
      ASSERT_TRUE(w->add_directory(name));
    else
      ASSERT_TRUE(w->add_bytes(name, data));
  }
  // The archive is complete only once finish has succeeded.
  ASSERT_TRUE(w->finish());
}

// Listing must not create the folder as a side effect, so its absence is checked after the call.
TEST(ExportsListing, MissingFolderIsAnEmptyListAndStaysMissing) {
  Installation inst;
  auto list = list_wow_exports(inst.checked());
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_TRUE(list->empty());
  EXPECT_FALSE(stdfs::exists(inst.exports()));
}

// Covers both sources of facts: a real export described by its manifest, and a bare zip that has
// only its file facts.
TEST(ExportsListing, ListsPackagesNewestFirstWithTheirFacts) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x");
  auto s = test::selection({"WTF/Account/A/SavedVariables/x.lua"});
  // No character to share from, which is why isSharedUi is expected to be false below.
  s.shareFromCharacter = std::nullopt;
  // Blank text must come back as nullopt, and the second tag differs from the first only in case.
  s.summary = "  ";
  s.tags = {"raid", "RAID"};
  auto made = export_wow_profile(inst.checked(), s);
  ASSERT_TRUE(made) << made.error().message;
  // A package without manifest, in a sub-folder, with its extension in capitals.
  write_zip(inst.exports() / "Account/Realm/old.ONDRI", {{"WTF/", ""}});
  // Twenty years back, so that the file time, the only date this package has, sorts behind the
  // fresh export.
  stdfs::last_write_time(inst.exports() / "Account/Realm/old.ONDRI",
                         stdfs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
  // The last extension is "partial", so this file must not appear; the size check below expects
  // two entries.
  testing::write_all(inst.exports() / "Raid_UI.ondri.partial", "unfinished");

  auto list = list_wow_exports(inst.checked());
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  const auto& fresh = (*list)[0];
  EXPECT_EQ(fresh.fileName, "Raid_UI.ondri");
  // The date comes from the manifest and must equal the one the export itself reported.
  EXPECT_EQ(fresh.createdAtUnix, made->createdAtUnix);
  EXPECT_EQ(fresh.profileName, "Raid UI");
  EXPECT_EQ(fresh.summary, std::nullopt);
  // The first spelling is kept and "RAID" is dropped as its repeat.
  EXPECT_EQ(fresh.tags, std::vector<std::string>{"raid"});
  EXPECT_EQ(fresh.savedVariablesFiles, 1u);
  // This export names no shared AddOns, so the count falls back to the manifest's metadata, which
  // is 0.
  EXPECT_EQ(fresh.addonDirectories, 0u);
  EXPECT_EQ(fresh.gameVersionLabel, "_retail_");
  EXPECT_FALSE(fresh.isSharedUi);
  const auto& old = (*list)[1];
  EXPECT_EQ(old.fileName, "Account/Realm/old.ONDRI");
  EXPECT_EQ(old.profileName, std::nullopt);
  // Without a manifest the AddOn count is unknown and stays nullopt, while the screenshot count is
  // a plain number and stays 0.
  EXPECT_EQ(old.addonDirectories, std::nullopt);
  EXPECT_EQ(old.screenshotCount, 0u);
  // Filled from the file's modification time.
  EXPECT_TRUE(old.createdAtUnix);
}

// Two references in the manifest must give a count of 2 although no AddOn folder was exported.
TEST(ExportsListing, APackagesAddOnsAreTheOnesItsManifestNames) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x");
  auto s = test::selection({"WTF/Account/A/SavedVariables/x.lua"});
  s.sharedAddons = {SharedAddonReference{"ElvUI", "ElvUI", "curseforge", "1234", "13.0", "", ""},
                    SharedAddonReference{"Details", "Details!", "unknown", "", "", "", ""}};
  auto made = export_wow_profile(inst.checked(), s);
  ASSERT_TRUE(made) << made.error().message;
  auto list = list_wow_exports(inst.checked());
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].addonDirectories, 2u);
}

TEST(ExportsListing, DirectoryLinksAreNotEntered) {
  Installation inst;
  write_zip(inst.exports() / "a.ondri", {{"WTF/", ""}});
  // Points back at the folder that holds it; a walk that followed it would list a.ondri again at
  // each turn.
  stdfs::create_directory_symlink(inst.exports(), inst.exports() / "loop");
  // A folder link with the package extension is no package either.
  stdfs::create_directory_symlink(inst.game(), inst.exports() / "folder.ondri");
  // A link to a package file is listed under its own name, unlike the two folder links above.
  stdfs::create_symlink(inst.exports() / "a.ondri", inst.exports() / "b.ondri");
  auto list = list_wow_exports(inst.checked());
  ASSERT_TRUE(list) << list.error().message;
  std::vector<std::string> names;
  for (const auto& e : *list) names.push_back(e.fileName);
  // Neither package has a manifest, and both entries take the time of the same file, so their
  // dates tie. Sorting the names keeps the test free of the walk's order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.ondri", "b.ondri"}));
}

// Goes through the refusals of delete_wow_export: a missing file, a folder, a file outside the
// exports folder, and a file inside it with the wrong extension.
TEST(DeleteExport, RefusesWhatIsNotAPackageOfThisInstallation) {
  Installation inst;
  // Also creates the exports folder, without which it could not be resolved for the cases that get
  // that far.
  write_zip(inst.exports() / "keep.zip", {{"WTF/", ""}});
  // Has the right extension, so only its place can be the cause of the refusal.
  const auto outside = inst.dir().write("elsewhere/x.ondri", "x");
  struct Case {
    std::string path;
    ExportEngineErrorCode code;
    std::string message;
  };
  const std::vector<Case> cases{
      {(inst.exports() / "gone.ondri").string(), ExportEngineErrorCode::invalidExportArchive,
       "Export archive is invalid: The export package no longer exists: " +
           (inst.exports() / "gone.ondri").string()},
      {inst.exports().string(), ExportEngineErrorCode::invalidExportArchive,
       "Export archive is invalid: The export package no longer exists: " +
           inst.exports().string()},
      {outside.string(), ExportEngineErrorCode::invalidExportArchive,
       "Export archive is invalid: The export package is outside this installation's export "
       "folder."},
      {(inst.exports() / "keep.zip").string(), ExportEngineErrorCode::invalidExportArchive,
       "Export archive is invalid: Not a Ondri profile package: keep.zip"},
  };
  for (const auto& c : cases) {
    auto r = delete_wow_export(inst.checked(), c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().code, c.code) << c.path;
    // The whole message is compared, so the prefix added by invalid_archive_error is covered as
    // well.
    EXPECT_EQ(r.error().message, c.message) << c.path;
  }
  // A refusal must leave the files on disk.
  EXPECT_TRUE(stdfs::exists(outside));
  EXPECT_TRUE(stdfs::exists(inst.exports() / "keep.zip"));
}

// Sub-folders are allowed at any depth, and the extension may be in capitals. The answer holds the
// bare file name, not the relative one that the listing uses.
TEST(DeleteExport, RemovesAPackageInASubFolder) {
  Installation inst;
  write_zip(inst.exports() / "Acc/Realm/Hero/UI.ONDRI", {{"WTF/", ""}});
  auto r = delete_wow_export(inst.checked(), (inst.exports() / "Acc/Realm/Hero/UI.ONDRI").string());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->fileName, "UI.ONDRI");
  EXPECT_FALSE(stdfs::exists(inst.exports() / "Acc/Realm/Hero/UI.ONDRI"));
}

TEST(OpenExportsFolder, ShowsTheFolderOrThePackagesFolder) {
  Installation inst;
  std::vector<stdfs::path> shown;
  // Replaces the file manager with a recorder, so no window opens and the folders asked for can be
  // compared.
  set_folder_opener([&](const fs::Path& p) -> std::expected<void, std::string> {
    shown.push_back(p);
    return {};
  });
  auto whole = open_wow_exports_folder(inst.checked(), std::nullopt);
  ASSERT_TRUE(whole) << whole.error().message;
  // The first call had to create the folder, since nothing was exported before it.
  EXPECT_TRUE(stdfs::is_directory(inst.exports()));
  write_zip(inst.exports() / "Acc/UI.ondri", {{"WTF/", ""}});
  auto one = open_wow_exports_folder(inst.checked(), (inst.exports() / "Acc/UI.ondri").string());
  ASSERT_TRUE(one) << one.error().message;
  ASSERT_EQ(shown.size(), 2u);
  // The opener receives the resolved path, so the expected one is made canonical too; a temporary
  // folder may itself be reached through a link.
  EXPECT_EQ(shown[1], stdfs::canonical(inst.exports() / "Acc"));
  EXPECT_EQ(one->folderPath, shown[1].string());
  // The exports folder exists and is resolved without trouble, but it is not a package file, so it
  // is refused with the same message as an outside path.
  auto folder_itself = open_wow_exports_folder(inst.checked(), inst.exports().string());
  ASSERT_FALSE(folder_itself);
  EXPECT_EQ(folder_itself.error().message,
            "Creating export failed: The selected export file is outside the installation export "
            "folder.");
}

}  // namespace
}  // namespace ondri::export_engine
