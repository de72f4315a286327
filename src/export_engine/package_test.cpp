// What a written package holds: entry order, per-entry fields, the manifest
// text, the shared-character tree, and that the archive passes `unzip -t`.
#include <cstdlib>

#include <gtest/gtest.h>

#include "export_engine/internal.hpp"
#include "export_engine/package.hpp"
#include "export_engine/test_support.hpp"
#include "fixtures/fixtures.hpp"

namespace ondri::export_engine {
namespace {

using test::Installation;

// The selection names A-b before A, but the package must list A first. Paths are ordered component
// by component, and "A" is a prefix of "A-b". A plain byte comparison would turn this round,
// because '-' (0x2D) is below '/' (0x2F).
TEST(PackageLayout, SavedVariablesOnlyPackageHoldsTheFixedEntriesInOrder) {
  Installation inst;
  inst.write("WTF/Account/A-b/SavedVariables/y.lua", "yy");
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x = 1");
  auto info =
      export_wow_profile(inst.checked(), test::selection({"WTF/Account/A-b/SavedVariables/y.lua",
                                                          "WTF/Account/A/SavedVariables/x.lua"}));
  // An ASSERT, since the lines below dereference info and a failed export has no value to read.
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->fileName, "Raid_UI.ondri");
  // The three folder entries come first and the manifest last, whatever was selected.
  // Interface/AddOns/ is there although no add-on is packed.
  EXPECT_EQ(test::entry_names(info->exportPath),
            (std::vector<std::string>{
                "Interface/", "Interface/AddOns/", "WTF/", "WTF/Account/A/SavedVariables/x.lua",
                "WTF/Account/A-b/SavedVariables/y.lua", "ondri-export-metadata.json"}));
  for (const auto& e : test::raw_entries(info->exportPath)) {
    const bool dir = e.name.back() == '/';
    // Zip method 0 is stored and 8 is deflate; folders have no data to compress.
    EXPECT_EQ(e.method, dir ? 0 : 8) << e.name;
    // The DOS date packs year - 1980, month and day: 0x21 is (0 << 9) | (1 << 5) | 1, the first of
    // January 1980. A fixed date and time keep the entry headers free of the clock.
    EXPECT_EQ(e.dos_date, 0x21) << e.name;
    EXPECT_EQ(e.dos_time, 0) << e.name;
    EXPECT_EQ(e.made_by >> 8, 3) << e.name;  // Unix
    // With Unix as the host system, the upper 16 bits hold the file mode: octal 040755 is a
    // folder, 0100644 a regular file.
    EXPECT_EQ(e.external >> 16, dir ? 040755u : 0100644u) << e.name;
    EXPECT_EQ(e.flags & 0x0808, 0) << e.name;  // no data descriptor, ASCII name
    // These are lengths, so a sum of zero means that each one is zero.
    EXPECT_EQ(e.central_extra + e.local_extra + e.comment, 0) << e.name;
  }
  EXPECT_EQ(info->metadata.savedVariablesFiles, 2u);
  // "yy" has 2 bytes and "x = 1" has 5.
  EXPECT_EQ(info->metadata.savedVariablesBytes, 7u);
  EXPECT_EQ(info->metadata.wtfFiles, 2u);
  // The count fits the folders below WTF: Account, A, A-b and a SavedVariables in each of the two.
  // WTF itself would make it six.
  EXPECT_EQ(info->metadata.wtfDirectories, 5u);
  EXPECT_TRUE(info->metadata.validation.containsSavedVariables);
  // The outside check runs only on machines that have unzip; elsewhere the test passes on the
  // checks above.
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("unzip -tq '" + info->exportPath + "' >/dev/null").c_str()), 0);
  }
}

