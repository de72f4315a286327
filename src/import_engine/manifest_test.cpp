// The manifest check: kind, version, roots, and the statistics counted from
// the accepted entries.
#include <gtest/gtest.h>

#include "import_engine/package.hpp"
#include "import_engine/test_support.hpp"
#include "path_rules/entry_rules.hpp"

namespace ondri::import_engine {
namespace {

using Code = ImportEngineErrorCode;

// With the default size of 1 the byte total equals the number of files unless a test gives its own
// sizes.
PackageEntry file_entry(std::string path, std::uint64_t size = 1) {
  return PackageEntry{std::move(path), 0, size, false};
}
PackageEntry folder(std::string path) { return PackageEntry{std::move(path), 0, 0, true}; }

// Builds a manifest whose statistics fit the entries, so that a test can then spoil one thing at a
// time. The two directory counts come from the functions under test and cannot show a fault in
// them; ContentAndStatistics holds those against fixed numbers. The file counts are made here
// through path_rules, apart from the loop in the check.
ImportManifest manifest_of(const std::vector<PackageEntry>& entries) {
  // The base manifest goes through text and the reader, so the tests start from a record as an
  // import would read it.
  std::string text = json::indented(test::manifest_for({}));
  auto m = read_import_manifest(text);
  EXPECT_TRUE(m) << m.error();
  m->metadata.addonDirectories = count_addon_directories(entries);
  m->metadata.wtfDirectories = count_wtf_directories(entries);
  for (const auto& e : entries) {
    if (e.isDirectory || !path_rules::is_wtf_path(e.relativePath)) continue;
    ++m->metadata.wtfFiles;
    if (path_rules::has_saved_variables_component(e.relativePath)) {
      ++m->metadata.savedVariablesFiles;
      m->metadata.savedVariablesBytes += e.sizeBytes;
    }
  }
  m->metadata.validation.containsSavedVariables = m->metadata.savedVariablesFiles > 0;
  return *m;
}

// The text leaves out the three members that have defaults and adds unknown ones at the top level,
// in metadata and in validation. Those must not disturb the reading, whatever their type or
// nesting.
TEST(ImportManifest, ReadsItsNineMembersAndSkipsTheRest) {
  const std::string text = R"({
    "formatVersion": 1, "packageKind": "ondri-profile", "packageName": "A.ondri",
    "createdAtUnix": 12, "gameVersionLabel": "_retail_",
    "profileName": {"nested": [1, {"deep": null}]}, "tags": ["x"], "extra": -1.5,
    "metadata": {"includes": ["WTF"], "addonDirectories": 0, "savedVariablesFiles": 0,
      "savedVariablesBytes": 0, "wtfFiles": 0, "wtfDirectories": 0, "future": {"a": 1},
      "validation": {"requiredRoots": [], "containsSavedVariables": false, "more": true}}})";
  auto m = read_import_manifest(text);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->packageName, "A.ondri");
  EXPECT_EQ(m->createdAtUnix, 12u);
  EXPECT_EQ(m->shareProfileKey, "");
  EXPECT_TRUE(m->sharedAddons.empty());
  EXPECT_TRUE(m->enabledAddonFolders.empty());
  // This metadata member is absent from the text as well and reads as 0.
  EXPECT_EQ(m->metadata.settingsAddonCount, 0u);

  struct Case {
    const char* label;
    std::string from, to;
  };
  // Each case changes one piece of a text known to be readable. New members take the place of
  // "extra", which the reader skips anyway, so a refusal can only come from the member put in. 1e0
  // equals 1 but is not written as an integer, and a repeated key is refused instead of one value
  // winning.
  const Case refused[] = {
      {"without createdAtUnix", R"("createdAtUnix": 12,)", ""},
      {"shareProfileKey null", R"("extra": -1.5,)", R"("shareProfileKey": null,)"},
      {"formatVersion -1", R"("formatVersion": 1,)", R"("formatVersion": -1,)"},
      {"formatVersion 1.5", R"("formatVersion": 1,)", R"("formatVersion": 1.5,)"},
      {"formatVersion 1e0", R"("formatVersion": 1,)", R"("formatVersion": 1e0,)"},
      {"a key twice", R"("packageName": "A.ondri",)",
       R"("packageName": "A.ondri", "packageName": "B.ondri",)"},
      {"a metadata key twice", R"("wtfFiles": 0,)", R"("wtfFiles": 0, "wtfFiles": 0,)"},
      {"sharedAddons not a list", R"("extra": -1.5,)", R"("sharedAddons": {},)"},
  };
  for (const auto& c : refused) {
    // If a from string no longer occurs in the text, find gives npos and replace throws, so a
    // stale case fails instead of testing the unchanged text.
    std::string t = text;
    t.replace(t.find(c.from), c.from.size(), c.to);
    EXPECT_FALSE(read_import_manifest(t)) << c.label;
  }
  // Blank space after the closing brace is accepted.
  EXPECT_TRUE(read_import_manifest(std::string(text) + "\n  \n"));
}

