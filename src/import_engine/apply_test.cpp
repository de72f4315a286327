// Applying a staged package: the order of the entries, skips, unchanged
// files, folders in the way, merges, the regenerated AddOns.txt, profile-key
// bindings, the edit-mode layout, the counters and the progress reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "edit_mode/edit_mode.hpp"
#include "fixtures/fixtures.hpp"
#include "import_engine/macros.hpp"
#include "import_engine/run.hpp"
#include "import_engine/test_support.hpp"

namespace ondri::import_engine {
namespace {

namespace stdfs = std::filesystem;
using ConflictKind = ImportConflictKind;

// Builds one macro record. The id is padded to 16 digits, and the name serves as the body too, so
// two records with one name differ only in their id: apply_macro(1, "Mine") and apply_macro(7,
// "Mine") both say "/say Mine".
std::string apply_macro(std::uint64_t id, std::string_view name) {
  return fmt::format("VER 3 {:016} \"{}\" \"INV_Misc_QuestionMark\"\n/say {}\nEND\n", id, name,
                     name);
}

// Shared setup: stage() and conflict() collect the request's lists, and apply() builds a fresh
// request from them on each call. The lists live as long as the test, so one that applies twice
// has to clear what the second run must not see again.
class Apply : public ::testing::Test {
 protected:
  // A staged entry: a folder when `content` is nullopt.
  void stage(const std::string& rel, std::optional<std::string> content) {
    if (content) {
      game.dir().write("staging/" + rel, *content);
    } else {
      // Parents come into being here without being listed: only `rel` itself becomes an entry. A
      // staged file likewise leaves its parent folders unlisted unless the test stages them too.
      stdfs::create_directories(staging() / rel);
    }
    // The second field is the position in the list, read before the push, so the first entry gets
    // 0 and the next 1. A folder has size 0 and is told from an empty file by the last flag.
    entries.push_back(PackageEntry{rel, entries.size(), content ? content->size() : 0, !content});
  }
  // Only adds to the list handed to apply. The file or folder in the way has to be written by the
  // test itself.
  void conflict(const std::string& rel, ConflictKind kind = ConflictKind::fileContent) {
    conflicts.push_back(ImportConflict{rel, kind, std::nullopt, std::nullopt});
  }
  stdfs::path staging() const { return game.root() / "staging"; }
  std::string read(const std::string& rel) const { return testing::read_all(game.path() / rel); }

  ImportResultOr<ImportApplyOutcome> apply(
      ImportConflictResolution resolution = ImportConflictResolution::overwrite) {
    // stagedSizes stays unset, so every test that goes through this helper takes the file-by-file
    // way.
    ImportApplyRequest r(installation(game.text()));
    r.stagingFolder = staging();
    r.entries = entries;
    r.conflicts = conflicts;
    r.conflictResolution = resolution;
    r.packageStem = stem;
    r.enabledAddonFolders = enabled;
    r.binding = binding;
    // The checks run on each report as it arrives, so a wrong phase or an unexpected message fails
    // whichever test caused it. Percentages pile up across calls to apply().
    r.progress = [this](ImportPhase p, std::uint8_t percent, std::optional<std::string> m) {
      EXPECT_EQ(p, ImportPhase::applying);
      EXPECT_EQ(m, std::nullopt);
      reports.push_back(percent);
    };
    return apply_import_files(r);
  }

