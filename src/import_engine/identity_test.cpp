// Identity adaptation: profileKeys bindings for a character mapping, the
// notices per AddOn, and the merge of Edit Mode layouts.
#include <gtest/gtest.h>

#include "edit_mode/edit_mode.hpp"
#include "fixtures/fixtures.hpp"
#include "import_engine/identity.hpp"
#include "import_engine/test_support.hpp"
#include "profile_keys/profile_keys.hpp"

namespace ondri::import_engine {
namespace {

using test::RawZipEntry;

// The values stand in the order account, realm, character, which makes the keys "Alpha - RealmOne"
// and "Beta - RealmTwo". Test paths use the target's account folder, "Alt".
ImportProfileMapping character_mapping() {
  return {{"Main", "RealmOne", "Alpha"}, {"Alt", "RealmTwo", "Beta"}};
}

// The bindings are written for each name in `variables`; the case with two tables depends on this
// to reach a count of 2.
std::string lua(std::vector<fixtures::ProfileBinding> bindings,
                std::vector<std::string> variables = {"ElvDB"}) {
  return fixtures::saved_variables_text(variables, bindings, 512, 7);
}

// The rows follow the order of the checks in rewrite_profile_bindings. The rows with a missing
// value use content that is properly bound, so the changed mapping alone can explain the outcome.
TEST(RewriteProfileBindings, FirstRuleThatAppliesDecides) {
  const auto m = character_mapping();
  const std::string bound = lua({{"Alpha - RealmOne", "Raid"}});
  struct Case {
    const char* label;
    std::string content;
    ImportProfileMapping mapping;
    IdentityStatus status;
    std::string message;
  };
  // Applies one change to a copy of the full mapping, leaving `m` intact for the other rows.
  auto without = [&](auto change) {
    auto copy = m;
    change(copy);
    return copy;
  };
  const Case cases[] = {
      {"no source character", bound, without([](auto& x) { x.source.characterName.reset(); }),
       IdentityStatus::manualReview, "No source character is selected."},
      {"no source realm", bound, without([](auto& x) { x.source.realmName.reset(); }),
       IdentityStatus::manualReview, "No source realm is selected."},
      {"no target character", bound, without([](auto& x) { x.target.characterName.reset(); }),
       IdentityStatus::manualReview, "No target character is selected."},
      {"no target realm", bound, without([](auto& x) { x.target.realmName.reset(); }),
       IdentityStatus::manualReview, "No target realm is selected."},
      {"not UTF-8", "ElvDB = { \xff }", m, IdentityStatus::manualReview,
       "SavedVariables are not valid UTF-8; identity mapping requires manual review."},
      {"same identity", bound, without([](auto& x) { x.target = x.source; }),
       IdentityStatus::passThrough, "Source and target character identity are identical."},
      {"source not mentioned", lua({{"Other - RealmOne", "Raid"}}), m, IdentityStatus::manualReview,
       "The source character has no profileKeys binding; select the profile in-game."},
      {"bound", bound, m, IdentityStatus::adapted,
       "Assigned 1 profile binding(s) to Beta - RealmTwo. Overwrite replaces the complete "
       "account-wide file; the automatic backup remains available."},
      {"bound in two tables", lua({{"Alpha - RealmOne", "Raid"}}, {"ElvDB", "ElvPrivateDB"}), m,
       IdentityStatus::adapted,
       "Assigned 2 profile binding(s) to Beta - RealmTwo. Overwrite replaces the complete "
       "account-wide file; the automatic backup remains available."},
      {"keys differing in letter case only", lua({{"Alpha - RealmOne", "Raid"}}),
       without([](auto& x) {
         // The keys "Alpha - RealmOne" and "alpha - realmone" differ in bytes, so this must count
         // as a rewrite and not as the same identity.
         x.target = {"Main", "realmone", "alpha"};
       }),
       IdentityStatus::adapted,
       "Assigned 1 profile binding(s) to alpha - realmone. Overwrite replaces the complete "
       "account-wide file; the automatic backup remains available."},
  };
  for (const auto& c : cases) {
    // Puts the row's label into failure output, since the rows share the assertions below.
    SCOPED_TRACE(c.label);
    const auto out = rewrite_profile_bindings(c.content, c.mapping);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.message, c.message);
    // Whenever nothing was adapted, the content must come back byte for byte, including the
    // invalid \xff byte of the UTF-8 row.
    if (c.status != IdentityStatus::adapted) {
      EXPECT_EQ(out.content, c.content);
    }
  }
  // The table checks status and message for adapted rows; the rewritten text itself is checked
  // here.
  const auto adapted = rewrite_profile_bindings(bound, m);
  EXPECT_NE(adapted.content.find("[\"Beta - RealmTwo\"] = \"Raid\""), std::string::npos)
      << adapted.content;
  // The source binding stays.
  EXPECT_NE(adapted.content.find("[\"Alpha - RealmOne\"] = \"Raid\""), std::string::npos);
}

// The same text and mapping go through both calls, so the path alone decides between adapting and
// passing through.
TEST(AdaptSavedVariablesFile, OnlyAccountWideFilesUnderACharacterMapping) {
  const std::string text = lua({{"Alpha - RealmOne", "Raid"}});
  const auto m = character_mapping();
  EXPECT_EQ(adapt_saved_variables_file("WTF/Account/Alt/SavedVariables/ElvUI.lua", text, m).status,
            IdentityStatus::adapted);
  // Realm and character folders before SavedVariables make this a character's own file, which
  // already belongs to the target by its path.
  const auto character =
      adapt_saved_variables_file("WTF/Account/Alt/RealmTwo/Beta/SavedVariables/ElvUI.lua", text, m);
  EXPECT_EQ(character.status, IdentityStatus::passThrough);
  EXPECT_EQ(character.message, "No character identity adaptation is required.");
  EXPECT_EQ(character.content, text);
}

// Keeps two parallel lists: the entries handed to the function and the raw records the archive is
// made from. `game` must be declared before `package`, whose initializer calls game.root().
class Notices : public ::testing::Test {
 protected:
  test::Game game;
  std::filesystem::path package = game.root() / "p.ondri";
  std::vector<PackageEntry> entries;
  std::vector<RawZipEntry> raw;
  // `declared` sets a false size in both the archive record and the entry, so a size limit can be
  // tested without large data. Without it, the entry takes the content's real size.
  void add(std::string path, std::string content, std::optional<std::uint64_t> declared = {}) {
    auto e = RawZipEntry::file(path, content);
    e.size = declared;
    // raw.size() is read before the push below, so it is the zero-based position this entry will
    // have in the archive.
    entries.push_back(PackageEntry{path, raw.size(), declared.value_or(content.size()), false});
    raw.push_back(std::move(e));
  }
  // The archive is written at this call and not in add(), so a test can still alter `raw`
  // beforehand, as the checksum test does.
  ImportResultOr<std::vector<IdentityNotice>> notices(
      std::optional<ImportProfileMapping> m = character_mapping()) {
    ondri::testing::write_raw_zip(package, raw);
    return adapt_character_identity(package.string(), entries, m);
  }
};

// Several files per AddOn, in mixed order, check grouping, severity and sorting together.
TEST_F(Notices, OnePerAddonWithTheHighestSeverity) {
  const std::string bound = lua({{"Alpha - RealmOne", "Raid"}});
  const std::string acc = "WTF/Account/Alt/SavedVariables/";
  const std::string chr = "WTF/Account/Alt/RealmTwo/Beta/SavedVariables/";
  add(acc + "ElvUI.lua", bound);
  add(acc + "ElvUI.lua.bak", bound);
  add(acc + "elvui.lua.BAK", bound);
  // ".Bak" is not one of the two suffixes that get stripped, so this file appears below as the
  // separate AddOn "ElvUI.lua".
  add(acc + "ElvUI.lua.Bak", bound);
  // Rated passThrough, this later file must not lower the adapted notice ElvUI already has.
  add(chr + "ElvUI.lua", bound);
  // The character file comes first and gives passThrough; the account-wide file after it has no
  // binding and raises the notice to manualReview. Its lower-case name also checks that both are
  // filed under "WeakAuras".
  add(chr + "WeakAuras.lua", "WeakAurasSaved = {}");
  add(acc + "weakauras.lua", "WeakAurasSaved = {}");
  add(chr + "Details.lua", "x");
  add(chr + "zeta.lua", "x");
  add(acc + "Plater.lua", "PlaterDB = {}");
  // Lies under WTF but in no SavedVariables folder, so it must leave no trace in the result.
  add("WTF/Account/Alt/RealmTwo/Beta/macros-cache.txt", "");
  auto r = notices();
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::pair<std::string, IdentityStatus>> got;
  for (const auto& n : *r) got.emplace_back(n.addonName, n.status);
  // Comparing the whole list fixes count and order too: sorting ignores ASCII case, and "ElvUI"
  // comes before "ElvUI.lua" because it is a prefix of it.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, IdentityStatus>>{
                     {"Details", IdentityStatus::passThrough},
                     {"ElvUI", IdentityStatus::adapted},
                     {"ElvUI.lua", IdentityStatus::adapted},
                     {"Plater", IdentityStatus::manualReview},
                     {"WeakAuras", IdentityStatus::manualReview},
                     {"zeta", IdentityStatus::passThrough},
                 }));
  EXPECT_EQ(r->front().message, "Details character data follows the remapped filesystem path.");
}