TEST(ImportManifest, ChecksInOrderOfTheirImportance) {
  // Three bare folders satisfy the content test while every statistic stays 0: AddOns holds
  // nothing, and WTF itself is not counted.
  const std::vector<PackageEntry> entries{folder("Interface"), folder("Interface/AddOns"),
                                          folder("WTF")};
  const auto good = manifest_of(entries);
  struct Case {
    const char* label;
    std::function<void(ImportManifest&)> change;
    // No code means that the changed manifest must still pass.
    std::optional<Code> code;
    std::string message;
  };
  const std::string not_profile = "The selected archive is not a Ondri profile package.";
  const Case cases[] = {
      {"as written", [](ImportManifest&) {}, std::nullopt, ""},
      {"version 2 before anything else",
       [](ImportManifest& m) {
         // Version and kind are both wrong here; the expected message shows that the version is
         // tested first.
         m.formatVersion = 2;
         m.packageKind = "other";
       },
       Code::unsupportedPackage, "Unsupported profile format version: 2"},
      {"kind in other case", [](ImportManifest& m) { m.packageKind = "Ondri-Profile"; },
       Code::unsupportedPackage, not_profile},
      {"name Profile.ONDRI", [](ImportManifest& m) { m.packageName = "Profile.ONDRI"; },
       std::nullopt, ""},
      {"name profile.zip", [](ImportManifest& m) { m.packageName = "profile.zip"; },
       Code::unsupportedPackage, not_profile},
      {"name a/b.ondri", [](ImportManifest& m) { m.packageName = "a/b.ondri"; },
       Code::unsupportedPackage, not_profile},
      {"includes with more, in other order",
       [](ImportManifest& m) {
         // Extra roots and another order are allowed, since the check only looks for the two it
         // needs.
         m.metadata.includes = {"WTF", "Interface/AddOns", "Fonts"};
       },
       std::nullopt, ""},
      {"includes in other case",
       [](ImportManifest& m) {
         // Only one letter differs in case. The lists are compared exactly, although entry paths
         // are not.
         m.metadata.includes = {"Interface/Addons", "WTF"};
       },
       Code::invalidPackage,
       "Import package is invalid: Manifest must include Interface/AddOns and WTF."},
      {"roots without WTF",
       [](ImportManifest& m) { m.metadata.validation.requiredRoots = {"Interface"}; },
       Code::invalidPackage,
       "Import package is invalid: Manifest validation roots must include Interface and WTF."},
      {"statistics off by one", [](ImportManifest& m) { m.metadata.wtfDirectories += 1; },
       Code::invalidPackage,
       "Import package is invalid: Manifest statistics do not match package contents."},
      {"contains flag off",
       [](ImportManifest& m) { m.metadata.validation.containsSavedVariables = true; },
       Code::invalidPackage,
       "Import package is invalid: Manifest statistics do not match package contents."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case changes its own copy, so no change carries over to the next.
    auto m = good;
    c.change(m);
    auto r = validate_import_manifest(m, entries, false);
    if (!c.code) {
      EXPECT_TRUE(r) << r.error().message;
      continue;
    }
    // Reading error() of a result that holds a value is undefined, so the test must stop here when
    // the check passes.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, *c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(ImportManifest, ContentAndStatistics) {
  // The statistics always fit the entries given, which leaves the content test as the only one
  // that can fail.
  const auto no_content = [](std::vector<PackageEntry> entries) {
    return validate_import_manifest(manifest_of(entries), entries, false);
  };
  // Directories count as content; WTF/ alone is enough.
  EXPECT_TRUE(no_content({folder("Interface/AddOns"), folder("WTF")}));
  // Interface alone has one component, and the AddOns test needs two.
  auto without_addons = no_content({folder("Interface"), folder("WTF")});
  ASSERT_FALSE(without_addons);
  EXPECT_EQ(without_addons.error().message,
            "Import package is invalid: Package must contain Interface/AddOns and WTF content.");
  // A settings-tree package is spared the content and statistics checks.
  auto off = manifest_of({});
  // 99 files against no entries would fail the statistics, so passing shows that they were not
  // compared.
  off.metadata.wtfFiles = 99;
  EXPECT_TRUE(validate_import_manifest(off, {}, true));
  // The version check comes before the exemption and still applies.
  off.formatVersion = 3;
  EXPECT_FALSE(validate_import_manifest(off, {}, true));

  // The two paths differ in case in their folders, so both files lie in the same three: account, A
  // and SavedVariables. Their sizes, 5 and 7, add up to the 12 expected below.
  const std::vector<PackageEntry> sv{file_entry("WTF/Account/A/SavedVariables/x.lua", 5),
                                     file_entry("wtf/account/a/SavedVariables/y.lua", 7)};
  EXPECT_EQ(count_wtf_directories(sv), 3u);
  // A file directly in WTF implies no folder but the root, which does not count.
  EXPECT_EQ(count_wtf_directories(std::vector<PackageEntry>{file_entry("WTF/Config.wtf")}), 0u);
  EXPECT_EQ(count_wtf_directories(std::vector<PackageEntry>{folder("WTF/Account")}), 1u);
  EXPECT_EQ(count_wtf_directories(std::vector<PackageEntry>{folder("WTF")}), 0u);
  // Foo and foo fold into one key and Loose.lua gives another, which makes 2.
  const std::vector<PackageEntry> addons{file_entry("Interface/AddOns/Foo/Foo.toc"),
                                         file_entry("Interface/AddOns/foo/Bar.lua"),
                                         file_entry("Interface/AddOns/Loose.lua")};
  EXPECT_EQ(count_addon_directories(addons), 2u);
  const auto m = manifest_of(sv);
  EXPECT_EQ(m.metadata.savedVariablesFiles, 2u);
  EXPECT_EQ(m.metadata.savedVariablesBytes, 12u);
}

}  // namespace
}  // namespace ondri::import_engine
