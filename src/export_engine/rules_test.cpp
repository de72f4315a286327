// The export engine's name, path and selection rules, as tables.
#include <filesystem>

#include <gtest/gtest.h>

#include "export_engine/internal.hpp"
#include "export_engine/package.hpp"
#include "export_engine/test_support.hpp"
#include "support/text/text.hpp"
#include "support/zip/zip.hpp"

namespace ondri::export_engine {
namespace {

using test::Installation;
namespace stdfs = std::filesystem;

TEST(PackageFileName, MakesASlugOfTheProfileName) {
  // Runs of other characters become one underscore and the ends are trimmed; a name with nothing
  // left becomes "profile". The cut at 80 characters comes before the last trim: 79 letters and a
  // space fill the 80, and the underscore left at the end is dropped.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  Hello, World!  ", "Hello_World.ondri"},
      {"___", "profile.ondri"},
      {"", "profile.ondri"},
      {"Ünïcode Räid", "Ünïcode_Räid.ondri"},
      {std::string(100, 'a'), std::string(80, 'a') + ".ondri"},
      {std::string(79, 'b') + " more", std::string(79, 'b') + ".ondri"},
      // Numbers of every Unicode kind stay: other numbers, letter numbers, digits.
      {"Tier \u00B2\u00BD \u216B \u0663", "Tier_\u00B2\u00BD_\u216B_\u0663.ondri"},
      {"\u65E5\u672C - \u2460", "\u65E5\u672C_\u2460.ondri"},
      // 80 characters of four bytes would make a name of 326 bytes: the slug
      // stops at the last whole character that fits 255 with ".ondri".
      {[] {
         std::string s;
         for (int i = 0; i < 80; ++i) s += "\U00020000";
         return s;
       }(),
       [] {
         // 62 characters take 248 bytes, 254 with the extension; a 63rd would make 258.
         std::string s;
         for (int i = 0; i < 62; ++i) s += "\U00020000";
         return s + ".ondri";
       }()},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(package_file_name(name), expected) << name;
}

TEST(ExportTags, TrimCutDropRepeatsAndKeepSix) {
  // " raid " is trimmed first, so "RAID" counts as its repeat and the first spelling stays. The
  // empty tag takes no place among the six, which leaves only "d" over the limit.
  EXPECT_EQ(normalize_export_tags({" raid ", "RAID", "", "mythic", "pvp", "a", "b", "c", "d"}),
            (std::vector<std::string>{"raid", "mythic", "pvp", "a", "b", "c"}));
  // A tag that is too long is cut to 40 characters, not dropped.
  EXPECT_EQ(normalize_export_tags({std::string(45, 'x')}),
            (std::vector<std::string>{std::string(40, 'x')}));
}

TEST(PackageNames, FileNameAndScreenshotEntryRules) {
  // The extension matches in either case but needs something before it: in "x..ondri" the stem is
  // "x.", while ".ondri" has none. A slash makes the text a path, not a file name.
  for (auto [name, ok] : std::vector<std::pair<std::string, bool>>{{"Raid Profile.ondri", true},
                                                                   {"x.ONDRI", true},
                                                                   {"x..ondri", true},
                                                                   {".ondri", false},
                                                                   {"x.ondri.", false},
                                                                   {"x.zip", false},
                                                                   {"a/x.ondri", false}})
    EXPECT_EQ(is_package_file_name(name), ok) << name;
  // The folder and the extension match without regard to case. The picture must lie directly in
  // the folder, and a leading "./" is not stripped by this rule.
  for (auto [name, ok] :
       std::vector<std::pair<std::string, bool>>{{"screenshots/01.PNG", true},
                                                 {"Screenshots/banner.webp", true},
                                                 {"screenshots/", false},
                                                 {"screenshots/a/01.png", false},
                                                 {"./screenshots/01.png", false},
                                                 {"screenshots/notes.txt", false}})
    EXPECT_EQ(is_screenshot_entry(name), ok) << name;
}

// Folders strictly inside WTF holding a listed file; folders that differ only
// in ASCII case count once, as the import counts them from the entries.
TEST(WtfDirectoryCount, CountsDistinctFoldersBelowWtf) {
  // Nothing is written to disk here; the count works on the path texts alone.
  const stdfs::path wtf = "/g/WTF";
  struct Case {
    std::vector<std::string> files;
    std::uint64_t folders;
  };
  // The six are Account, Account/A, its SavedVariables, Account/A/R, Account/A/R/C and the
  // SavedVariables below that. Shared parents count once, and a file directly in WTF adds none. In
  // the last case "A" and "a" fold together, which leaves three.
  const std::vector<Case> cases{
      {{}, 0},
      {{"Config.wtf"}, 0},
      {{"Account/A/SavedVariables/X.lua", "Account/A/R/C/SavedVariables/Y.lua"}, 6},
      {{"Account/A/SavedVariables/X.lua", "Account/A/R/C/SavedVariables/Y.lua", "Config.wtf"}, 6},
      {{"Account/A/SavedVariables/x.lua", "Account/a/SavedVariables/y.lua"}, 3},
  };
  for (const auto& c : cases) {
    std::vector<fs::Path> paths;
    // The table names files relative to WTF, while the count takes paths that begin with it.
    for (const auto& f : c.files) paths.push_back(wtf / f);
    EXPECT_EQ(wtf_directory_count(wtf, paths), c.folders) << ::testing::PrintToString(c.files);
  }
}

TEST(ExportScopeRule, FilesOutsideTheAccountTreeAreAlwaysInside) {
  const stdfs::path wtf = "/g/WTF";
  struct Case {
    // The braces below give account, realm and character in this order; an empty pair leaves that
    // level unrestricted.
    ExportScope scope;
    std::string file;
    bool inside;
  };
  // Account names match without case. A narrower scope still takes files lying directly in the
  // folders above it: with "Hero" chosen, the account's bindings and the realm's own file are
  // inside, and only the sibling character "Alt" is out.
  const std::vector<Case> cases{
      {{"acc", {}, {}}, "Config.wtf", true},
      {{"acc", {}, {}}, "Account/ACC/bindings-cache.wtf", true},
      {{"acc", {}, {}}, "Account/Other/bindings-cache.wtf", false},
      {{"ACC", "R", {}}, "Account/ACC/R/layout-local.txt", true},
      {{"ACC", "R", {}}, "Account/ACC/R/Hero/macros-cache.txt", true},
      {{"ACC", "R", {}}, "Account/ACC/Other/Hero/macros-cache.txt", false},
      {{"ACC", "R", "Hero"}, "Account/ACC/bindings-cache.wtf", true},
      {{"ACC", "R", "Hero"}, "Account/ACC/R/realm-file.txt", true},
      {{"ACC", "R", "Hero"}, "Account/ACC/R/Alt/macros-cache.txt", false},
      {{{}, {}, {}}, "Account/X/y.txt", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_in_export_scope(wtf / c.file, wtf, c.scope), c.inside) << c.file;
  // A path that is not below WTF at all is outside a scope that names an account.
  EXPECT_FALSE(path_in_export_scope("/elsewhere/x", wtf, ExportScope{"a", {}, {}}));
}

TEST(SavedVariablesSelection, ResolvesChecksAndOrdersPaths) {
  Installation inst;
  inst.write("WTF/Account/B/SavedVariables/x.lua", "x");
  inst.write("WTF/Account/a/SavedVariables/y.lua", "y");
  // An existing Lua file with no SavedVariables folder above it, so the refusal below comes from
  // its place and not from its absence.
  inst.write("WTF/Account/A/X.lua", "x");
  const auto outside = inst.dir().write("outside.lua", "o");
  // The link's own path looks like a proper selection; only resolving it shows that the target
  // lies outside the game folder.
  stdfs::create_symlink(outside, inst.game() / "WTF/Account/a/SavedVariables/escape.lua");
  // The third path repeats the first in other letter case. On a case-sensitive file system it
  // names no file, so the repeat has to go before the disk is asked, or the whole selection would
  // fail. The second shows that a leading "./" is accepted.
  auto ok = validate_saved_variables_selection(
      inst.game(), {"WTF/Account/B/SavedVariables/x.lua", "./WTF/Account/a/SavedVariables/y.lua",
                    "wtf/account/b/savedvariables/X.LUA"});
  ASSERT_TRUE(ok) << ok.error().message;
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0].filename(), "y.lua");  // 'a' before 'B' without case

