/*
 * Tests the AddOns.txt parser, the entry builder and formatter, and the reading of a character's
 * file from disk. The parser and builder tests work on literal text and lists. The disk tests lay
 * out a game folder in a temporary directory and call read_enabled_addons on it, telling three
 * outcomes apart: a list, a success holding nullopt, and an error with its code.
 */
#include "addon_scanner/enabled_addons.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "support/fs/fs.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::addon_scanner {
namespace {

using ondri::testing::TempDir;
namespace stdfs = std::filesystem;

// Its three names must match the folders in character_dir and in the paths written by the tests
// below.
const CharacterTarget kBob{"ACCOUNT1", "Silvermoon", "Bob"};

stdfs::path character_dir(const TempDir& dir) {
  return dir / "game/WTF/Account/ACCOUNT1/Silvermoon/Bob";
}

TEST(ParseAddonsTxt, ReadsOneEntryPerFolderInFileOrder) {
  const auto entries = parse_addons_txt(
      "Gadget: enabled\r\n"
      "  Spaced Name  :  disabled \r\n"
      "Caps: ENABLED\n"
      "Tight:enabled\n"
      "gadget: disabled\n"
      "NoColon\n"
      "   : enabled\n"
      "Empty:\n"
      "Other: maybe\n"
      "\xEF\xBB\xBFLast: enabled");
  // Three lines leave no entry: "gadget" repeats a folder, "NoColon" has no colon, and "   :
  // enabled" has a blank name. An empty or unknown state reads as disabled. The byte order mark
  // stays part of the name, and the last line counts without a line end.
  EXPECT_EQ(entries, (std::vector<EnabledAddon>{{"Gadget", true},
                                                {"Spaced Name", false},
                                                {"Caps", true},
                                                {"Tight", true},
                                                {"Empty", false},
                                                {"Other", false},
                                                {"\xEF\xBB\xBFLast", true}}));
}

// Equal results also show that the final line end adds no entry in either form.
TEST(ParseAddonsTxt, LineEndsDoNotMatter) {
  EXPECT_EQ(parse_addons_txt("A: enabled\r\nB: disabled\r\n"),
            parse_addons_txt("A: enabled\nB: disabled\n"));
}

TEST(AddonsTxtEntries, ListsEveryInstalledFolderOnceEnabledWithoutCase) {
  // The repeated "gadget" and the blank name are dropped, " Extra " is trimmed, and "NotInstalled"
  // gets no entry because only installed folders are listed.
  const auto entries = addons_txt_entries({"Gadget", " Extra ", "gadget", "", "Off"},
                                          {" GADGET ", "extra", "NotInstalled"});
  EXPECT_EQ(entries,
            (std::vector<EnabledAddon>{{"Gadget", true}, {"Extra", true}, {"Off", false}}));
  EXPECT_EQ(format_addons_txt({{"Gadget", true}, {"Off", false}}),
            "Gadget: enabled\r\nOff: disabled\r\n");
  EXPECT_EQ(format_addons_txt({}), "");
  EXPECT_EQ(lowercase_name_set({" A ", "a", "  ", "B"}),
            (std::unordered_set<std::string>{"a", "b"}));
}

TEST(ReadEnabledAddons, ReadsTheCharactersListWithItsTime) {
  TempDir dir;
  const auto file = dir.write("game/WTF/Account/ACCOUNT1/Silvermoon/Bob/AddOns.txt",
                              "Gadget: enabled\r\nOther: disabled\r\n");
  // A fixed modification time makes the expected recordedAtUnix exact.
  stdfs::last_write_time(file, std::chrono::file_clock::from_sys(
                                   std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
  auto r = read_enabled_addons((dir / "game").string(), kBob);
  // Two checks are needed: r holds when there was no error, *r when a file was found.
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, (EnabledAddonList{{{"Gadget", true}, {"Other", false}}, "1700000000"}));
}

TEST(ReadEnabledAddons, FindsTheFileWithoutCaseButNotADirectory) {
  TempDir dir;
  dir.write("game/WTF/Account/ACCOUNT1/Silvermoon/Bob/addons.TXT", "Lower: enabled\n");
  auto r = read_enabled_addons((dir / "game").string(), kBob);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->folders, (std::vector<EnabledAddon>{{"Lower", true}}));

  TempDir other;
  // A directory under the exact name fails both the direct check and the listing search, so the
  // answer is nullopt and not readFailed.
  stdfs::create_directories(character_dir(other) / "AddOns.txt");
  auto none = read_enabled_addons((other / "game").string(), kBob);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

TEST(ReadEnabledAddons, AnswersNothingWithoutFileOrCharacter) {
  TempDir dir;
  stdfs::create_directories(character_dir(dir));
  // "game" has an empty character folder, so the listing succeeds without a match; "nowhere" does
  // not exist, so the listing itself fails. Both must give nullopt.
  for (const auto* game : {"game", "nowhere"}) {
    auto r = read_enabled_addons((dir / game).string(), kBob);
    ASSERT_TRUE(r) << game;
    EXPECT_EQ(*r, std::nullopt) << game;
  }
}

TEST(ReadEnabledAddons, AFileThatCannotBeReadAsTextFails) {
  TempDir dir;
  // In UTF-8 the byte E9 opens a three-byte sequence, but a colon follows, so the text is invalid.
  const auto file =
      dir.write("game/WTF/Account/ACCOUNT1/Silvermoon/Bob/AddOns.txt", "Caf\xE9: enabled\n");
  auto bad = read_enabled_addons((dir / "game").string(), kBob);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, EnabledAddonsErrorCode::readFailed);
  EXPECT_THAT(bad.error().message, ::testing::StartsWith("Reading the AddOn list failed: "));

  // The content is valid now, so only the injected read fault can cause the second failure.
  ondri::testing::write_all(file, "Fine: enabled\n");
  fs::Faults faults;
  faults.fail_read(file);
  auto refused = read_enabled_addons((dir / "game").string(), kBob);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, EnabledAddonsErrorCode::readFailed);
}