  test::Game game;
  std::vector<PackageEntry> entries;
  std::vector<ImportConflict> conflicts;
  std::vector<std::string> enabled;
  std::optional<std::string> stem = "MyUI";
  std::optional<ProfileKeyBinding> binding;
  std::vector<int> reports;
};

TEST_F(Apply, FoldersComeBeforeWhatTheyHoldAndAddOnsBeforeTheCharacterFiles) {
  game.write("Interface/AddOns/Installed/Installed.toc", "## Title: Installed\n");
  // Staged in the reverse of a workable order: the character's file first, then a file, then the
  // folder that holds it. The result can only be right if apply puts the entries in order itself.
  stage("WTF/Account/A/R/C/AddOns.txt", "Old: enabled\r\n");
  stage("Interface/AddOns/X/X.toc", "## Title: X\n");
  stage("Interface/AddOns/X", std::nullopt);
  stage("WTF", std::nullopt);
  // Lower case on purpose: the name matches the folder X regardless of case, and the written line
  // uses the folder's own spelling.
  enabled = {"x"};
  auto r = apply();
  ASSERT_TRUE(r) << r.error().message;
  // The scan for AddOns.txt already saw the AddOn the package brought.
  EXPECT_EQ(read("WTF/Account/A/R/C/AddOns.txt"), "Installed: disabled\r\nX: enabled\r\n");
  EXPECT_EQ(read("Interface/AddOns/X/X.toc"), "## Title: X\n");
  EXPECT_EQ(r->importedFiles, 2u);
  // Bytes are counted as written, not as staged: 12 for X.toc plus 33 for the regenerated list
  // make 45, though the staged AddOns.txt had only 14. The two folder entries add neither files
  // nor bytes.
  EXPECT_EQ(r->importedBytes, 12u + std::string("Installed: disabled\r\nX: enabled\r\n").size());
}

TEST_F(Apply, WithoutEnabledFoldersOrInstalledAddOnsTheStagedAddOnsTxtIsCopied) {
  stage("WTF/Account/A/R/C/AddOns.txt", "Packaged: enabled\r\n");
  enabled = {"Packaged"};  // nothing is installed: the scan finds no AddOn
  // An enabled name alone is not enough to regenerate the list. The package's text then arrives
  // byte for byte, line ending included.
  ASSERT_TRUE(apply());
  EXPECT_EQ(read("WTF/Account/A/R/C/AddOns.txt"), "Packaged: enabled\r\n");
}

TEST_F(Apply, SkipLeavesConflictsAndEverythingUnderAMismatchAlone) {
  game.write("Interface/AddOns/X", "a file where the package has a folder");
  game.write("WTF/Config.wtf", "mine");
  stage("Interface/AddOns/X", std::nullopt);
  stage("Interface/AddOns/X/Sub", std::nullopt);
  stage("Interface/AddOns/X/X.toc", "toc");
  stage("Interface/AddOns/X/Sub/a.lua", "a");
  stage("WTF/Config.wtf", "theirs");
  stage("WTF/New.wtf", "new");
  // Only the top folder is listed as a conflict. X.toc and Sub/a.lua are not, and must be skipped
  // because a parent of theirs is; together with Config.wtf they make the 3 skipped files.
  conflict("Interface/AddOns/X", ConflictKind::typeMismatch);
  conflict("WTF/Config.wtf");
  auto r = apply(ImportConflictResolution::skip);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->skippedFiles, 3u);  // the files only; folders are passed over uncounted
  EXPECT_EQ(r->importedFiles, 1u);
  EXPECT_EQ(read("Interface/AddOns/X"), "a file where the package has a folder");
  EXPECT_EQ(read("WTF/Config.wtf"), "mine");
  EXPECT_EQ(read("WTF/New.wtf"), "new");

  // Overwrite: the file in the way goes and the folder is made.
  entries.clear();
  conflicts.clear();
  // The first run moved New.wtf out of staging, so an entry kept from it would name a file that is
  // gone. Staging is emptied as well, to drop the skipped files still lying there.
  stdfs::remove_all(staging());
  stage("Interface/AddOns/X", std::nullopt);
  stage("Interface/AddOns/X/X.toc", "toc");
  conflict("Interface/AddOns/X", ConflictKind::typeMismatch);
  ASSERT_TRUE(apply(ImportConflictResolution::overwrite));
  EXPECT_EQ(read("Interface/AddOns/X/X.toc"), "toc");
}

TEST_F(Apply, OverwriteReplacesAFolderInTheWayWithTheFile) {
  // The folder is not empty, so replacing it means removing what it holds as well; a plain rename
  // of a file onto a folder would fail.
  game.write("WTF/Account/A/R/Thing/inside.txt", "x");
  stage("WTF/Account/A/R/Thing", "a file now");
  conflict("WTF/Account/A/R/Thing", ConflictKind::typeMismatch);
  auto r = apply();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(read("WTF/Account/A/R/Thing"), "a file now");
  EXPECT_EQ(r->importedFiles, 1u);
}

TEST_F(Apply, AnIdenticalFileIsUnchangedWhateverItsKind) {
  for (const char* name : {"AddOns.txt", "macros-cache.txt", "edit-mode-cache-account.txt",
                           "edit-mode-cache-character.txt", "x.lua"}) {
    const std::string rel = std::string("WTF/Account/A/R/C/") + name;
    game.write(rel, "same");
    stage(rel, "same");
  }
  // Enabled folders and a binding are both set, so the AddOns list and profile keys have reason to
  // be handled specially. Equality with the installed file has to be settled before any such
  // handling, or one of the five would be rewritten.
  enabled = {"X"};
  binding = ProfileKeyBinding{"Src - Realm", "Me - Realm"};
  const auto before = test::snapshot(game.path());
  auto r = apply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->unchangedFiles, 5u);
  EXPECT_EQ(r->importedFiles, 0u);
  EXPECT_EQ(test::snapshot(game.path()), before);
  EXPECT_TRUE(reports.empty());
}