  // The first two break the rules for path text, the third lacks the SavedVariables folder and the
  // last resolves to a place outside. Text faults repeat the path as it was given; the resolved
  // fault names the full path.
  const std::vector<std::pair<std::string, std::string>> refused{
      {"../WTF/Account/a/SavedVariables/y.lua",
       "Invalid SavedVariables selection path: ../WTF/Account/a/SavedVariables/y.lua"},
      {"C:/WTF/x.lua", "Invalid SavedVariables selection path: C:/WTF/x.lua"},
      {"WTF/Account/A/X.lua", "Selected path is not a SavedVariables file: WTF/Account/A/X.lua"},
      {"WTF/Account/a/SavedVariables/escape.lua",
       "Selected SavedVariables file is invalid: " +
           (inst.game() / "WTF/Account/a/SavedVariables/escape.lua").string()},
  };
  for (const auto& [path, message] : refused) {
    // Each bad path is selected alone, so that no other path's fault can answer first.
    auto r = validate_saved_variables_selection(inst.game(), {path});
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().message, "Creating export failed: " + message);
  }
  // The path is well formed and its folder exists, so only the file itself is absent.
  auto missing =
      validate_saved_variables_selection(inst.game(), {"WTF/Account/a/SavedVariables/gone.lua"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ExportEngineErrorCode::exportFailed);
}

// Folders of the selection reached through links, or that are no folders,
// resolve and fail as resolving each path whole does.
TEST(SavedVariablesSelection, FoldersThroughLinksAndNonFoldersResolveAsWhole) {
  Installation inst;
  inst.write("WTF/Account/a/SavedVariables/y.lua", "y");
  // A plain file where the path needs a folder.
  inst.write("WTF/Account/F", "not a folder");
  inst.dir().write("elsewhere/SavedVariables/o.lua", "o");
  // This link stays inside the game folder, while the next one leads out of it.
  stdfs::create_symlink(inst.game() / "WTF/Account/a", inst.game() / "WTF/Account/L");
  stdfs::create_symlink(inst.dir().path() / "elsewhere", inst.game() / "WTF/Account/Out");

  // Both paths lead to the same file, one of them through the link. Both stay, because repeats are
  // judged by the selected path and not by the file it resolves to.
  auto linked = validate_saved_variables_selection(
      inst.game(), {"WTF/Account/L/SavedVariables/y.lua", "WTF/Account/a/SavedVariables/y.lua"});
  ASSERT_TRUE(linked) << linked.error().message;
  ASSERT_EQ(linked->size(), 2u);
  // The result keeps the path through the link, not its resolved target, so the package would keep
  // the selected place.
  EXPECT_EQ((*linked)[1], inst.game() / "WTF/Account/L/SavedVariables/y.lua");  // after "a"

  auto outside =
      validate_saved_variables_selection(inst.game(), {"WTF/Account/Out/SavedVariables/o.lua"});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message,
            "Creating export failed: Selected SavedVariables file is invalid: " +
                (inst.game() / "WTF/Account/Out/SavedVariables/o.lua").string());