// Pins key order, indentation, escaping and empty lists, so a change to the writer's layout shows
// up here.
TEST(PackageLayout, ManifestIsWrittenByteForByte) {
  Installation inst;
  // Ten bytes, which the manifest must repeat as savedVariablesBytes.
  inst.write("WTF/Account/ACC/SavedVariables/ElvUI.lua", "0123456789");
  auto s = test::selection({"WTF/Account/ACC/SavedVariables/ElvUI.lua"});
  // The padding must be gone from both profileName and packageName.
  s.profileName = "  Raid UI  ";
  // The line break has to come out as the two characters \n, while é stays as plain UTF-8 and is
  // not escaped.
  s.description = "Line one\nzwei é";
  // "UI" repeats "ui" once trimmed and case are set aside, and the empty tag is dropped, so two
  // tags remain.
  s.tags = {" ui ", "UI", "", "Raid"};
  s.sharedAddons = {SharedAddonReference{"ElvUI", "ElvUI", "curseforge", "1234", "13.0", "", ""}};
  s.enabledAddonFolders = {"ElvUI"};
  s.settingsAddonCount = 1;
  auto info = export_wow_profile(inst.checked(), s);
  ASSERT_TRUE(info) << info.error().message;
  auto manifest = read_export_manifest(info->exportPath);
  ASSERT_TRUE(manifest);
  // A raw string, so \n in it is a backslash and an n. The literal is split around createdAtUnix,
  // the one value that differs from run to run; it is spliced in without quotes, as a JSON number.
  const std::string expected = R"({
  "formatVersion": 1,
  "packageKind": "ondri-profile",
  "packageName": "Raid_UI.ondri",
  "createdAtUnix": )" + info->createdAtUnix +
                               R"(,
  "gameVersionLabel": "_retail_",
  "profileName": "Raid UI",
  "description": "Line one\nzwei é",
  "profileId": "",
  "screenshots": [],
  "banner": "",
  "version": "",
  "summary": "",
  "tags": [
    "ui",
    "Raid"
  ],
  "changelog": "",
  "sharedAddons": [
    {
      "folder": "ElvUI",
      "name": "ElvUI",
      "provider": "curseforge",
      "projectId": "1234",
      "version": "13.0",
      "websiteUrl": "",
      "iconUrl": ""
    }
  ],
  "enabledAddonFolders": [
    "ElvUI"
  ],
  "shareProfileKey": "",
  "metadata": {
    "includes": [
      "Interface/AddOns",
      "WTF"
    ],
    "addonDirectories": 0,
    "savedVariablesFiles": 1,
    "savedVariablesBytes": 10,
    "wtfFiles": 1,
    "wtfDirectories": 3,
    "settingsAddonCount": 1,
    "validation": {
      "requiredRoots": [
        "Interface",
        "WTF"
      ],
      "containsSavedVariables": true
    }
  }
})";
  // The manifest is parsed from the package and written again, so the comparison depends on the
  // reader and the writer together.
  EXPECT_EQ(write_export_manifest(*manifest), expected);
}

// Account, realm and character names must vanish from the entry names: the files move to
// settings/character, settings/account and settings/account-file.
TEST(PackageLayout, SharedCharacterPackageUsesTheNeutralSettingsTree) {
  Installation inst;
  inst.write("WTF/Account/ACC/SavedVariables/ElvUI.lua", "a");
  inst.write("WTF/Account/ACC/Realm/Hero/SavedVariables/ElvUI.lua", "b");
  // Alt's files are here to be left out. Its SavedVariables file is even selected below, yet
  // sharing from Hero must drop it.
  inst.write("WTF/Account/ACC/Realm/Alt/SavedVariables/ElvUI.lua", "c");
  inst.write("WTF/Account/ACC/Realm/Hero/macros-cache.txt", "m");
  inst.write("WTF/Account/ACC/Realm/Alt/macros-cache.txt", "m");
  inst.write("WTF/Account/ACC/bindings-cache.wtf", "k");
  // Config.wtf belongs to no character or account folder and must not appear among the entries
  // either.
  inst.write("WTF/Config.wtf", "SET x");
  auto s = test::selection({"WTF/Account/ACC/SavedVariables/ElvUI.lua",
                            "WTF/Account/ACC/Realm/Hero/SavedVariables/ElvUI.lua",
                            "WTF/Account/ACC/Realm/Alt/SavedVariables/ElvUI.lua"},
                           true);
  s.shareFromCharacter = CharacterTarget{"ACC", "Realm", "Hero"};
  auto info = export_wow_profile(inst.checked(), s);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(test::entry_names(info->exportPath),
            (std::vector<std::string>{
                "Interface/", "Interface/AddOns/", "WTF/",
                // Source order: ".../Hero/SavedVariables/" before ".../Hero/macros-cache.txt".
                "settings/character/SavedVariables/ElvUI.lua",
                "settings/character/macros-cache.txt", "settings/account/ElvUI.lua",
                "settings/account-file/bindings-cache.wtf", "ondri-export-metadata.json"}));
  // The account's file and Hero's; the third selected file was Alt's.
  EXPECT_EQ(info->metadata.savedVariablesFiles, 2u);
  // The only place in this package's expected contents where the character's name survives.
  EXPECT_EQ(read_export_manifest(info->exportPath)->shareProfileKey, "Hero - Realm");
}

// Bit 11 (0x0800) of the flags marks a UTF-8 name. The fixed entries have ASCII names, so the loop
// checks both that the flag is set where needed and that it is clear elsewhere.
TEST(PackageLayout, NonAsciiNamesCarryTheUtf8Flag) {
  Installation inst;
  inst.write("WTF/Account/ACC/Ragnarós/Thrâll/SavedVariables/X.lua", "x");
  auto info = export_wow_profile(
      inst.checked(), test::selection({"WTF/Account/ACC/Ragnarós/Thrâll/SavedVariables/X.lua"}));
  ASSERT_TRUE(info) << info.error().message;
  for (const auto& e : test::raw_entries(info->exportPath)) {
    // In UTF-8 each byte of a character outside ASCII has its top bit set, so testing that bit is
    // enough.
    const bool ascii =
        std::all_of(e.name.begin(), e.name.end(), [](char c) { return (c & 0x80) == 0; });
    EXPECT_EQ((e.flags & 0x0800) != 0, !ascii) << e.name;
  }
}