TEST_F(Apply, MacrosMergeAndAMergeOfNothingCountsAsUnchanged) {
  const std::string rel = "WTF/Account/A/macros-cache.txt";
  game.write(rel, apply_macro(1, "Mine"));
  // Both sides use id 1 for different macros, and the package has "Mine" under another id. The
  // merge must still bring in "Theirs" despite the id clash.
  stage(rel, apply_macro(1, "Theirs") + apply_macro(2, "Mine"));
  conflict(rel);
  auto r = apply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->importedFiles, 1u);
  // The expected text comes from the merge function itself, current text first and staged text
  // second. This checks that apply uses the merge and writes its result unaltered, while the
  // search for "Theirs" shows that something was really added.
  EXPECT_EQ(read(rel), *merge_macros_cache(apply_macro(1, "Mine"),
                                           apply_macro(1, "Theirs") + apply_macro(2, "Mine")));
  EXPECT_NE(read(rel).find("\"Theirs\""), std::string::npos);
  EXPECT_EQ(r->importedBytes, read(rel).size());

  // Nothing new to add: unchanged, not skipped, and the file keeps its text;
  // with skip it counts as skipped.
  stdfs::remove_all(staging());
  entries.clear();
  stage(rel, apply_macro(1, "Mine"));
  // The id and the extra line break make the bytes differ from the staged file, so the equality
  // check does not end the matter and the merge runs. It finds the same macro under the same name
  // and adds nothing.
  game.write(rel, apply_macro(7, "Mine") + "\n");
  auto same = apply();
  ASSERT_TRUE(same);
  EXPECT_EQ(same->unchangedFiles, 1u);
  EXPECT_EQ(read(rel), apply_macro(7, "Mine") + "\n");
  // The conflict listed at the start still stands, since only the entries were cleared. That is
  // what makes this run count the file as skipped rather than unchanged.
  auto skipped = apply(ImportConflictResolution::skip);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->skippedFiles, 1u);
}

TEST_F(Apply, ProfileKeysBindTheTargetOrTheStagedCopyIsWritten) {
  // The profile that the package gives to the first key is bound to the second: "Src - Realm" uses
  // "Raid", so "Me - Realm" gets "Raid" in the installed file, whose other keys stay.
  binding = ProfileKeyBinding{"Src - Realm", "Me - Realm"};
  const std::string bound = "WTF/Account/A/SavedVariables/Bound.lua";
  const std::string plain = "WTF/Account/A/SavedVariables/Plain.lua";
  game.write(bound,
             fixtures::saved_variables_text({"BoundDB"}, {{"Other - Realm", "Other"}}, 200, 1));
  stage(bound, fixtures::saved_variables_text({"BoundDB"}, {{"Src - Realm", "Raid"}}, 200, 2));
  game.write(plain, "PlainDB = {}\n");
  stage(plain, "PlainDB = { [\"x\"] = 1 }\n");
  conflict(bound);
  conflict(plain);
  auto r = apply();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->importedFiles, 2u);
  const std::string merged = read(bound);
  EXPECT_NE(merged.find("[\"Me - Realm\"] = \"Raid\""), std::string::npos) << merged;
  EXPECT_NE(merged.find("[\"Other - Realm\"] = \"Other\""), std::string::npos) << merged;
  // Nothing to bind in the plain file: the staged copy replaced it, with a report.
  EXPECT_EQ(read(plain), "PlainDB = { [\"x\"] = 1 }\n");
  // The plain file is the second of two entries: 58 + 36 * 2 / 2 = 94. The bound file sends no
  // report; a copy in first place would have given 58 + 36 * 1 / 2 = 76.
  EXPECT_EQ(reports, (std::vector<int>{94}));
}