  // One folder has a file in its way and the other does not exist.
  for (const std::string folder :
       {"WTF/Account/F/SavedVariables", "WTF/Account/gone/SavedVariables"}) {
    // The expected error is taken from resolving the folder itself, so the system's wording is not
    // written into the test.
    const auto whole = fs::canonical(inst.game() / folder);
    ASSERT_FALSE(whole) << folder;
    auto r = validate_saved_variables_selection(inst.game(), {folder + "/x.lua"});
    ASSERT_FALSE(r) << folder;
    // The file name must not appear in the answer: the folder's fault is reported as it stands.
    EXPECT_EQ(r.error().message, io_error(whole.error()).message) << folder;
  }
}

// The orderings compare texts where they can; they must agree with the
// component walk on every shape of path.
TEST(PathOrder, TextComparisonsAgreeWithTheComponentWalk) {
  // Names such as "A-b", "A b" and "A.lua" matter because '-', ' ' and '.' sort below '/' as
  // bytes. Plain text order would put "/g/WTF/A-b" before "/g/WTF/A/x", but by component "A" comes
  // before "A-b". Doubled and trailing slashes, "." steps and relative paths cover texts that do
  // not match their components directly.
  const std::vector<std::string> paths{
      "/g/WTF/A", "/g/WTF/A-b",      "/g/WTF/A/x", "/g/WTF/A/x/", "/g/WTF//A/x", "/g/WTF/./A",
      "/g/WTF/a", "/g/WTF/\xc3\xa9", "/g/WTF/Z",   "/g/WTF",      "/g/WTF/",     "g/WTF/A",
      "/",        "/g/WTF/A\x7f",    "/g/WTF/A b", "/g/WTF/A.lua"};
  // The reference order: components compared one by one as bytes, with a path that ends first
  // coming first.
  auto walk_less = [](const fs::Path& a, const fs::Path& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const fs::Path& x, const fs::Path& y) { return x.native() < y.native(); });
  };
  // Every ordered pair is tried, each path against itself too, where neither may be less.
  for (const auto& a : paths)
    for (const auto& b : paths) {
      EXPECT_EQ(component_less(a, b), walk_less(a, b)) << a << " < " << b;
      // The shorter comparison is asked only under the conditions the export run keeps: both texts
      // plain, and both absolute or both relative. The table has no empty path, so the first
      // character may be read.
      if (plain_text(a) && plain_text(b) && (a[0] == '/') == (b[0] == '/')) {
        EXPECT_EQ(plain_component_less(a, b), walk_less(a, b)) << a << " < " << b;
      }
    }

  struct Below {
    std::string path, base;
    // No value means the path is not below the base; an empty text means the two are the same.
    std::optional<std::string> rel;
  };
  // "/gg/WTF" begins with the text "/g" but not with that component, so it is not below it. Extra
  // slashes are skipped, yet a "." counts as a component: "/g/WTF/x" is not below "/g/./WTF".
  const std::vector<Below> below{
      {"/g/WTF/A/x.lua", "/g", "WTF/A/x.lua"},
      {"/g/WTF/A/x.lua", "/g/", "WTF/A/x.lua"},
      {"/g//WTF/A/x.lua", "/g", "WTF/A/x.lua"},
      {"/g/WTF/A/x.lua/", "/g/WTF", "A/x.lua"},
      {"/g/WTF", "/g/WTF", ""},
      {"/gg/WTF", "/g", std::nullopt},
      {"/g", "/g/WTF", std::nullopt},
      {"/g/./WTF/x", "/g/./WTF", "x"},
      {"/g/WTF/x", "/g/./WTF", std::nullopt},
      {"/g/WTF/a\\b/\xff.lua", "/g", "WTF/a\\b/\xff.lua"},
      {"/g//WTF/a\\b", "/g", "WTF/a\\b"},
  };
  for (const auto& c : below) {
    const auto rel = relative_below(c.path, c.base);
    // Stops here on a mismatch, since the values are read only when both functions found one.
    ASSERT_EQ(rel.has_value(), c.rel.has_value()) << c.path << " below " << c.base;
    const auto named = relative_slash_text(c.path, c.base);
    ASSERT_EQ(named.has_value(), c.rel.has_value()) << c.path << " below " << c.base;
    if (rel) {
      EXPECT_EQ(rel->native(), *c.rel) << c.path << " below " << c.base;
      // Compared with the slash text of the relative path and not with the table, since that
      // conversion need not keep backslashes or bytes that are not UTF-8 as they are.
      EXPECT_EQ(*named, slash_text(*rel)) << c.path << " below " << c.base;
    }
  }

  // Covers prefixes, mixed case, characters that sort below the letters and a byte above 127,
  // which must compare as unsigned and stay unfolded. "abc" and "ABC" are equal here, so neither
  // is less.
  const std::vector<std::string> texts{"abc", "ABD", "ab", "Ab-", "ab/", "abc\xc3", "ABC"};
  for (const auto& a : texts)
    for (const auto& b : texts)
      EXPECT_EQ(ascii_folded_less(a, b), text::ascii_lower(a) < text::ascii_lower(b))
          << a << " < " << b;
}