TEST(ReadEnabledAddons, RefusesNamesBeforeTouchingTheDisk) {
  struct Case {
    CharacterTarget target;
    std::string message;
  };
  // In the first case all three names are bad, yet only the account is reported, which fixes the
  // order of the checks. The others each have one bad name, covering outer spaces, a parent
  // folder, a drive prefix and reserved names with and without an extension.
  for (const auto& [target, message] : {
           Case{{"", "../x", "AUX"}, "A account name is required."},
           Case{{"ACC", "Draenor ", "Bob"},
                "The realm name has leading or trailing spaces: Draenor "},
           Case{{"ACC", "Realm", "../Bob"},
                "The character name is not a plain folder name: ../Bob"},
           Case{{"ACC", "C:x", "Bob"}, "The realm name is not a plain folder name: C:x"},
           Case{{"ACC", "Realm", "AUX"}, "The character name is reserved by Windows: AUX"},
           Case{{"nul.tar.gz", "Realm", "Bob"},
                "The account name is reserved by Windows: nul.tar.gz"},
       }) {
    // The game path holds no such character, so without the name check the answer would be nullopt
    // and not an error.
    auto r = read_enabled_addons("/nonexistent", target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (EnabledAddonsError{EnabledAddonsErrorCode::invalidCharacter, message}));
  }
  // Near misses that must pass: a dot inside a name, "COM10" beyond the reserved COM1 to COM9, and
  // a trailing "/" or "/." that still leaves one component.
  for (const CharacterTarget& ok :
       {CharacterTarget{"ACC", "Draenor.EU", "COM10"}, CharacterTarget{"ACC", "Name/", "Name/."}}) {
    // Only the absence of an error is checked; the value inside is nullopt.
    EXPECT_TRUE(read_enabled_addons("/nonexistent", ok).has_value()) << ok.realmName;
  }
}

}  // namespace
}  // namespace ondri::addon_scanner