TEST_F(Apply, TheLastAccountLayoutMergeNamesTheLayoutAndSetsTheCharactersSlots) {
  for (const char* account : {"A", "B"}) {
    const std::string rel = fmt::format("WTF/Account/{}/edit-mode-cache-account.txt", account);
    game.write(rel, fixtures::edit_mode_account_cache_text({{"Main"}}, 3));
    stage(rel, fixtures::edit_mode_account_cache_text({{std::string("From ") + account}}, 4));
    conflict(rel);
  }
  const std::string character = "WTF/Account/B/R/C/edit-mode-cache-character.txt";
  // Slots set to 1 make the installed text differ from the staged one, so it is not passed over as
  // unchanged. The final 3 can then be neither the old value nor the staged 0.
  game.write(character,
             edit_mode::set_edit_mode_active_layouts(fixtures::edit_mode_character_cache_text(0), 1)
                 .value());
  stage(character, fixtures::edit_mode_character_cache_text(0));
  conflict(character);
  // Without a stem the merged layout keeps its staged name. With one, a single new layout would be
  // named after the package and "From A" could not be told from "From B".
  stem = std::nullopt;
  auto r = apply();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->editModeLayout, "From B");
  const auto cache =
      edit_mode::parse_edit_mode_layouts(read("WTF/Account/B/edit-mode-cache-account.txt"));
  ASSERT_TRUE(cache);
  ASSERT_EQ(cache->layouts.size(), 2u);
  EXPECT_EQ(cache->layouts[1].name, "From B");
  // Two preset layouts come before the saved ones: the merged one is 1 + 2.
  EXPECT_EQ(edit_mode::most_used_edit_mode_layout(read(character)), 3);
}

TEST_F(Apply, ALayoutMergeWithoutACharacterFileStillNamesTheLayout) {
  const std::string rel = "WTF/Account/A/edit-mode-cache-account.txt";
  game.write(rel, fixtures::edit_mode_account_cache_text({{"Main"}}, 3));
  stage(rel, fixtures::edit_mode_account_cache_text({{"Raid"}}, 4));
  conflict(rel);
  auto r = apply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->editModeLayout, "MyUI");  // one new layout takes the package's name
}

TEST_F(Apply, OnlyCopiedFilesReportProgress) {
  for (int i = 1; i <= 10; ++i) {
    // Two digits keep text order and number order the same, so f05 is the fifth entry either way.
    // Without the padding, f10 would sort before f2 and push f5 to sixth place.
    const std::string rel = fmt::format("WTF/f{:02}.txt", i);
    if (i != 5) game.write(rel, "same");
    stage(rel, "same");
  }
  auto r = apply();
  ASSERT_TRUE(r);
  // Progress follows the position among all entries, not among the copied ones: the fifth of ten
  // gives 58 + 18 = 76. The nine unchanged files move the position on without reporting.
  EXPECT_EQ(reports, (std::vector<int>{58 + 36 * 5 / 10}));
  EXPECT_EQ(r->unchangedFiles, 9u);

  // Folders only: nothing to report, nothing counted.
  entries.clear();
  reports.clear();
  stage("WTF/Empty", std::nullopt);
  auto folders = apply();
  ASSERT_TRUE(folders);
  // A default outcome means every counter is zero and no layout is named, even though the folder
  // below was made.
  EXPECT_EQ(*folders, ImportApplyOutcome{});
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(stdfs::is_directory(game.path() / "WTF/Empty"));
}