// Folders deep enough are walked side by side; the answer is still the one
// walk's, in its order, links neither listed nor entered, and a folder that
// cannot be listed fails the walk wherever it is.
TEST(ExportWalk, FilesInWalkOrderAtEveryDepthAndAFaultAnywhereFails) {
  Installation inst;
  // Files lie at depths from WTF itself down to a character's SavedVariables, so both shallow and
  // deep folders add to the answer.
  for (const char* f :
       {"WTF/Config.wtf", "WTF/b.txt", "WTF/Account/A/z.txt", "WTF/Account/A/SavedVariables/x.lua",
        "WTF/Account/A/R1/file.txt", "WTF/Account/A/R1/C/SavedVariables/y.lua",
        "WTF/Account/B/R2/C2/k.lua", "WTF/Account/B/R3/C3/m.lua"})
    inst.write(f, "x");
  // Points at its own ancestor: a walk that entered it would meet the same folders again and
  // again.
  stdfs::create_symlink(inst.game() / "WTF/Account/A", inst.game() / "WTF/Account/A/R1/loop");
  // A link to a regular file inside WTF, which must not be listed a second time under this name.
  stdfs::create_symlink(inst.game() / "WTF/Config.wtf", inst.game() / "WTF/Account/B/link.wtf");
  const fs::Path wtf = inst.game() / "WTF";
  auto walked = list_export_files(wtf);
  ASSERT_TRUE(walked) << walked.error().message;
  std::vector<std::string> got;
  for (const auto& p : *walked) got.push_back(relative_below(p, wtf)->string());
  // Files and folders of one level are ordered together by the bytes of their names, so
  // "Config.wtf" comes before "b.txt", and "R1/C" is walked before "R1/file.txt".
  const std::vector<std::string> want{"Account/A/R1/C/SavedVariables/y.lua",
                                      "Account/A/R1/file.txt",
                                      "Account/A/SavedVariables/x.lua",
                                      "Account/A/z.txt",
                                      "Account/B/R2/C2/k.lua",
                                      "Account/B/R3/C3/m.lua",
                                      "Config.wtf",
                                      "b.txt"};
  EXPECT_EQ(got, want);

  // These lie four, three, two and one levels below WTF, so the fault strikes at each depth in
  // turn.
  for (const char* unreadable : {"Account/A/R1/C", "Account/B/R3", "Account/B", "Account"}) {
    fs::Faults faults;
    faults.fail_read(wtf / unreadable);
    // The whole walk fails; a partial list would silently leave files out of the package.
    EXPECT_FALSE(list_export_files(wtf)) << unreadable;
  }
}

