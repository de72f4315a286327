// Source profiles found in a package and the mapping of one onto a profile
// of the installation.
#include <gtest/gtest.h>

#include "import_engine/mapping.hpp"
#include "import_engine/test_support.hpp"

namespace ondri::import_engine {
namespace {

// Checks how profiles are read out of a package's paths and how one of them is moved onto a
// profile of the installation. The entries are built in memory, while the target folders are real
// ones in a temporary game folder, because a mapping is refused when its target is not on disk.
// The fixture's map() collects the source profiles from the entries it is about to map and reduces
// the answer to paths, so the tests compare which entries remain, where they go and in what order.
PackageEntry entry(std::string path, bool directory = false) {
  return PackageEntry{std::move(path), 0, 1, directory};
}

// A part left out stays absent, which is not equal to an empty string. Passing std::nullopt for
// the realm gives a character without one, which the refusal cases need.
ImportProfileScope scope(std::string a, std::optional<std::string> r = std::nullopt,
                         std::optional<std::string> c = std::nullopt) {
  return {std::move(a), std::move(r), std::move(c)};
}

std::vector<ImportProfileScope> profiles(std::vector<PackageEntry> entries) {
  return collect_source_profiles(entries);
}

TEST(SourceProfiles, FoundFromTheWtfTree) {
  using S = std::vector<ImportProfileScope>;
  // One file below a character folder yields three scopes, one for each depth on its path.
  EXPECT_EQ(profiles({entry("WTF/Account/A/R/C/SavedVariables/X.lua")}),
            (S{scope("A"), scope("A", "R"), scope("A", "R", "C")}));
  // The last component of a file is not a folder, so realm-file.txt does not become a character;
  // nor does cache.wtf become a realm below.
  EXPECT_EQ(profiles({entry("WTF/Account/A/R/realm-file.txt")}), (S{scope("A"), scope("A", "R")}));
  EXPECT_EQ(profiles({entry("WTF/Account/A/cache.wtf")}), (S{scope("A")}));
  // For a directory entry the last component does count, so an empty character folder is found as
  // well.
  EXPECT_EQ(profiles({entry("WTF/Account/A/R/C", true)}),
            (S{scope("A"), scope("A", "R"), scope("A", "R", "C")}));
  EXPECT_EQ(profiles({entry("WTF/Account/A/R", true)}), (S{scope("A"), scope("A", "R")}));
  // SavedVariables is neither an account below Account nor a realm below an account. Paths outside
  // WTF/Account add nothing.
  EXPECT_EQ(profiles({entry("WTF/Account/SavedVariables/x.lua"),
                      entry("WTF/Account/A/SavedVariables/y.lua"), entry("WTF/Config.wtf"),
                      entry("Interface/AddOns/A/A.toc")}),
            (S{scope("A")}));
  // The entries come unsorted and name Alpha three times; the answer holds each scope once, with
  // an account ahead of its realms and a realm ahead of its characters.
  EXPECT_EQ(profiles({entry("WTF/Account/beta/x.wtf"), entry("WTF/Account/Alpha/x.wtf"),
                      entry("WTF/Account/Alpha/b/x/f"), entry("WTF/Account/Alpha/A/x/f")}),
            (S{scope("Alpha"), scope("Alpha", "A"), scope("Alpha", "A", "x"), scope("Alpha", "b"),
               scope("Alpha", "b", "x"), scope("beta")}));
}

class Mapping : public ::testing::Test {
 protected:
  test::Game game;
  // Main has two realms and three characters, so a mapping of one character has siblings to drop
  // at both depths. Other is a second account, and the last two entries lie outside the account
  // tree and must survive unchanged. Expected lists follow this order.
  const std::vector<PackageEntry> package{
      entry("WTF/Account/Main/SavedVariables/ElvUI.lua"),
      entry("WTF/Account/Main/bindings-cache.wtf"),
      entry("WTF/Account/Main/RealmOne/Alpha/SavedVariables/Plater.lua"),
      entry("WTF/Account/Main/RealmOne/Alpha/macros-cache.txt"),
      entry("WTF/Account/Main/RealmOne/Gamma/macros-cache.txt"),
      entry("WTF/Account/Main/RealmThree/Delta/macros-cache.txt"),
      entry("WTF/Account/Other/SavedVariables/ElvUI.lua"),
      entry("WTF/Config.wtf"),
      entry("Interface/AddOns/ElvUI/ElvUI.toc"),
  };
  // Creating the deepest folder creates its parents too, so Alt, Alt/RealmTwo and
  // Alt/RealmTwo/Beta can all serve as targets.
  void SetUp() override {
    std::filesystem::create_directories(game.path() / "WTF/Account/Alt/RealmTwo/Beta");
  }
  ImportResultOr<std::vector<std::string>> map(const ImportProfileMapping& m,
                                               std::vector<PackageEntry> entries = {}) {
    // An empty list stands for the fixture's package. This must come before the call below, which
    // uses the entries twice: as input and as the origin of the source profiles.
    if (entries.empty()) entries = package;
    auto r = apply_profile_mapping(game.text(), entries, m, collect_source_profiles(entries));
    if (!r) return std::unexpected(r.error());
    std::vector<std::string> out;
    for (const auto& e : *r) out.push_back(e.relativePath);
    return out;
  }
};

// Nine entries become six: Gamma, RealmThree and Other are left out. Main's account-wide files
// move to Alt as well, although the mapping names a character.
TEST_F(Mapping, CharacterDepthMovesOneCharacterAndDropsTheRest) {
  auto r = map({scope("Main", "RealmOne", "Alpha"), scope("Alt", "RealmTwo", "Beta")});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (std::vector<std::string>{
                    "WTF/Account/Alt/SavedVariables/ElvUI.lua",
                    "WTF/Account/Alt/bindings-cache.wtf",
                    "WTF/Account/Alt/RealmTwo/Beta/SavedVariables/Plater.lua",
                    "WTF/Account/Alt/RealmTwo/Beta/macros-cache.txt",
                    "WTF/Config.wtf",
                    "Interface/AddOns/ElvUI/ElvUI.toc",
                }));
}

// Only Other's file is dropped, so eight of nine entries remain. Realm and character names are
// kept, and RealmOne need not exist below Alt: only the mapped target itself has to.
TEST_F(Mapping, AccountDepthKeepsEveryRealmAndCharacter) {
  auto r = map({scope("Main"), scope("Alt")});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (std::vector<std::string>{
                    "WTF/Account/Alt/SavedVariables/ElvUI.lua",
                    "WTF/Account/Alt/bindings-cache.wtf",
                    "WTF/Account/Alt/RealmOne/Alpha/SavedVariables/Plater.lua",
                    "WTF/Account/Alt/RealmOne/Alpha/macros-cache.txt",
                    "WTF/Account/Alt/RealmOne/Gamma/macros-cache.txt",
                    "WTF/Account/Alt/RealmThree/Delta/macros-cache.txt",
                    "WTF/Config.wtf",
                    "Interface/AddOns/ElvUI/ElvUI.toc",
                }));
  // Other accounts are dropped even when the target carries their name.
  std::filesystem::create_directories(game.path() / "WTF/Account/Other");
  auto onto_other = map({scope("Main"), scope("Other")});
  ASSERT_TRUE(onto_other);
  EXPECT_EQ(onto_other->front(), "WTF/Account/Other/SavedVariables/ElvUI.lua");
  // Main and Other both hold SavedVariables/ElvUI.lua, so keeping Other's own file would put a
  // second entry on this path.
  EXPECT_EQ(std::count(onto_other->begin(), onto_other->end(),
                       "WTF/Account/Other/SavedVariables/ElvUI.lua"),
            1);
  // Without a mapping nothing changes.
  auto none = apply_profile_mapping(game.text(), package, std::nullopt, {});
  ASSERT_TRUE(none);
  // Whole entries are compared here, including archive position and size, which map() leaves out.
  EXPECT_EQ(*none, package);
}