TEST_F(Apply, PathsFollowTheInstallationsSpellingAndNewFoldersAreMadeOnce) {
  game.write("WTF/Account/Acc/x.txt", "x");
  stage("wtf/account/ACC/y.txt", "y");
  stage("wtf/account/New/a.txt", "a");
  // The second spelling of a folder that the same run has just made. It has to land in New, so
  // apply must remember or look up new folders without regard to case.
  stage("WTF/Account/NEW/b.txt", "b");
  ASSERT_TRUE(apply());
  EXPECT_EQ(read("WTF/Account/Acc/y.txt"), "y");
  EXPECT_EQ(read("WTF/Account/New/a.txt"), "a");
  EXPECT_EQ(read("WTF/Account/New/b.txt"), "b");
  // These two checks need a case-sensitive file system; elsewhere the other spelling would be
  // found as the same folder.
  EXPECT_FALSE(stdfs::exists(game.path() / "WTF/Account/NEW"));
  EXPECT_FALSE(stdfs::exists(game.path() / "wtf"));
}

TEST_F(Apply, CancellationStopsBeforeTheNextEntry) {
  stage("WTF/a.txt", "a");
  stage("WTF/b.txt", "b");
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The request is built by hand because the fixture's callback only records, while this one has
  // to act during the run.
  ImportApplyRequest r(installation(game.text()));
  r.stagingFolder = staging();
  r.entries = entries;
  // The report for a.txt comes once the file is in place, so the flag is raised between the two
  // entries. Cancelling does not undo finished work: a.txt stays and b.txt is never written.
  r.progress = [&](ImportPhase, std::uint8_t, std::optional<std::string>) { *cancel = true; };
  r.cancel = cancel;
  auto out = apply_import_files(r);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, ImportEngineErrorCode::importCancelled);
  EXPECT_EQ(read("WTF/a.txt"), "a");
  EXPECT_FALSE(stdfs::exists(game.path() / "WTF/b.txt"));
}

TEST_F(Apply, AFailedStepLeavesNoTemporarySibling) {
  game.write("WTF/a.txt", "old");
  stage("WTF/a.txt", "new");
  conflict("WTF/a.txt");
  fs::ScopedFaults faults;
  // Fails the last step, the rename onto the destination, when the new content is ready but the
  // old file is still there. The old text must survive and the folder must hold nothing else.
  faults.fail_rename(game.path() / "WTF/a.txt");
  auto r = apply();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ImportEngineErrorCode::importFailed);
  EXPECT_TRUE(r.error().message.starts_with("Import failed: "));
  EXPECT_EQ(read("WTF/a.txt"), "old");
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(game.path() / "WTF"))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt"}));
}

// Each staged file goes to its place in one rename, new or replacing, and
// is still the file staging wrote (moved, never copied).
TEST_F(Apply, EachStagedFileIsRenamedIntoPlaceOnce) {
  game.write("WTF/old.txt", "old");
  stage("WTF/old.txt", "replaced");
  conflict("WTF/old.txt");
  stage("WTF/Account/A/new.txt", "new");
  stage("WTF/Account/A/other.txt", "other");
  // A rename within one file system keeps the inode number, while a copy gets a new one, so equal
  // numbers show that the file was moved.
  const auto inode = [](const stdfs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
  };
  // Has to be read before the import, since afterwards the staged path no longer exists.
  const auto staged = inode(staging() / "WTF/Account/A/new.txt");
  fs::ScopedFaults faults;
  // Used as a counter: the thousandth rename is never reached, so nothing fails, but each rename
  // below the game folder is counted. Three files must give exactly 3, so replacing old.txt takes
  // no extra rename to set the old one aside.
  faults.fail_nth(fs::faults::Op::rename, game.path(), true, 1000);
  auto r = apply();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(fs::faults::matches(fs::faults::Op::rename), 3u);
  EXPECT_EQ(inode(game.path() / "WTF/Account/A/new.txt"), staged);
  EXPECT_EQ(read("WTF/old.txt"), "replaced");
  EXPECT_EQ(read("WTF/Account/A/other.txt"), "other");
}