// With no account-wide file in the package, the AddOn's fixed message is kept and nothing asks for
// a manual review.
TEST_F(Notices, WeakAurasCharacterFilesPassThrough) {
  add("WTF/Account/Alt/RealmTwo/Beta/SavedVariables/WeakAuras.lua", "x");
  auto r = notices();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().message,
            "WeakAuras stores displays globally; data is copied without identity rewriting.");
  EXPECT_EQ(r->front().status, IdentityStatus::passThrough);
}

// One byte over the limit is the smallest size that is refused. The outcome is a notice, not an
// error, so the import can go on.
TEST_F(Notices, OversizedAccountFilesAreLeftForTheUser) {
  // Declared above the limit: never read (the data itself is small).
  add("WTF/Account/Alt/SavedVariables/ElvUI.lua", "x", SAFE_ADAPTER_SIZE_LIMIT + 1);
  auto r = notices();
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().status, IdentityStatus::manualReview);
  EXPECT_EQ(r->front().message,
            "ElvUI data exceeds the safe adapter size limit; select the profile in-game.");
}

// The three mappings are none at all, account only, and account with realm; none has a source
// character. Opening the absent package would give an error, so a successful empty result shows it
// was not tried.
TEST_F(Notices, OtherMappingsGiveNoneWithoutOpeningThePackage) {
  add("WTF/Account/Alt/SavedVariables/ElvUI.lua", "x");
  // No package file at all: nothing may be opened.
  for (const auto& m : std::vector<std::optional<ImportProfileMapping>>{
           std::nullopt, ImportProfileMapping{{"Main"}, {"Alt"}},
           ImportProfileMapping{{"Main", "R"}, {"Alt", "S"}}}) {
    auto r = adapt_character_identity((game.root() / "none.ondri").string(), entries, m);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
  }
}