TEST(PackageLayout, PicturesAreNumberedAndNamedInTheManifest) {
  Installation inst;
  inst.write("WTF/Account/ACC/SavedVariables/A.lua", "a");
  const auto shot1 = inst.dir().write("pics/Shot.PNG", "png-bytes");
  const auto shot2 = inst.dir().write("pics/two.jpg", "jpg-bytes");
  const auto banner = inst.dir().write("pics/wide.JPEG", "banner");
  auto s = test::selection({"WTF/Account/ACC/SavedVariables/A.lua"});
  // The blank paths must not use up a number: Shot.PNG still becomes 01, with its extension in
  // lower case.
  s.screenshotPaths = {"", "  ", shot1.string(), shot2.string()};
  s.bannerPath = banner.string();
  auto info = export_wow_profile(inst.checked(), s);
  ASSERT_TRUE(info) << info.error().message;
  auto names = test::entry_names(info->exportPath);
  // Pictures sit between the settings and the manifest, so the last four entries are the two
  // screenshots, the banner and the manifest.
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
            (std::vector<std::string>{"screenshots/01.png", "screenshots/02.jpg",
                                      "screenshots/banner.jpeg", "ondri-export-metadata.json"}));
  auto m = read_export_manifest(info->exportPath);
  EXPECT_EQ(m->screenshots, (std::vector<std::string>{"screenshots/01.png", "screenshots/02.jpg"}));
  EXPECT_EQ(m->banner, "screenshots/banner.jpeg");

  // A new version carries the pictures over, renumbered, bytes unchanged.
  auto next = test::selection({"WTF/Account/ACC/SavedVariables/A.lua"});
  next.profileName = "Raid UI v2";
  // No picture paths are set on this selection, so whatever pictures the second package holds can
  // only come from the first.
  next.carryPicturesFrom = info->exportPath;
  auto second = export_wow_profile(inst.checked(), next);
  ASSERT_TRUE(second) << second.error().message;
  auto shots = read_wow_export_screenshots(inst.checked(), second->exportPath);
  ASSERT_TRUE(shots);
  // The data URIs carry both the media type and the bytes, so one comparison covers the kept
  // extension and the unchanged content.
  EXPECT_EQ(*shots, (std::vector<std::string>{picture_data_uri("png", "png-bytes"),
                                              picture_data_uri("jpg", "jpg-bytes")}));
  EXPECT_EQ(*read_wow_export_banner(inst.checked(), second->exportPath),
            picture_data_uri("jpeg", "banner"));
}

}  // namespace
}  // namespace ondri::export_engine

namespace ondri::export_engine {
namespace {

// Runs the default selection over a generated installation of several realms and characters, then
// reads the package back, where the tests above use a few files written by hand.
TEST(PackageLayout, WholeFixtureInstallationExportsAndReadsBack) {
  testing::TempDir dir;
  fixtures::FixtureSpec spec;
  spec.realms = 2;
  spec.characters = 2;
  const auto inst = fixtures::build_installation(dir.path() / "root", spec);
  test::Installation program;  // points the program folder at a temporary folder
  const InstallationPath game = installation(inst.game_path.string());
  auto selection = default_export_selection(game);
  ASSERT_TRUE(selection) << selection.error().message;
  auto info = export_wow_profile(game, *selection);
  ASSERT_TRUE(info) << info.error().message;
  // Each path of the default selection must end up in the package; a file dropped on the way would
  // make the count smaller.
  EXPECT_EQ(info->metadata.savedVariablesFiles, selection->savedVariablePaths.size());
  auto back = validate_export_package(info->exportPath);
  ASSERT_TRUE(back) << back.error().message;
  // The counts found when reading the package must equal those reported while writing it.
  EXPECT_EQ(back->metadata, info->metadata);
  const auto names = test::entry_names(info->exportPath);
  EXPECT_EQ(names.back(), "ondri-export-metadata.json");
  // Backups, cache.md5 files and add-on folders starting with E must stay out. The bare
  // "Interface/AddOns/" entry does not match the last prefix.
  EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) {
    return n.ends_with(".bak") || n.ends_with("cache.md5") || n.starts_with("Interface/AddOns/E");
  }));
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("unzip -tq '" + info->exportPath + "' >/dev/null").c_str()), 0);
  }
}

}  // namespace
}  // namespace ondri::export_engine