// A new folder whose entries are plain copies is renamed in whole when the
// caller says what it staged; the installation and the answer are those of
// the file-by-file way, and it falls back to that way where the folder
// cannot be moved.
TEST(ApplyWhole, ANewFolderMovedInWholeEndsAsFileByFile) {
  // Each case runs twice, file by file and with whole folders, and both runs must end alike. Only
  // the whole run is checked against left_in_staging.
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::optional<std::string>>> staged;
    std::vector<std::string> enabled;
    // Made in the installation right before this entry is applied.
    std::string appears_before;
    // Written with the text "theirs", which must survive the import. Both fields are empty when
    // nothing interferes.
    std::string appears;
    // Left in the staging folder by the whole way: what it did not move.
    std::vector<std::string> left_in_staging;
  };
  // A folder that moved in whole is gone from staging; one whose entries went singly stays behind.
  // Interface/AddOns and WTF/Account already exist in the installation, so they always stay, while
  // X and New vanish in the first case. Foo and FOO both stay, because they have to be joined into
  // one folder.
  const std::vector<Case> cases = {
      {"an AddOn and an account, folders listed or not",
       {{"Interface/AddOns/X", std::nullopt},
        {"Interface/AddOns/X/X.toc", "## Title: X\n"},
        {"Interface/AddOns/X/libs/a/b.lua", "b"},
        {"WTF/Account/New/SavedVariables/X.lua", "X = {}"},
        {"WTF/Account/New/R/C/edit-mode-cache-character.txt", "layout"},
        {"WTF/Account/New/R/C/AddOns.txt", "X: enabled\r\n"}},
       {},
       "",
       "",
       {"Interface/AddOns/", "WTF/Account/"}},
      {"a folder holding an AddOns.txt made anew goes file by file",
       {{"Interface/AddOns/X/X.toc", "## Title: X\n"},
        {"WTF/Account/New/R/C/AddOns.txt", "Old: enabled\r\n"},
        {"WTF/Account/New/R/C/other.txt", "other"}},
       {"x"},
       "",
       "",
       {"Interface/AddOns/", "WTF/Account/", "WTF/Account/New/", "WTF/Account/New/R/",
        "WTF/Account/New/R/C/"}},
      {"two spellings of one new folder",
       {{"Interface/AddOns/Foo/a.lua", "a"}, {"Interface/AddOns/FOO/b.lua", "b"}},
       {},
       "",
       "",
       {"Interface/AddOns/", "Interface/AddOns/FOO/", "Interface/AddOns/Foo/"}},
      {"a folder another program makes meanwhile keeps what it holds",
       {{"Interface/AddOns/Y/Y.toc", "## Title: Y\n"}, {"Interface/AddOns/Y/y.lua", "y"}},
       {},
       "Interface/AddOns/Y/Y.toc",
       "Interface/AddOns/Y/theirs.lua",
       {"Interface/AddOns/", "Interface/AddOns/Y/"}},
  };
  // Every file below a folder with its bytes, and every folder ("name/").
  auto contents = [](const stdfs::path& root) {
    std::map<std::string, std::string> out;
    // Iterating over a missing folder would throw, so it counts as empty.
    if (!stdfs::exists(root)) return out;
    for (const auto& e : stdfs::recursive_directory_iterator(root)) {
      const auto rel = e.path().lexically_relative(root).generic_string();
      // The trailing slash keeps an empty folder from looking like an empty file, since both have
      // no bytes. The map sorts by path, so the order in which the file system lists entries does
      // not matter.
      out[e.is_directory() ? rel + "/" : rel] =
          e.is_directory() ? std::string() : testing::read_all(e.path());
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Indexed by `whole`: 0 holds the file-by-file run, 1 the whole-folder run.
    std::map<std::string, std::string> trees[2];
    ImportApplyOutcome outcomes[2];
    for (const bool whole : {false, true}) {
      // Each run needs its own installation and staging folder, because applying moves the staged
      // files away.
      test::Game game;
      game.write("Interface/AddOns/Installed/Installed.toc", "## Title: Installed\n");
      game.write("WTF/Account/Old/x.txt", "x");
      const stdfs::path staging = game.root() / "staging";
      std::vector<PackageEntry> entries;
      std::vector<std::uint64_t> sizes;
      for (const auto& [rel, content] : c.staged) {
        if (content)
          game.dir().write("staging/" + rel, *content);
        else
          stdfs::create_directories(staging / rel);
        entries.push_back(
            PackageEntry{rel, entries.size(), content ? content->size() : 0, !content});
        // One size per entry, in the same order as `entries`, with 0 for folders.
        sizes.push_back(content ? content->size() : 0);
      }
      ImportTestHooks hooks;
      // In the last case this makes the folder Y just before its first entry is applied. The
      // folder is then no longer new, so it cannot be moved in whole and its files go in one by
      // one beside theirs.lua.
      hooks.before_apply_entry = [&](std::string_view relative) {
        if (relative != c.appears_before || c.appears.empty()) return;
        game.write(c.appears, "theirs");
      };
      set_import_test_hooks(hooks);
      ImportApplyRequest r(installation(game.text()));
      r.stagingFolder = staging;
      r.entries = entries;
      r.enabledAddonFolders = c.enabled;
      // The only difference between the two runs.
      if (whole) r.stagedSizes = sizes;
      auto out = apply_import_files(r);
      // Cleared before the assertion, which may leave the test: the hook refers to locals of this
      // loop and must not outlive them.
      clear_import_test_hooks();
      ASSERT_TRUE(out) << out.error().message;
      outcomes[whole] = *out;
      trees[whole] = contents(game.path());
      if (!c.appears.empty()) {
        EXPECT_EQ(testing::read_all(game.path() / c.appears), "theirs");
      }
      if (whole) {
        std::vector<std::string> left;
        // Only folders are compared. They come out of the map already sorted, which is why `want`
        // is sorted as well.
        for (const auto& [rel, bytes] : contents(staging))
          if (rel.ends_with("/")) left.push_back(rel);
        std::vector<std::string> want = c.left_in_staging;
        want.insert(want.begin(), {"Interface/", "WTF/"});
        std::sort(want.begin(), want.end());
        // Drops folders this case never staged: the case with Foo and FOO has nothing under WTF,
        // so "WTF/" is not expected there.
        std::erase_if(want, [&](const std::string& w) {
          return std::none_of(c.staged.begin(), c.staged.end(),
                              [&](const auto& x) { return x.first.starts_with(w); });
        });
        EXPECT_EQ(left, want);
      }
    }
    EXPECT_EQ(trees[1], trees[0]);
    EXPECT_EQ(outcomes[1], outcomes[0]);
  }
}

