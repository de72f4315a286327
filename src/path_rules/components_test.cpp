/*
 * Tables of inputs and expected results pin down how path text is cut into Windows components, and
 * what the name, folder and path checks answer. The cut is compared through `describe`, which
 * turns a component list into one short string, so a case can hold its expected result as text.
 * Refusals are compared by their exact message, so rewording a message means changing its case
 * here too. Only the game path test creates files and links, inside a temporary folder; the others
 * work on strings alone.
 */
#include "path_rules/components.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.hpp"

namespace ondri::path_rules {
namespace {

using K = ComponentKind;

// Writes one label per component, separated by spaces, and adds the text where the label alone
// does not tell what was cut. "C:\x" becomes "P:C: R N:x": a prefix "C:", a root, then the normal
// part "x".
std::string describe(std::string_view text) {
  std::string out;
  for (const auto& c : windows_path_components(text)) {
    // The enumerator's number is the index, so these labels must follow the order in which
    // `ComponentKind` declares its values. A kind added there needs a label here, or the lookup
    // reads past the end.
    static constexpr const char* kNames[] = {"P", "R", "C", "..", "N"};
    // The space goes in front of every label but the first, so an empty component list gives an
    // empty string, as the "" case expects.
    if (!out.empty()) out += ' ';
    out += kNames[static_cast<int>(c.kind)];
    if (c.kind == K::normal || c.kind == K::prefix) out += ":" + std::string(c.text);
  }
  return out;
}

// A "." counts only at the start or after a verbatim prefix: "./Name" gives "C N:Name", while
// "a/./b" loses it. After `\\?\` a '/' no longer separates, so "a/b" stays one part. `\\server`
// without a share is no prefix but a root and a name, and "1:x" is a plain name because a drive
// needs a letter.
TEST(WindowsPathComponents, CutsLikeWindowsOnEveryPlatform) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {"Name", "N:Name"},
      {"Name/", "N:Name"},
      {"Name/.", "N:Name"},
      {"./Name", "C N:Name"},
      {"/Name", "R N:Name"},
      {"\\Name", "R N:Name"},
      {"C:Name", "P:C: N:Name"},
      {"C:", "P:C:"},
      {"C:\\x", "P:C: R N:x"},
      {"a\\b", "N:a N:b"},
      {"a//b/", "N:a N:b"},
      {"a/./b", "N:a N:b"},
      {"a/../b", "N:a .. N:b"},
      {"..", ".."},
      {".", "C"},
      {"", ""},
      {"\\\\server\\share\\x", "P:\\\\server\\share R N:x"},
      {"//server/share", "P://server/share R"},
      {"\\\\.\\COM1\\x", "P:\\\\.\\COM1 R N:x"},
      {"\\\\?\\C:\\a/b", "P:\\\\?\\C: R N:a/b"},
      {"\\\\?\\x\\.\\y", "P:\\\\?\\x R C N:y"},
      {"\\\\?\\C:x", "P:\\\\?\\C:x"},
      {"\\\\?\\UNC\\server\\", "P:\\\\?\\UNC\\server R"},
      {"\\\\?\\UNC\\server\\share\\x", "P:\\\\?\\UNC\\server\\share R N:x"},
      {"\\\\server", "R N:server"},
      {"1:x", "N:1:x"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.text), c.want) << c.text;
}

TEST(ReservedNames, MatchTheStemWithoutAsciiCase) {
  // The stem ends at the first dot, not the last: "nul.tar.gz" is judged as "nul", where cutting
  // only the extension would leave "nul.tar".
  for (auto name : {"con", "Con", "CON.txt", "nul.tar.gz", "lpt9.log", "CON.", "aux", "COM1"}) {
    EXPECT_TRUE(has_reserved_stem(name)) << name;
  }
  // Near misses: "COM10" has a digit too many, "LPT" has none, and "COM0" is outside the reserved
  // digits. ".con" has an empty stem, and "con .lua" keeps its space, so its stem is "con " and
  // not "con".
  for (auto name : {"COM10", "CONSOLE", "COM0", "LPT", ".con", "con .lua", "Draenor.EU", ""}) {
    EXPECT_FALSE(has_reserved_stem(name)) << name;
  }
}

