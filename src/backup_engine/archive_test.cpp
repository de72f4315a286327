/*
 * Checks the backup format's small rules one by one: names, extensions, the manifest's text,
 * relative paths and the numbering of archive files. Most tests run a table of inputs through a
 * single function, and the path tests join the components again so that results can be compared as
 * text. Only the last test touches the disk; it makes, finishes and publishes real archives in a
 * temporary folder.
 */
#include "backup_engine/archive.hpp"

#include <gtest/gtest.h>

#include "backup_engine/test_support.hpp"
#include "path_rules/path_rules.hpp"

namespace ondri::backup_engine {
namespace {

using namespace std::string_view_literals;

TEST(NameRules, CleanSelectedName) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> want;
  };
  // A separator inside a name rejects the whole name and does not cut it. The last case shows that
  // trimming also covers Unicode spaces, here U+00A0 and U+2003.
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {"  Main  ", "Main"},       {"   ", std::nullopt},
      {".", std::nullopt},          {"..", std::nullopt},       {"a/b", std::nullopt},
      {"a\\b", std::nullopt},       {"\u00a0Zed\u2003", "Zed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(clean_selected_name(c.in), c.want) << c.in.value_or("<none>");
}

TEST(NameRules, SafeFolderName) {
  // ':', '?' and the tab each become '_', while spaces inside the name stay. Dots at the end are
  // removed, and a name with nothing left becomes "unknown".
  EXPECT_EQ(path_rules::safe_folder_name("Realm: One?"), "Realm_ One_");
  EXPECT_EQ(path_rules::safe_folder_name("Name..."), "Name");
  EXPECT_EQ(path_rules::safe_folder_name("..."), "unknown");
  EXPECT_EQ(path_rules::safe_folder_name("  x  "), "x");
  EXPECT_EQ(path_rules::safe_folder_name("a\tb"), "a_b");
}

TEST(NameRules, Extensions) {
  EXPECT_TRUE(has_extension("Cache.BAK", "bak"));
  EXPECT_TRUE(has_extension("Foo.lua.bak", "bak"));
  EXPECT_FALSE(has_extension(".bak", "bak"));
  EXPECT_FALSE(has_extension("bak", "bak"));
  EXPECT_TRUE(has_extension("backup.ZIP", "zip"));
  // Only the part after the last dot counts, so an unfinished "backup.zip.part" is not taken for a
  // zip.
  EXPECT_FALSE(has_extension("backup.zip.part", "zip"));
}

TEST(Manifest, WrittenFormIsExact) {
  BackupManifest m;
  m.createdAtUnix = 1700000000;
  m.includes = {"Interface", "WTF"};
  // The whole text is compared, so a change of spacing, member order or the null for an absent
  // reason shows up here.
  EXPECT_EQ(write_backup_manifest(m),
            "{\n  \"formatVersion\": 1,\n  \"createdAtUnix\": 1700000000,\n  \"includes\": [\n"
            "    \"Interface\",\n    \"WTF\"\n  ],\n  \"reason\": null,\n  \"filesOnly\": false,\n"
            "  \"createdPaths\": []\n}");
  // The members left at their defaults above are now set, so the round trip would show if one of
  // them were lost.
  m.reason = "Before restoring x.zip";
  m.filesOnly = true;
  m.createdPaths = {"WTF/a"};
  EXPECT_EQ(*read_backup_manifest(write_backup_manifest(m)), m);
}

TEST(Manifest, Reader) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Unknown members are ignored, but a missing or repeated "includes", a negative number, a
  // fraction, a number in quotes and text after the end all fail. 4294967296 is 2^32, one more
  // than formatVersion can hold. Version 7 is accepted, so the reader leaves judging the version
  // to its caller.
  const Case cases[] = {
      {R"({"formatVersion":1,"createdAtUnix":5,"includes":[]})", true},
      {R"({"includes":[],"createdAtUnix":5,"formatVersion":1,"extra":{"x":1}})", true},
      {R"({"formatVersion":1,"createdAtUnix":5})", false},
      {R"({"formatVersion":1,"createdAtUnix":5,"includes":[],"includes":[]})", false},
      {R"({"formatVersion":1,"createdAtUnix":-5,"includes":[]})", false},
      {R"({"formatVersion":1,"createdAtUnix":5.5,"includes":[]})", false},
      {R"({"formatVersion":4294967296,"createdAtUnix":5,"includes":[]})", false},
      {R"({"formatVersion":1,"createdAtUnix":"5","includes":[]})", false},
      {R"({"formatVersion":1,"createdAtUnix":5,"includes":[]} x)", false},
      {R"([1, 5, ["WTF"]])", true},
      {R"([1, 5, ["WTF"], "why", true, ["WTF/a"]])", true},
      {R"({"formatVersion":7,"createdAtUnix":5,"includes":[],"reason":null})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(read_backup_manifest(c.text).has_value(), c.ok) << c.text;
  auto m = *read_backup_manifest(R"({"formatVersion":1,"createdAtUnix":5,"includes":[]})");
  // Optional members absent from the text must come back as the struct's defaults.
  EXPECT_EQ(m.reason, std::nullopt);
  EXPECT_FALSE(m.filesOnly);
  EXPECT_TRUE(m.createdPaths.empty());
  auto a = *read_backup_manifest(R"([1, 5, ["WTF"], "why", true, ["WTF/a"]])");
  EXPECT_EQ(a.reason, "why");
  EXPECT_TRUE(a.filesOnly);
}

TEST(PathRules, RestorableEntryPath) {
  struct Case {
    // A view keeps the full length of an input with a NUL in it; a plain C string would end there
    // and hide the case.
    std::string_view in;
    const char* want;  // joined, "" for nothing, nullptr for an error
    std::string_view inner = {};
  };
  const Case cases[] = {
      {"WTF\\Account\\ACC\\SavedVariables\\Foo.lua", "WTF/Account/ACC/SavedVariables/Foo.lua"},
      {"./WTF/Account/ACC/SavedVariables/Foo.lua", "WTF/Account/ACC/SavedVariables/Foo.lua"},
      {"wtf/config.wtf", "wtf/config.wtf"},
      {"Interface/AddOns/", "Interface/AddOns"},
      {"ondri-backup-metadata.json", ""},
      {"", ""},
      {"./", ""},
      {"../WTF/Config.wtf", nullptr, "Unsupported archive entry path: ../WTF/Config.wtf"},
      {"WTF/../../x", nullptr, "Unsupported archive entry path: WTF/../../x"},
      {"/WTF/Config.wtf", nullptr, "Unsupported archive entry path: /WTF/Config.wtf"},
      {"C:/WTF/Config.wtf", nullptr, "Unsupported archive entry path: C:/WTF/Config.wtf"},
      {"Fonts/x.ttf", nullptr, "Archive contains unsupported top-level path: Fonts/x.ttf"},
      {"WTF/Account\0x"sv, nullptr, "Unsupported archive entry path: WTF/Account\0x"sv},
      {"WTF\0"sv, nullptr, "Unsupported archive entry path: WTF\0"sv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = restorable_entry_path(c.in);
    if (!c.want) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, BackupEngineErrorCode::invalidBackupArchive);
      // The message quotes the input in full, and for the NUL cases the comparison includes the
      // bytes from the NUL onwards.
      EXPECT_EQ(r.error().message, "Backup archive is invalid: " + std::string(c.inner));
      continue;
    }
    ASSERT_TRUE(r);
    // A result without a path is shown as "", so the manifest's name, the empty text and "./"
    // share one expected value.
    EXPECT_EQ(*r ? join_path(**r) : "", c.want);
  }
  // "." is acceptable as an archive entry that names nothing, but a restore target must name
  // something, so here it is an error.
  EXPECT_EQ(restore_target_path(".").error().message,
            "Backup archive is invalid: Restore target path is empty.");
}

TEST(PathRules, NormalizeDedupesAndSorts) {
  // The last two entries and the one with backslashes are the same path once split, so one
  // remains. The order goes by component: "A" comes before "A-b", although in the joined text
  // "A-b/" would come before "A/", because '-' sorts before '/'.
  const std::vector<std::string> in = {
      "WTF/Account/A-b/y.lua", "WTF\\Account\\ACC\\SavedVariables\\Foo.lua", "WTF/Account/A/x.lua",
      "./WTF/Account/ACC/SavedVariables/Foo.lua", "WTF/Account/ACC/SavedVariables/Foo.lua"};
  auto r = normalize_restore_paths(in);
  ASSERT_TRUE(r);
  std::vector<std::string> joined;
  for (const auto& p : *r) joined.push_back(join_path(p));
  EXPECT_EQ(joined, (std::vector<std::string>{"WTF/Account/A/x.lua", "WTF/Account/A-b/y.lua",
                                              "WTF/Account/ACC/SavedVariables/Foo.lua"}));
}

TEST(PathRules, IncludesOfFileLevelArchives) {
  // Both character files are cut to the same five components: the SavedVariables folder below the
  // character is the sixth part, not the fourth, so the account rule does not apply to it.
  std::vector<std::string> paths = {"WTF/Config.wtf",
                                    "WTF/Account/ACC/SavedVariables/Foo.lua",
                                    "WTF/Account/ACC/Realm/Char/bindings-cache.wtf",
                                    "WTF/Account/ACC/Realm/Char/SavedVariables/Bar.lua",
                                    "Interface/AddOns/Foo/Foo.lua",
                                    "wtf/config.wtf"};
  auto norm = normalize_restore_paths(paths);
  ASSERT_TRUE(norm);
  // "WTF" and "wtf" both appear because a summary keeps the spelling of its paths and compares
  // bytes.
  EXPECT_EQ(summarize_backup_includes(*norm),
            (std::vector<std::string>{"Interface", "WTF", "WTF/Account/ACC",
                                      "WTF/Account/ACC/Realm/Char", "wtf"}));
}

TEST(ArchiveNames, SameSecondGetsNumberedNames) {
  ondri::testing::TempDir dir;
  std::vector<std::string> names;
  // Each round publishes before the next begins, so the second finds the plain name taken and gets
  // "-2", and the third finds both taken and gets "-3".
  for (int i = 0; i < 3; ++i) {
    auto a = create_partial_archive(dir.path(), "ondri-backup-1700000000-wtf");
    ASSERT_TRUE(a);
    // The cleanup of leftovers depends on partial files being recognisable by name.
    EXPECT_TRUE(fs::is_partial_name(a->partial.filename().native()));
    // The writer must finish before publishing, which only flushes and renames the file and does
    // not complete its contents.
    ASSERT_TRUE(a->writer.finish());
    ASSERT_TRUE(publish_archive(*a)) << i;
    names.push_back(a->file_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ondri-backup-1700000000-wtf.zip",
                                             "ondri-backup-1700000000-wtf-2.zip",
                                             "ondri-backup-1700000000-wtf-3.zip"}));
  // Nothing but the three archives: no partial file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

}  // namespace
}  // namespace ondri::backup_engine