TEST(ImportTempName, BesideTheDestinationWithRisingCounterValues) {
  const auto a = import_temp_name("/g/WTF/Config.wtf");
  const auto b = import_temp_name("/g/WTF/Config.wtf");
  EXPECT_EQ(a.parent_path(), "/g/WTF");
  EXPECT_NE(a, b);
  EXPECT_TRUE(is_import_temp_name(a.filename().string())) << a;
  // Takes the digits between the last dash and the four characters of ".tmp": a name ending in
  // "-12.tmp" gives 12.
  const auto n = [](const fs::Path& p) {
    const std::string s = p.filename().string();
    const auto at = s.rfind('-') + 1;
    return std::stoull(s.substr(at, s.size() - at - 4));
  };
  EXPECT_EQ(n(b), n(a) + 1);
  EXPECT_TRUE(a.filename().string().starts_with(".Config.wtf.ondri-import-"));
  EXPECT_TRUE(
      import_temp_name("/g/WTF/bad\xff").filename().string().starts_with(".import.ondri-import-"));
  // Each name breaks one part of the pattern: the leading dot, the digits, digits only, the
  // destination's name, the marker word, and nothing after the ending.
  for (const char* name : {"x.ondri-import-1.tmp", ".x.ondri-import-.tmp", ".x.ondri-import-1a.tmp",
                           ".ondri-import-1.tmp", ".x.ondri-1.tmp", ".x.ondri-import-1.tmpx"})
    EXPECT_FALSE(is_import_temp_name(name)) << name;
  EXPECT_TRUE(is_import_temp_name(".a.b.ondri-import-12.tmp"));
}

TEST(PackageStem, TheNameWithoutItsLastExtension) {
  EXPECT_EQ(package_stem("/p/MyUI.ondri"), "MyUI");
  EXPECT_EQ(package_stem("/p/My.UI.ondri"), "My.UI");
  // A leading dot starts the name rather than an extension, so the whole name is kept.
  EXPECT_EQ(package_stem("/p/.ondri"), ".ondri");
  EXPECT_EQ(package_stem("/p/"), std::nullopt);
  // The byte 0xff never occurs in valid UTF-8. Such a name gives no stem at all, just like a path
  // without a file name.
  EXPECT_EQ(package_stem("/p/\xff.ondri"), std::nullopt);
}

}  // namespace
}  // namespace ondri::import_engine