TEST_F(Mapping, RefusalsInTheirOrder) {
  struct Case {
    const char* label;
    ImportProfileMapping mapping;
    std::string message;  // after "Import failed: "
  };
  // The message carries the full path down to the character, so it can only be built once the game
  // folder is known.
  const std::string missing_target = "The selected target profile does not exist: " +
                                     (game.path() / "WTF/Account/Alt/RealmTwo/Nobody").string();
  // In the first case both sides lack a realm and the message names the source, so the source is
  // checked first. Names appear in messages as given: the blank account ends in its three blanks,
  // and the NUL case passes a length of 5 because the text would otherwise stop at "Alt". The
  // source is looked up by exact bytes, so neither "main" nor " Main " finds Main.
  const Case cases[] = {
      {"character without realm",
       {scope("Main", std::nullopt, "Alpha"), scope("Alt", std::nullopt, "Beta")},
       "A source character requires a realm."},
      {"blank account", {scope("   "), scope("Alt")}, "Invalid source account:    "},
      {"realm of two components",
       {scope("Main", "RealmOne"), scope("Alt", "Area/52")},
       "Invalid target realm: Area/52"},
      {"dot dot", {scope("Main"), scope("..")}, "Invalid target account: .."},
      {"drive", {scope("Main"), scope("C:")}, "Invalid target account: C:"},
      {"NUL",
       {scope("Main"), scope(std::string("Alt\0x", 5))},
       "Invalid target account: " + std::string("Alt\0x", 5)},
      {"depths differ",
       {scope("Main", "RealmOne"), scope("Alt")},
       "Source and target profile scopes must have the same depth."},
      {"other letter case",
       {scope("main"), scope("Alt")},
       "The selected source profile does not exist in the package."},
      {"blanks around the name",
       {scope(" Main "), scope("Alt")},
       "The selected source profile does not exist in the package."},
      {"missing target",
       {scope("Main", "RealmOne", "Alpha"), scope("Alt", "RealmTwo", "Nobody")},
       missing_target},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = map(c.mapping);
    // Ends the test on an unexpected success, since error() may not be read from a result that
    // holds a value.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ImportEngineErrorCode::importFailed);
    EXPECT_EQ(r.error().message, "Import failed: " + c.message);
  }
  // A plain file of the target's name does not count as a profile; the target has to be a folder.
  game.write("WTF/Account/File", "not a folder");
  auto file_target = map({scope("Main"), scope("File")});
  ASSERT_FALSE(file_target);
  EXPECT_NE(file_target.error().message.find("does not exist"), std::string::npos);
}

TEST_F(Mapping, TwoEntriesOnOnePathAreRefused) {
  std::filesystem::create_directories(game.path() / "WTF/Account/Alt");
  // Main/x.wtf moves to Alt/x.wtf, and Alt's own x.wtf is left out as another account's. The third
  // entry belongs to Main despite its lower-case path and moves to Alt/X.WTF, which differs from
  // the first only in letter case and is refused.
  auto r = map({scope("Main"), scope("Alt")},
               {entry("WTF/Account/Main/x.wtf"), entry("WTF/Account/Alt/x.wtf"),
                entry("wtf/account/main/X.WTF")});
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().message,
      "Import failed: Profile mapping creates a duplicate target path: WTF/Account/Alt/X.WTF");
}

}  // namespace
}  // namespace ondri::import_engine