TEST(SelectionChecks, FirstFailingRuleAnswers) {
  Installation inst;
  // Scope checks look for the chosen folders on disk, so the accepted scope below needs these.
  stdfs::create_directories(inst.game() / "WTF/Account/ACC/Realm");
  // Settings are all that this selection takes, so switching them off leaves nothing to export.
  auto base = test::selection({}, true);
  struct Case {
    // Edits a copy of the base, so each case differs from an accepted selection by its own change
    // only.
    std::function<void(ExportSelection&)> change;
    std::string inner;  // empty: accepted
  };
  // The profile name is counted after trimming: 80 letters between two blanks pass, and three
  // blanks count as none. The description is counted untrimmed, so 601 blanks are refused.
  const std::vector<Case> cases{
      {[](auto& s) { s.includeSettings = false; },
       "Select at least one AddOn, SavedVariables file, or settings scope."},
      {[](auto& s) {
         // One AddOn name is enough to make the selection non-empty without settings.
         s.includeSettings = false;
         s.addonDirectories = {"ElvUI"};
       },
       ""},
      {[](auto& s) { s.profileName = "   "; },
       "Profile name must contain between 1 and 80 characters."},
      {[](auto& s) { s.profileName = " " + std::string(80, 'n') + " "; }, ""},
      {[](auto& s) { s.profileName = std::string(81, 'n'); },
       "Profile name must contain between 1 and 80 characters."},
      {[](auto& s) { s.description = std::string(600, ' '); }, ""},
      {[](auto& s) { s.description = std::string(601, ' '); },
       "Profile description cannot exceed 600 characters."},
      {[](auto& s) {
         // Both account and realm are missing here; the account rule comes first and answers.
         s.scope = ExportScope{{}, {}, "Hero"};
       },
       "An export realm or character requires an account selection."},
      {[](auto& s) {
         s.scope = ExportScope{"ACC", {}, "Hero"};
       },
       "An export character requires a realm selection."},
      {[](auto& s) {
         // The slash would turn one name into two path components. It is refused as text, before
         // any folder is looked for.
         s.scope = ExportScope{"A/B", {}, {}};
       },
       "Invalid export account selection: A/B"},
      {[](auto& s) {
         s.scope = ExportScope{"ACC", "Realm", {}};
       },
       ""},
      {[&](auto& s) {
         // The name is well formed, so this reaches the check on disk, whose message carries the
         // full path.
         s.scope = ExportScope{"NOPE", {}, {}};
       },
       "Selected export account folder does not exist: " +
           (inst.game() / "WTF/Account/NOPE").string()},
  };
  for (const auto& c : cases) {
    auto s = base;
    c.change(s);
    auto r = validate_export_selection(inst.game(), s);
    if (c.inner.empty()) {
      // The message is read only when the expectation fails, so an accepted result is never asked
      // for its error.
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.inner;
      EXPECT_EQ(r.error().message, "Creating export failed: " + c.inner);
    }
  }
}

