/*
 * Checks the settings tree in both directions: entry names read into a kind and file name, WTF
 * paths classified for one character, and target paths built from a kind, a file name and a
 * character. The classification test also writes each match as an entry name and parses it again,
 * so the functions are held to agree with each other. Everything works on strings and paths
 * without touching the disk. Error texts are compared exactly, which also shows which of several
 * checks ran first.
 */
#include "path_rules/entry_paths.hpp"

#include <gtest/gtest.h>

namespace ondri::path_rules {
namespace {

using Kind = SettingsFileKind;

// Separators and "." pieces are forgiven, folder names are not: `settings\account\ElvUI.lua` is
// read, but "Settings/account/ElvUI.lua" is refused. Two messages tell the failures apart.
// "Unsupported package entry path" comes from the split, "Unsupported package entry" from a clean
// split that fits no place in the tree.
TEST(ParseSettingsEntryPath, ReadsTheTreeWithExactFolderNames) {
  struct Case {
    std::string_view entry;
    // Absent means the entry must be refused with `error`; otherwise `error` stays empty and is
    // not looked at.
    std::optional<SettingsEntry> want;
    std::string error;
  };
  const Case cases[] = {
      {"settings\\account\\ElvUI.lua", SettingsEntry{Kind::accountSavedVariables, "ElvUI.lua"}, ""},
      {"./settings/account/ElvUI.lua", SettingsEntry{Kind::accountSavedVariables, "ElvUI.lua"}, ""},
      {"settings//account/ElvUI.lua", SettingsEntry{Kind::accountSavedVariables, "ElvUI.lua"}, ""},
      {"settings/character/SavedVariables/ElvUI.lua",
       SettingsEntry{Kind::characterSavedVariables, "ElvUI.lua"}, ""},
      {"settings/character/macros-cache.txt",
       SettingsEntry{Kind::characterFile, "macros-cache.txt"}, ""},
      {"settings/account-file/Bindings-Cache.WTF",
       SettingsEntry{Kind::accountFile, "Bindings-Cache.WTF"}, ""},
      {"settings/account-file/config-cache.wtf", std::nullopt,
       "Unsupported package entry: settings/account-file/config-cache.wtf"},
      {"settings/character/savedvariables/ElvUI.lua", std::nullopt,
       "Unsupported package entry: settings/character/savedvariables/ElvUI.lua"},
      {"Settings/account/ElvUI.lua", std::nullopt,
       "Unsupported package entry: Settings/account/ElvUI.lua"},
      {"settings/account", std::nullopt, "Unsupported package entry: settings/account"},
      {"settings/character/a/b", std::nullopt, "Unsupported package entry: settings/character/a/b"},
      {"settings/../account/x.lua", std::nullopt,
       "Unsupported package entry path: settings/../account/x.lua"},
      {"/settings/account/x.lua", std::nullopt,
       "Unsupported package entry path: /settings/account/x.lua"},
      {"C:settings/account/x.lua", std::nullopt,
       "Unsupported package entry path: C:settings/account/x.lua"},
      {"  \t", std::nullopt, "Empty package entry."},
      {".", std::nullopt, "Package entry has no usable path: ."},
      {std::string_view("settings/account/x\0.lua", 24), std::nullopt,
       "Unsupported package entry path: " + std::string("settings/account/x\0.lua", 24)},
  };
  for (const auto& c : cases) {
    const auto got = parse_settings_entry_path(c.entry);
    if (c.want) {
      // ASSERT, because dereferencing `got` on the next line is undefined when it holds an error.
      ASSERT_TRUE(got.has_value()) << c.entry << ": " << got.error().message;
      EXPECT_EQ(*got, *c.want) << c.entry;
    } else {
      ASSERT_FALSE(got.has_value()) << c.entry;
      EXPECT_EQ(got.error().message, c.error);
      EXPECT_EQ(got.error().kind, PathRuleErrorKind::invalidEntry);
    }
  }
  // This test is looser than the parser: it ignores case and looks at the first piece only. The
  // same "Settings/account/ElvUI.lua" that the parser refuses above still counts as a settings
  // entry.
  EXPECT_TRUE(is_settings_entry("Settings/account/ElvUI.lua"));
  EXPECT_TRUE(is_settings_entry(".//settings"));
  // ".." is a real piece, so it decides the answer and the "settings" behind it is never reached.
  EXPECT_FALSE(is_settings_entry("../settings/x"));
  EXPECT_FALSE(is_settings_entry("WTF/settings"));
  EXPECT_FALSE(is_settings_entry(""));
}

TEST(SplitPackageEntryPath, KeepsInnerWhiteSpaceAndNamesTheEntryAsPassed) {
  // Spaces at the edges of a part belong to the name; only a wholly blank entry is refused.
  // `value()` throws when there is an error, so an unexpected refusal fails the test.
  EXPECT_EQ(split_package_entry_path(" WTF\\a b /x").value(),
            (std::vector<std::string>{" WTF", "a b ", "x"}));
  // The split works on a copy with '/', yet the message must show the backslashes the caller
  // passed.
  EXPECT_EQ(split_package_entry_path("a\\..\\b").error().message,
            "Unsupported package entry path: a\\..\\b");
}

TEST(ValidatePackageFileName, OnePlainUnreservedComponent) {
  EXPECT_EQ(validate_package_file_name("ElvUI.lua").value(), "ElvUI.lua");
  // The stem is "con " with its space, which is not a reserved name.
  EXPECT_EQ(validate_package_file_name("con .lua").value(), "con .lua");
  // "./x.lua" and "x.lua/" are cut to one part each, so it takes the comparison with the full name
  // to refuse them.
  for (auto bad : {"sub/x.lua", "./x.lua", "x.lua/", "a\\b"}) {
    EXPECT_EQ(validate_package_file_name(bad).error().message,
              std::string("Package entry is not a plain file name: ") + bad);
  }
  // Each of these is one plain part, so it passes the first check and fails on its stem: "con",
  // "CON" and "Lpt1", whatever the case.
  for (auto bad : {"con.lua", "CON.", "Lpt1"}) {
    EXPECT_EQ(validate_package_file_name(bad).error().message,
              std::string("Package entry uses a name reserved by Windows: ") + bad);
  }
}

// The four kinds differ in the folders put between the account and the file. Account kinds leave
// out realm and character, though the target still has to name both.
TEST(SettingsEntryTargetPath, ChecksTargetThenFileThenJoins) {
  const CharacterTarget hero{"ACC", "Realm", "Hero"};
  EXPECT_EQ(settings_entry_target_path(Kind::characterFile, "macros-cache.txt", hero).value(),
            fs::Path("WTF/Account/ACC/Realm/Hero/macros-cache.txt"));
  EXPECT_EQ(settings_entry_target_path(Kind::characterSavedVariables, "x.lua", hero).value(),
            fs::Path("WTF/Account/ACC/Realm/Hero/SavedVariables/x.lua"));
  EXPECT_EQ(settings_entry_target_path(Kind::accountSavedVariables, "x.lua", hero).value(),
            fs::Path("WTF/Account/ACC/SavedVariables/x.lua"));
  EXPECT_EQ(settings_entry_target_path(Kind::accountFile, "bindings-cache.wtf", hero).value(),
            fs::Path("WTF/Account/ACC/bindings-cache.wtf"));
  EXPECT_EQ(settings_entry_target_path(Kind::characterFile, "con.lua", hero).error().message,
            "Package entry uses a name reserved by Windows: con.lua");
  EXPECT_EQ(settings_entry_target_path(Kind::characterFile, "sub/x.lua", hero).error().message,
            "Package entry is not a plain file name: sub/x.lua");
  // Both the realm and the file name are bad here. Getting the realm message, with the kind
  // `invalidTarget`, proves that the target is checked before the file.
  const auto no_realm =
      settings_entry_target_path(Kind::characterFile, "con.lua", {"ACC", "", "Hero"});
  EXPECT_EQ(no_realm.error().message, "A realm name is required.");
  EXPECT_EQ(no_realm.error().kind, PathRuleErrorKind::invalidTarget);
}

// Folder and character names match in another case, but the file name comes back as the path
// spells it: "EDIT-MODE-CACHE-ACCOUNT.txt" stays in capitals. "macros-cache.txt" directly under
// the account has the right depth but is not one of the two cache files, and "sub/x.lua" lies one
// level too deep.
TEST(ClassifyCharacterWtfPath, FindsTheTargetsFilesAndRoundTrips) {
  const CharacterTarget hero{"ACC", "Realm", "Hero"};
  struct Case {
    std::string_view path;
    std::optional<SettingsEntry> want;
  };
  const Case cases[] = {
      {"WTF/Account/acc/SavedVariables/ElvUI.lua",
       SettingsEntry{Kind::accountSavedVariables, "ElvUI.lua"}},
      {"WTF/Account/ACC/bindings-cache.wtf",
       SettingsEntry{Kind::accountFile, "bindings-cache.wtf"}},
      {"wtf\\account\\ACC\\EDIT-MODE-CACHE-ACCOUNT.txt",
       SettingsEntry{Kind::accountFile, "EDIT-MODE-CACHE-ACCOUNT.txt"}},
      {"WTF/Account/ACC/realm/HERO/chat-cache.txt",
       SettingsEntry{Kind::characterFile, "chat-cache.txt"}},
      {"WTF/Account/ACC/Realm/Hero/SavedVariables/x.lua",
       SettingsEntry{Kind::characterSavedVariables, "x.lua"}},
      {"WTF/Account/ACC/macros-cache.txt", std::nullopt},
      {"WTF/config.wtf", std::nullopt},
      {"WTF/Account/OTHER/SavedVariables/x.lua", std::nullopt},
      {"WTF/Account/ACC/Realm/Hero/SavedVariables/sub/x.lua", std::nullopt},
      {"WTF/Account/ACC/Realm/Other/chat-cache.txt", std::nullopt},
      {"../WTF/Account/ACC/bindings-cache.wtf", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = classify_character_wtf_path(c.path, hero);
    // Compares two optionals: both absent is a match, and two present entries must agree in kind
    // and file name.
    EXPECT_EQ(got, c.want) << c.path;
    if (got) {
      // For "chat-cache.txt" the name written is "settings/character/chat-cache.txt", which must
      // parse back to `characterFile` with the same file name.
      EXPECT_EQ(parse_settings_entry_path(settings_entry_name(got->kind, got->file_name)).value(),
                *got)
          << c.path;
    }
  }
}

}  // namespace
}  // namespace ondri::path_rules
