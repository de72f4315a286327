/*
 * Pins the manifest's nested records from both sides. The writer tests compare whole output texts,
 * so member order, spacing and number form all count, while the reader tests send small JSON texts
 * through json::parse and then through the record readers. One sample record serves both writer
 * tests, and two shared text fragments keep most reader cases down to the member they are about.
 * The remaining tests hold the exact match of the Interface/AddOns entry and the lookup of member
 * names.
 */
#include "export_engine/manifest.hpp"

#include <gtest/gtest.h>

namespace ondri::export_engine {
namespace {

// The six counts all differ (3, 2, 1024, 5, 4, 1), so two members swapped by the writer would show
// up in the expected texts.
ExportProfileMetadata sample() {
  ExportProfileMetadata m;
  m.includes = {"Interface/AddOns", "WTF"};
  m.addonDirectories = 3;
  m.savedVariablesFiles = 2;
  m.savedVariablesBytes = 1024;
  m.wtfFiles = 5;
  m.wtfDirectories = 4;
  m.settingsAddonCount = 1;
  m.validation = {{"Interface", "WTF"}, true};
  return m;
}

TEST(ManifestWriter, WritesMetadataIndentedInsideTheManifest) {
  json::Json manifest = json::Json::object();
  manifest["metadata"] = to_json(sample());
  // Filled in member order. The last two values are empty and must still be written, as "", not
  // left out.
  SharedAddonReference ref{"Details", "Details!", "curseforge", "61284", "1.0", "", ""};
  manifest["sharedAddons"] = json::Json::array({to_json(ref)});
  // Members come out in the order they were assigned, which puts metadata before sharedAddons here
  // although the real manifest writes it last.
  EXPECT_EQ(json::indented(manifest),
            "{\n"
            "  \"metadata\": {\n"
            "    \"includes\": [\n"
            "      \"Interface/AddOns\",\n"
            "      \"WTF\"\n"
            "    ],\n"
            "    \"addonDirectories\": 3,\n"
            "    \"savedVariablesFiles\": 2,\n"
            "    \"savedVariablesBytes\": 1024,\n"
            "    \"wtfFiles\": 5,\n"
            "    \"wtfDirectories\": 4,\n"
            "    \"settingsAddonCount\": 1,\n"
            "    \"validation\": {\n"
            "      \"requiredRoots\": [\n"
            "        \"Interface\",\n"
            "        \"WTF\"\n"
            "      ],\n"
            "      \"containsSavedVariables\": true\n"
            "    }\n"
            "  },\n"
            "  \"sharedAddons\": [\n"
            "    {\n"
            "      \"folder\": \"Details\",\n"
            "      \"name\": \"Details!\",\n"
            "      \"provider\": \"curseforge\",\n"
            "      \"projectId\": \"61284\",\n"
            "      \"version\": \"1.0\",\n"
            "      \"websiteUrl\": \"\",\n"
            "      \"iconUrl\": \"\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(ManifestWriter, WritesMetadataCompactInAnswers) {
  auto m = sample();
  // An empty list has to appear as [] in the answer; a missing member would be refused by the
  // reader.
  m.includes.clear();
  EXPECT_EQ(
      json::compact(to_json(m)),
      R"({"includes":[],"addonDirectories":3,"savedVariablesFiles":2,"savedVariablesBytes":1024,)"
      R"("wtfFiles":5,"wtfDirectories":4,"settingsAddonCount":1,)"
      R"("validation":{"requiredRoots":["Interface","WTF"],"containsSavedVariables":true}})");
}

// An empty reason_part is found at position 0 of any message, so a failing case without one only
// asks for a DecodeError, whatever its reason.
struct ReadCase {
  std::string_view name;
  std::string text;
  bool ok;
  std::string_view reason_part = "";
};

const std::string kValidation =
    R"("validation":{"requiredRoots":["Interface","WTF"],"containsSavedVariables":true})";
// settingsAddonCount is left out on purpose of this fragment: each object case built from it that
// succeeds also relies on the default of 0.
const std::string kCounts =
    R"("addonDirectories":1,"savedVariablesFiles":0,"savedVariablesBytes":0,"wtfFiles":0,"wtfDirectories":0)";

TEST(ManifestReader, MetadataFollowsTheMemberRules) {
  // A name in the wrong case is skipped as unknown, so "Includes" fails because includes is then
  // missing. In the array form the position decides: seven values end at settingsAddonCount and
  // leave validation without one, the eighth completes the record.
  const ReadCase cases[] = {
      {"complete", R"({"includes":["WTF"],)" + kCounts + "," + kValidation + "}", true},
      {"settingsAddonCount defaults", R"({"includes":[],)" + kCounts + "," + kValidation + "}",
       true},
      {"missing wtfDirectories",
       R"({"includes":[],"addonDirectories":1,"savedVariablesFiles":0,"savedVariablesBytes":0,"wtfFiles":0,)" +
           kValidation + "}",
       false, "wtfDirectories"},
      {"includes twice", R"({"includes":[],"includes":[],)" + kCounts + "," + kValidation + "}",
       false, "includes"},
      {"Includes is unknown", R"({"Includes":[],)" + kCounts + "," + kValidation + "}", false,
       "includes"},
      {"unknown member twice",
       R"({"includes":[],"x":1,"x":[2],)" + kCounts + "," + kValidation + "}", true},
      {"unknown member twice in validation",
       R"({"includes":[],)" + kCounts +
           R"(,"validation":{"n":1,"requiredRoots":[],"n":2,"containsSavedVariables":false}})",
       true},
      {"unknown object skipped",
       R"({"includes":[],"extra":{"a":[1,{"b":2}]},)" + kCounts + "," + kValidation + "}", true},
      {"negative bytes",
       R"({"includes":[],"addonDirectories":1,"savedVariablesFiles":0,"savedVariablesBytes":-1,"wtfFiles":0,"wtfDirectories":0,)" +
           kValidation + "}",
       false},
      {"fractional bytes",
       R"({"includes":[],"addonDirectories":1,"savedVariablesFiles":0,"savedVariablesBytes":1.5,"wtfFiles":0,"wtfDirectories":0,)" +
           kValidation + "}",
       false},
      {"largest bytes",
       R"({"includes":[],"addonDirectories":1,"savedVariablesFiles":0,"savedVariablesBytes":18446744073709551615,"wtfFiles":0,"wtfDirectories":0,)" +
           kValidation + "}",
       true},
      {"flag null",
       R"({"includes":[],)" + kCounts +
           R"(,"validation":{"requiredRoots":[],"containsSavedVariables":null}})",
       false},
      {"array of seven lacks validation", R"([[],1,0,0,0,0,0])", false, "validation"},
      {"array of eight", R"([[],1,0,0,0,0,0,{"requiredRoots":[],"containsSavedVariables":false}])",
       true},
      {"array of seven with defaulted member left out", R"([[],1,0,0,0,0])", false},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    // Each text must be valid JSON, so that a failure below comes from the record reader and not
    // from syntax. ASSERT leaves the test here, before an empty result is dereferenced.
    ASSERT_TRUE(v) << c.name;
    try {
      read_export_profile_metadata(*v);
      // Reached only when nothing was thrown, which is how a case that should fail but reads well
      // is caught.
      EXPECT_TRUE(c.ok) << c.name;
    } catch (const json::DecodeError& e) {
      EXPECT_FALSE(c.ok) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason_part), std::string::npos) << e.what();
    }
  }
}

TEST(ManifestReader, SharedAddonReferenceDefaultsOnlyTheTwoAddresses) {
  auto ok = read_shared_addon_reference(
      *json::parse(R"({"folder":"a","name":"b","provider":"c","projectId":"d","version":"e"})"));
  EXPECT_EQ(ok.websiteUrl, "");
  EXPECT_EQ(ok.iconUrl, "");
  // Leaving websiteUrl out gives "", but an explicit null is an error.
  EXPECT_THROW(
      read_shared_addon_reference(*json::parse(
          R"({"folder":"a","name":"b","provider":"c","projectId":"d","version":"e","websiteUrl":null})")),
      json::DecodeError);
  // projectId is absent here and has no default.
  EXPECT_THROW(read_shared_addon_reference(
                   *json::parse(R"({"folder":"a","name":"b","provider":"c","version":"e"})")),
               json::DecodeError);
}

TEST(InterfaceAddonsEntry, MatchesTheExactTextOnly) {
  EXPECT_TRUE(find_interface_addons_entry({"WTF", "Interface/AddOns"}));
  for (std::string bad :
       {"interface/addons", "Interface/AddOns/", "Interface\\AddOns", " Interface/AddOns"}) {
    EXPECT_FALSE(find_interface_addons_entry({bad})) << bad;
  }
  // No entries at all is an ordinary "not found".
  EXPECT_FALSE(find_interface_addons_entry({}));
}

TEST(ManifestKeys, KnowsTheEighteenNamesInOrder) {
  EXPECT_EQ(export_manifest_key("formatVersion"), ExportManifestKey::formatVersion);
  EXPECT_EQ(export_manifest_key("metadata"), ExportManifestKey::metadata);
  EXPECT_EQ(export_manifest_key("shareProfileKey"), ExportManifestKey::shareProfileKey);
  EXPECT_FALSE(export_manifest_key("Metadata"));
  // Positions count from zero: validation is the eighth member, iconUrl the seventh of its own
  // record.
  EXPECT_EQ(export_profile_metadata_key("validation"), 7u);
  EXPECT_EQ(shared_addon_reference_key("iconUrl"), 6u);
}

}  // namespace
}  // namespace ondri::export_engine