// Names are checked in the order account, realm, character, and the first failure is the one
// reported. With an empty account, an empty realm and the character "CON", only the account is
// named. "Name/" and "Name/." pass because each is cut to the single normal part "Name". The
// length limit counts bytes: 255 pass, 256 do not.
TEST(ValidateCharacterTarget, FirstFailingNameAndRuleWins) {
  struct Case {
    CharacterTarget target;
    std::string want;  // empty: valid
  };
  const Case cases[] = {
      {{"ACC", "Draenor", "Hero"}, ""},
      {{"ACC", "Draenor.EU", "Zoë"}, ""},
      {{"", "", "CON"}, "A account name is required."},
      {{"  ", "x", "y"}, "A account name is required."},
      {{"ACC", "\u00a0", "y"}, "A realm name is required."},
      {{"ACC", "Draenor ", "Hero"}, "The realm name has leading or trailing spaces: Draenor "},
      {{"ACC", "\tDraenor", "Hero"}, "The realm name has leading or trailing spaces: \tDraenor"},
      {{"ACC", "Draenor\u00a0", "Hero"},
       "The realm name has leading or trailing spaces: Draenor\u00a0"},
      {{"ACC", "R", "a/b"}, "The character name is not a plain folder name: a/b"},
      {{"ACC", "R", "a\\b"}, "The character name is not a plain folder name: a\\b"},
      {{".", "R", "H"}, "The account name is not a plain folder name: ."},
      {{"..", "R", "H"}, "The account name is not a plain folder name: .."},
      {{"./a", "R", "H"}, "The account name is not a plain folder name: ./a"},
      {{"/a", "R", "H"}, "The account name is not a plain folder name: /a"},
      {{"\\a", "R", "H"}, "The account name is not a plain folder name: \\a"},
      {{"C:", "R", "H"}, "The account name is not a plain folder name: C:"},
      {{"C:a", "R", "H"}, "The account name is not a plain folder name: C:a"},
      {{"Name/", "R", "H"}, ""},
      {{"Name/.", "R", "H"}, ""},
      {{"ACC", "R", "AUX"}, "The character name is reserved by Windows: AUX"},
      {{"ACC", "nul.tar.gz", "H"}, "The realm name is reserved by Windows: nul.tar.gz"},
      // Windows drops the dot: the clone would write another folder, or fail late.
      {{"ACC", "R", "Hero."},
       "The character name ends with a dot, so it cannot be a folder name: Hero."},
      {{"ACC", "R", "Hé:ro"}, ""},
      {{"ACC", std::string(256, 'x'), "H"},
       "The realm name is longer than 255 bytes, so it cannot be a folder name: " +
           std::string(256, 'x')},
      {{"ACC", std::string(255, 'x'), "H"}, ""},
      {{"ACC", std::string("..\0x", 4), "H"},
       "The realm name is not a plain folder name: " + std::string("..\0x", 4)},
  };
  for (const auto& c : cases) {
    const auto got = validate_character_target(c.target);
    // An empty `want` selects the valid branch. The streamed text, including `got.error()`, is
    // evaluated only when the expectation fails, so a valid result is never asked for its error.
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << c.target.accountName << "/" << c.target.realmName << "/"
                                   << c.target.characterName << ": " << got.error().message;
    } else {
      // ASSERT leaves the test here, because reading `error()` from a result that holds a value is
      // undefined behaviour.
      ASSERT_FALSE(got.has_value()) << c.want;
      EXPECT_EQ(got.error().text(), c.want);
      EXPECT_EQ(got.error().kind, PathRuleErrorKind::invalidTarget);
    }
  }
}

// Each forbidden or control character becomes one underscore, even when it takes two bytes, as in
// the "c1" case. White space is trimmed before trailing dots are stripped, so "name ..." ends as
// "name " with its space. Whatever ends up empty, such as "...", becomes "unknown".
TEST(SafeFolderName, ReplacesTrimsAndStripsDots) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"_retail_", "_retail_"},
      {"a:b?c", "a_b_c"},
      {"\"*/:<>?\\|", "_________"},
      {"tab\there", "tab_here"},
      {"del\x7f", "del_"},
      {"c1\xc2\x85x", "c1_x"},
      {"\xc2\xa0 Wow \xc2\xa0", "Wow"},
      {"name...", "name"},
      {"name ...", "name "},
      {"...", "unknown"},
      {"   ", "unknown"},
      {"", "unknown"},
      {"Ревущий фьорд", "Ревущий фьорд"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_folder_name(c.in), c.want) << c.in;
}

TEST(ValidateGamePath, FollowsLinksAndRefusesWhatIsNoDirectory) {
  ondri::testing::TempDir tmp;
  std::filesystem::create_directories(tmp / "game");
  tmp.write("file", "x");
  std::filesystem::create_directory_symlink(tmp / "game", tmp / "link");
  std::filesystem::create_symlink(tmp / "file", tmp / "file-link");
  // Creating a link does not require its target to exist, so this one succeeds and leaves a link
  // that leads nowhere.
  std::filesystem::create_directory_symlink(tmp / "gone", tmp / "dangling");
  for (auto good : {tmp / "game", tmp / "link"}) {
    EXPECT_TRUE(validate_game_path(good.string()).has_value()) << good;
  }
  // Cut at the NUL, the text would name the game folder itself.
  const auto with_nul = std::filesystem::path((tmp / "game").string() + std::string("\0/../x", 6));
  // `with_nul` is built with an explicit length of 6, since a plain literal would end at the NUL.
  // The empty path must be refused like the missing ones.
  for (auto bad : {tmp / "file", tmp / "file-link", tmp / "dangling", tmp / "missing",
                   std::filesystem::path(), with_nul}) {
    const auto got = validate_game_path(bad.string());
    ASSERT_FALSE(got.has_value()) << bad;
    // The error is compared directly with a string, so there is no kind to test. The message
    // repeats the path as passed, including a NUL and what follows it.
    EXPECT_EQ(got.error(),
              "The selected path is not a valid WoW installation directory: " + bad.string());
  }
}

TEST(PathTextHasNul, FindsANulAnywhereInOneTextOrAList) {
  using namespace std::string_literals;
  EXPECT_FALSE(path_text_has_nul(std::string_view("C:/Games/World of Warcraft/_retail_")));
  // The `s` suffix keeps the bytes behind the NUL. A view made from the bare literal would stop at
  // "/games/wow" and the test would find nothing.
  EXPECT_TRUE(path_text_has_nul(std::string_view("/games/wow\0/../x"s)));
  EXPECT_TRUE(path_text_has_nul(std::string_view("\0"s)));
  const std::vector<std::string> list{"WTF/a.lua", "WTF/b.lua\0x"s};
  EXPECT_TRUE(path_text_has_nul(list));
  // The NUL sits in the second element, so the first element alone has none. An absent optional
  // counts as text without a NUL.
  EXPECT_FALSE(path_text_has_nul(std::span(list).first(1)));
  EXPECT_FALSE(path_text_has_nul(std::optional<std::string>()));
  EXPECT_TRUE(path_text_has_nul(std::optional<std::string>("x\0"s)));
}

}  // namespace
}  // namespace ondri::path_rules