TEST(PackageValidation, RefusesEntriesAndManifestsThatBreakTheRules) {
  testing::TempDir dir;
  ExportManifest good;
  // The valid manifest from which the refused ones are copied, each with a single member changed.
  good.packageName = "UI.ondri";
  good.metadata.includes = {"Interface/AddOns", "WTF"};
  good.metadata.validation.requiredRoots = {"Interface", "WTF"};
  const std::string manifest = write_export_manifest(good);
  auto make = [&](std::vector<std::pair<std::string, std::string>> entries) {
    const auto path = dir.path() / "p.ondri";
    // Each call writes the same path, so the writer must be allowed to replace the package before
    // it.
    auto w = zip::Writer::create(path, {.exclusive = false});
    for (auto& [name, data] : entries) {
      // A name ending in a slash becomes a folder entry and its data is ignored.
      if (name.ends_with('/'))
        (void)w->add_directory(name);
      else
        (void)w->add_bytes(name, data);
    }
    (void)w->finish();
    return validate_export_package(path);
  };
  // Folder entries alone satisfy the check for required content; no file is needed below them.
  const std::vector<std::pair<std::string, std::string>> base{
      {"Interface/", ""}, {"Interface/AddOns/", ""}, {"WTF/", ""}};
  // Puts the extra entries after the base and the manifest last; an empty manifest text leaves the
  // manifest out.
  auto with = [&](std::vector<std::pair<std::string, std::string>> extra, std::string m) {
    auto e = base;
    e.insert(e.end(), extra.begin(), extra.end());
    if (!m.empty()) e.emplace_back("ondri-export-metadata.json", m);
    return e;
  };
  EXPECT_TRUE(make(with({}, manifest)));
  // Backslashes and a leading "./" are accepted in entry names, and so is content in Interface
  // outside AddOns.
  EXPECT_TRUE(make(with(
      {{"WTF\\Config.wtf", "x"}, {"./WTF/x", "x"}, {"Interface/Fonts/x.ttf", "x"}}, manifest)));
  // Faults of a single entry read "Export archive is invalid", those of the package as a whole
  // "Export validation failed". The manifest's name is matched with its case, so the upper-case
  // copy counts as an unsupported top-level path, not as a second manifest. The case without
  // Interface/AddOns does not start from the base, which would supply it.
  const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>>
      refused{
          {with({{"ONDRI-EXPORT-METADATA.JSON", manifest}}, manifest),
           "Export archive is invalid: Archive contains unsupported top-level path: "
           "ONDRI-EXPORT-METADATA.JSON"},
          {with({{"/WTF/Config.wtf", "x"}}, manifest),
           "Export archive is invalid: Unsupported archive entry path: /WTF/Config.wtf"},
          {with({{"WTF/../x", "x"}}, manifest),
           "Export archive is invalid: Unsupported archive entry path: WTF/../x"},
          {with({{"screenshots/a/01.png", "x"}}, manifest),
           "Export archive is invalid: Archive contains an unsupported screenshot entry: "
           "screenshots/a/01.png"},
          {with({{"Settings/account/Foo.lua", "x"}}, manifest),
           "Export archive is invalid: Archive contains an unsupported settings entry: "
           "Settings/account/Foo.lua "
           "(Unsupported package entry: Settings/account/Foo.lua)"},
          {{{"WTF/", ""}, {"ondri-export-metadata.json", manifest}},
           "Export validation failed: Export archive is missing Interface/AddOns content."},
          {with({}, ""),
           "Export validation failed: Export archive does not contain required metadata manifest."},
      };
  for (const auto& [entries, message] : refused) {
    auto r = make(entries);
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error().message, message);
  }
  auto wrong = good;
  wrong.formatVersion = 2;
  EXPECT_EQ(make(with({}, write_export_manifest(wrong))).error().message,
            "Export validation failed: Unsupported export format version: 2");
  wrong = good;
  // Three files are claimed while the SavedVariables flag keeps its default of false.
  wrong.metadata.savedVariablesFiles = 3;
  EXPECT_EQ(make(with({}, write_export_manifest(wrong))).error().message,
            "Export validation failed: Manifest saved variables flag does not match saved variable "
            "file count.");
  wrong = good;
  // The package kind is compared without case.
  wrong.packageKind = "ONDRI-PROFILE";
  EXPECT_TRUE(make(with({}, write_export_manifest(wrong))));
}