TEST_F(Notices, AnUnreadableEntryFailsTheCall) {
  add("WTF/Account/Alt/SavedVariables/ElvUI.lua", "data");
  // A stored checksum of 1 does not fit "data", so the entry cannot be read correctly. That must
  // end the call with an error and not turn into a manualReview notice.
  raw.back().crc = 1;
  auto r = notices();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ImportEngineErrorCode::invalidPackage);
  EXPECT_TRUE(r.error().message.starts_with("Import package is invalid: "));
}

// The installed cache holds two layouts, at indexes 0 and 1. The merge returns text and leaves
// this file alone, so one test can merge against it several times.
class LayoutMerge : public ::testing::Test {
 protected:
  test::Game game;
  std::filesystem::path installed =
      game.write("WTF/Account/Alt/edit-mode-cache-account.txt",
                 fixtures::edit_mode_account_cache_text({{"Main Layout"}, {"PvP"}}, 3));
  // Uses the same staging path each time, so a second call replaces the earlier package cache.
  std::filesystem::path packaged(std::vector<fixtures::EditModeFixtureLayout> layouts) {
    return game.dir().write("staging/edit-mode-cache-account.txt",
                            fixtures::edit_mode_account_cache_text(layouts, 5));
  }
};

// "pvp" is dropped because "PvP" is installed, which leaves two new layouts. They go to indexes 2
// and 3, and the result reports the first of them.
TEST_F(LayoutMerge, AddsLayoutsOfNewNames) {
  auto m =
      merge_edit_mode_account_cache(packaged({{"pvp"}, {"Raid"}, {"Healer"}}), installed, "MyUI");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->layoutName, "Raid");  // two new layouts keep their own names
  EXPECT_EQ(m->layoutIndex, 2u);
  // Parsing the result again shows that the joined text is still a valid cache and that installed
  // layouts keep their places.
  auto parsed = edit_mode::parse_edit_mode_layouts(m->text);
  ASSERT_TRUE(parsed);
  std::vector<std::string> names;
  for (const auto& l : parsed->layouts) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Main Layout", "PvP", "Raid", "Healer"}));
  // The text ends in a NUL byte, so it must be handled by its length and not as a C string.
  EXPECT_TRUE(m->text.ends_with('\0'));
}

TEST_F(LayoutMerge, PreferredNameForASingleNewLayout) {
  auto named = merge_edit_mode_account_cache(packaged({{"Raid"}}), installed, "MyUI");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->layoutName, "MyUI");
  // A name of spaces alone counts as not given, so the layout keeps "Raid".
  auto blank = merge_edit_mode_account_cache(packaged({{"Raid"}}), installed, "  ");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->layoutName, "Raid");
  // A preferred name already installed is not added twice.
  EXPECT_FALSE(merge_edit_mode_account_cache(packaged({{"Raid"}}), installed, "pvp"));
}

// Covers four ways to get no merge: a name that differs only in case, a package file that does not
// parse, an installed file with another name, and an installed file that does not exist.
TEST_F(LayoutMerge, NothingToAddOrNothingReadable) {
  EXPECT_FALSE(merge_edit_mode_account_cache(packaged({{"main layout"}}), installed, std::nullopt));
  EXPECT_FALSE(merge_edit_mode_account_cache(game.dir().write("staging/x.txt", "not a cache"),
                                             installed, std::nullopt));
  const auto other_name = game.write("WTF/Account/Alt/layout.txt", "x");
  EXPECT_FALSE(merge_edit_mode_account_cache(packaged({{"Raid"}}), other_name, std::nullopt));
  EXPECT_FALSE(merge_edit_mode_account_cache(
      packaged({{"Raid"}}), game.path() / "WTF/Account/None/edit-mode-cache-account.txt",
      std::nullopt));
}

}  // namespace
}  // namespace ondri::import_engine