TEST(ManifestText, StrictReading) {
  ExportManifest m;
  m.packageName = "UI.ondri";
  const std::string text = write_export_manifest(m);
  // White space after the object is allowed, but a byte order mark before it, a second value after
  // it or an empty text is not.
  EXPECT_TRUE(parse_export_manifest(text + "\n"));
  EXPECT_FALSE(parse_export_manifest("\xEF\xBB\xBF" + text));
  EXPECT_FALSE(parse_export_manifest(text + " {}"));
  EXPECT_FALSE(parse_export_manifest(""));
  // Only the manifest's own members must not repeat.
  std::string extra = text;
  // Replacing zero characters inserts the text before the member. If the member were not found,
  // `replace` would throw instead of leaving the text unchanged.
  extra.replace(extra.find("\"packageKind\""), 0, "\"note\": 1, \"note\": \"x\", ");
  EXPECT_TRUE(parse_export_manifest(extra));
  std::string twice = text;
  // The written manifest has a banner member even when it is empty, so this makes a second one.
  twice.replace(twice.find("\"packageKind\""), 0, "\"banner\": \"\", ");
  EXPECT_FALSE(parse_export_manifest(twice));
  auto empty = parse_export_manifest("{}");
  ASSERT_FALSE(empty);
  // The text is valid JSON; it fails for its missing members, and the error must name one.
  EXPECT_NE(empty.error().find("formatVersion"), std::string::npos);
  std::string big = text;
  // 4294967296 is one more than 32 unsigned bits can hold. It must be refused, not cut down to 0.
  // The 18 is the length of the text being replaced.
  big.replace(big.find("\"formatVersion\": 1"), 18, "\"formatVersion\": 4294967296");
  EXPECT_FALSE(parse_export_manifest(big));
}

}  // namespace
}  // namespace ondri::export_engine
