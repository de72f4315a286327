// The analysis end to end: packages exported from one fixture installation
// and analysed against another, through the engine and through the real
// command dispatcher (ondri-invoke); nothing is written.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "addon_settings/classification.hpp"
#include "export_engine/export_engine.hpp"
#include "fixtures/fixtures.hpp"
#include "import_engine/import_engine.hpp"
#include "import_engine/test_support.hpp"
#include "path_rules/storage.hpp"
#include "testing/locations.hpp"

namespace ondri::import_engine {
namespace {

namespace stdfs = std::filesystem;
using Code = ImportEngineErrorCode;

// The seed is what sets one fixture apart from another here: 3 for the source, 4 for the target
// and 5 for the classic installation. The SavedVariables size matters to the test that changes a
// byte in a file's last chunk.
fixtures::FixtureSpec spec(std::uint64_t seed) {
  fixtures::FixtureSpec s;
  s.seed = seed;
  s.accounts = 1;
  s.realms = 2;
  s.characters = 2;
  s.addons = 5;
  s.savedvariables_bytes = 150'000;  // several 64 KiB chunks per file
  return s;
}

// Exports two packages once for the whole suite, one of a full profile and one shared from a
// single character, since the tests only read them. Each test gets a fresh target installation of
// its own, which it may change. analyze() wraps the call under test and checks that nothing was
// written.
class Analysis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new testing::TempDir();
    // Set before the first export and cleared again in TearDownTestSuite, so that no later suite
    // works with a folder that is gone.
    path_rules::set_program_dir_override(root_->path() / "program");
    source_ = fixtures::build_installation(root_->path() / "source", spec(3));
    const Installation source = installation(source_.game_path.string());
    auto selection = export_engine::default_export_selection(source);
    ASSERT_TRUE(selection) << selection.error().message;
    // Settings files have to be in the package for the tests that look at categories.
    selection->includeSettings = true;
    // The first reference names an AddOn of the source. The second is installed nowhere and has an
    // empty name, so its record must be missing and fall back to the folder for its name.
    selection->sharedAddons = {
        {source_.addons[0].folder, source_.addons[0].title, "curseforge", "1",
         source_.addons[0].version, "https://example.com/a", ""},
        {"NotInstalledAnywhere", "", "wago", "", "1.0", "https://example.com/b", ""}};
    auto info = export_engine::export_wow_profile(source, *selection);
    ASSERT_TRUE(info) << info.error().message;
    package_ = info->exportPath;

    // The same selection is changed and exported again, so the shared package differs from the
    // first only by the character and the profile name asked for.
    selection->shareFromCharacter = CharacterTarget{
        source_.characters[0].account, source_.characters[0].realm, source_.characters[0].name};
    selection->profileName = "Shared Profile";
    auto shared = export_engine::export_wow_profile(source, *selection);
    ASSERT_TRUE(shared) << shared.error().message;
    shared_package_ = shared->exportPath;
  }
  static void TearDownTestSuite() {
    path_rules::set_program_dir_override(std::nullopt);
    delete root_;
  }

  void SetUp() override {
    target_ = fixtures::build_installation(dir_.path() / "target", spec(4));
    game_ = target_.game_path.string();
  }

  ImportResultOr<ImportAnalysis> analyze(const std::string& package,
                                         std::optional<ImportProfileMapping> mapping = {},
                                         std::optional<CharacterTarget> target = {},
                                         std::optional<ImportSelection> selection = {}) {
    // The target's folder and the program folder are both recorded before the call and compared
    // after it, whether the analysis succeeds or fails.
    const auto before = test::snapshot(dir_.path());
    const auto program_before = test::snapshot(root_->path() / "program");
    auto r = analyze_ondri_import(installation(game_), package, mapping, target, selection);
    EXPECT_EQ(test::snapshot(dir_.path()), before) << "the analysis wrote into the installation";
    EXPECT_EQ(test::snapshot(root_->path() / "program"), program_before);
    return r;
  }

  std::string source_account() const { return source_.accounts[0]; }
  std::string target_account() const { return target_.accounts[0]; }

  static inline testing::TempDir* root_ = nullptr;
  static inline fixtures::FixtureInstallation source_;
  static inline std::string package_;
  static inline std::string shared_package_;
  testing::TempDir dir_;
  fixtures::FixtureInstallation target_;
  std::string game_;
};

// With no mapping the source account keeps its name, and the target has no account of that name to
// collide with.
TEST_F(Analysis, AnotherInstallationWithoutAMapping) {
  auto r = analyze(package_);
  ASSERT_TRUE(r) << r.error().message;
  const auto& a = *r;
  EXPECT_EQ(a.packagePath, package_);
  EXPECT_TRUE(a.validation.valid);
  EXPECT_EQ(a.validation.packageKind, "ondri-profile");
  EXPECT_EQ(a.validation.gameVersionLabel, "_retail_");
  EXPECT_EQ(a.validation.directoryCount, 3u);
  EXPECT_EQ(a.validation.fileCount, a.validation.metadata.wtfFiles);

  // Every account, realm and character of the source, in their order.
  std::vector<ImportProfileScope> want{{source_account(), std::nullopt, std::nullopt}};
  // The set puts the realms in byte order and drops repeats, as several characters may share a
  // realm.
  std::set<std::string> realms;
  for (const auto& c : source_.characters) realms.insert(c.realm);
  // The expected order is the account, then each realm followed directly by its own characters
  // sorted by name.
  for (const auto& realm : realms) {
    want.push_back({source_account(), realm, std::nullopt});
    std::vector<std::string> names;
    for (const auto& c : source_.characters)
      if (c.realm == realm) names.push_back(c.name);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) want.push_back({source_account(), realm, n});
  }
  EXPECT_EQ(a.sourceProfiles, want);

  // Another account's files are all new; the installation-wide ones meet the target's.
  EXPECT_GT(a.newFiles, 0u);
  // Every packaged file must be counted exactly once, as new, identical or conflicting.
  EXPECT_EQ(a.newFiles + a.identicalFiles + a.conflicts.size(), a.validation.fileCount);
  // A conflict can only concern files outside the source account's folder, because that folder
  // does not exist in the target.
  for (const auto& c : a.conflicts)
    EXPECT_EQ(c.path.find("WTF/Account/" + source_account()), std::string::npos) << c.path;
  EXPECT_TRUE(std::is_sorted(a.conflicts.begin(), a.conflicts.end(),
                             [](const auto& x, const auto& y) { return x.path < y.path; }));
  EXPECT_FALSE(a.profileMapping);
  // Adapting a character identity needs a mapping, so there is nothing to report here.
  EXPECT_TRUE(a.addonCompatibility.empty());
  EXPECT_TRUE(a.addons.empty());  // packages name their AddOns, never carry them
  EXPECT_EQ(a.savedVariables.size(), a.validation.metadata.savedVariablesFiles);
  for (const auto& s : a.savedVariables) {
    // Only paths in the source account's folder are sure to be new, so other paths are not judged.
    if (s.path.starts_with("WTF/Account/" + source_account() + "/")) {
      EXPECT_EQ(s.status, ImportFileStatus::new_) << s.path;
    }
  }
  EXPECT_FALSE(a.requiresTargetCharacter);
  EXPECT_EQ(a.shareProfileKey, "");

  // Categories once each; SavedVariables never give one.
  const std::set<SettingsCategory> categories(a.availableCategories.begin(),
                                              a.availableCategories.end());
  // The set drops repeats, so equal sizes show that the list had none.
  EXPECT_EQ(categories.size(), a.availableCategories.size());
  EXPECT_EQ(categories, (std::set<SettingsCategory>{
                            SettingsCategory::layout, SettingsCategory::keybindings,
                            SettingsCategory::macros, SettingsCategory::chat,
                            SettingsCategory::gameSettings, SettingsCategory::enabledAddons}));

  // Both references must come back in the order they were exported.
  ASSERT_EQ(a.requiredAddons.size(), 2u);
  EXPECT_EQ(a.requiredAddons[0].folder, source_.addons[0].folder);
  EXPECT_EQ(a.requiredAddons[1].status, RequiredAddonStatus::missing);
  EXPECT_EQ(a.requiredAddons[1].name, "NotInstalledAnywhere");
}

// Two source files are copied into the target account, one as it is and one with a single byte
// changed near its end. The analysis must tell them apart, so a comparison by size or by the first
// chunk would not be enough.
TEST_F(Analysis, AccountMappingFindsTheLastChunkDifference) {
  const auto& addon = source_.addons[1].folder;
  const auto& other = source_.addons[2].folder;
  const std::string src_sv = "WTF/Account/" + source_account() + "/SavedVariables/";
  const std::string dst_sv = "WTF/Account/" + target_account() + "/SavedVariables/";
  std::string content = testing::read_all(source_.game_path / (src_sv + addon + ".lua"));
  // The file must reach beyond two chunks of 65536 bytes, or the test would not show that reading
  // goes on to the later ones.
  ASSERT_GT(content.size(), 2 * 65536u);
  testing::write_all(target_.game_path / (dst_sv + other + ".lua"),
                     testing::read_all(source_.game_path / (src_sv + other + ".lua")));
  // Flips one bit and keeps the length. In a file of 150000 bytes this is offset 149997, inside
  // the third chunk, which begins at 131072.
  content[content.size() - 3] ^= 0x20;
  testing::write_all(target_.game_path / (dst_sv + addon + ".lua"), content);

  // Only the accounts are named, so the whole account moves to the target's and the paths below it
  // stay the same.
  const ImportProfileMapping mapping{{source_account(), std::nullopt, std::nullopt},
                                     {target_account(), std::nullopt, std::nullopt}};
  auto r = analyze(package_, mapping);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->profileMapping, mapping);
  EXPECT_TRUE(r->addonCompatibility.empty());  // accounts only: no identity to adapt
  auto conflict = std::find_if(r->conflicts.begin(), r->conflicts.end(),
                               [&](const auto& c) { return c.path == dst_sv + addon + ".lua"; });
  ASSERT_NE(conflict, r->conflicts.end());
  EXPECT_EQ(conflict->kind, ImportConflictKind::fileContent);
  // Equal sizes on both sides show that the conflict was found in the content.
  EXPECT_EQ(conflict->existingSizeBytes, content.size());
  EXPECT_EQ(conflict->packageSizeBytes, content.size());
  // At least one, because files other than the copied one may happen to match too.
  EXPECT_GE(r->identicalFiles, 1u);
  std::map<std::string, ImportFileStatus> statuses;
  // The statuses are looked up under target paths, as the records carry the path after mapping.
  for (const auto& s : r->savedVariables) statuses[s.path] = s.status;
  EXPECT_EQ(statuses[dst_sv + addon + ".lua"], ImportFileStatus::conflict);
  EXPECT_EQ(statuses[dst_sv + other + ".lua"], ImportFileStatus::unchanged);
}

// Mapping one character onto another must carry over that character's files, leave out those of
// the others and report the identity change.
TEST_F(Analysis, CharacterMappingAdaptsAndLeavesOtherCharactersOut) {
  const auto& from = source_.characters[1];
  const auto& to = target_.characters[0];
  const ImportProfileMapping mapping{{from.account, from.realm, from.name},
                                     {to.account, to.realm, to.name}};
  auto r = analyze(package_, mapping);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_FALSE(r->addonCompatibility.empty());
  // Notices may have other statuses as well, so the first adapted one is searched for.
  const auto elv = std::find_if(r->addonCompatibility.begin(), r->addonCompatibility.end(),
                                [](const auto& n) { return n.status == IdentityStatus::adapted; });
  ASSERT_NE(elv, r->addonCompatibility.end());
  // The message has to name the profile key of the target character, the one the data is adapted
  // to.
  EXPECT_NE(elv->message.find(to.profile_key()), std::string::npos) << elv->message;
  for (const auto& c : source_.characters) {
    // The mapped character is skipped by name and realm together, since a name alone could occur
    // on two realms.
    if (c.name == from.name && c.realm == from.realm) continue;
    for (const auto& s : r->savedVariables)
      EXPECT_EQ(s.path.find("/" + c.name + "/"), std::string::npos) << s.path;
  }
  std::set<std::string> seen;
  for (const auto& s : r->savedVariables) seen.insert(s.path);
  // The loop above would also pass on an empty list. This shows that files did arrive in the
  // target character's folder.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const auto& p) {
    return p.starts_with("WTF/Account/" + to.account + "/" + to.realm + "/" + to.name + "/");
  }));
}

// A shared package has no destination of its own. Without a target the analysis still succeeds but
// lists no files, and with one the files appear under the target's account.
TEST_F(Analysis, SharedPackageWithAndWithoutATarget) {
  auto without = analyze(shared_package_);
  ASSERT_TRUE(without) << without.error().message;
  EXPECT_TRUE(without->requiresTargetCharacter);
  EXPECT_TRUE(without->savedVariables.empty());
  EXPECT_TRUE(without->availableCategories.empty());
  EXPECT_TRUE(without->conflicts.empty());
  // The share key names the character the package was made from, and it is known even without a
  // target.
  EXPECT_EQ(without->shareProfileKey, source_.characters[0].profile_key());

  const auto& to = target_.characters[1];
  auto with =
      analyze(shared_package_, std::nullopt, CharacterTarget{to.account, to.realm, to.name});
  ASSERT_TRUE(with) << with.error().message;
  // The flag describes the package, so it stays true after a target has been given.
  EXPECT_TRUE(with->requiresTargetCharacter);
  ASSERT_FALSE(with->savedVariables.empty());
  // Paths are checked only down to the account, since SavedVariables may belong to the account as
  // well as to a character.
  for (const auto& s : with->savedVariables) {
    EXPECT_TRUE(s.path.starts_with("WTF/Account/" + to.account + "/")) << s.path;
  }
  EXPECT_FALSE(with->availableCategories.empty());
  // The analysis forms no mapping from the share key.
  EXPECT_TRUE(with->addonCompatibility.empty());
  EXPECT_FALSE(with->profileMapping);
}

// The review's figures come from an analysis with the wizard's selection: they
// must be what the import then writes, file for file, and leave the categories
// switched off out.
TEST_F(Analysis, WithASelectionCountsWhatTheImportWrites) {
  // All three kinds of content are on and three categories are switched off, so any file left out
  // is left out by its category.
  ImportSelection selection;
  selection.addons = selection.savedVariables = selection.settings = true;
  selection.excludedCategories = {SettingsCategory::macros, SettingsCategory::keybindings,
                                  SettingsCategory::gameSettings};
  // Onto a character of this installation, so that its own settings files meet the package's.
  const auto& from = source_.characters[1];
  const auto& to = target_.characters[0];
  selection.profileMapping =
      ImportProfileMapping{{from.account, from.realm, from.name}, {to.account, to.realm, to.name}};
  // The same mapping without a selection is the yardstick for what the selection removes.
  auto whole = analyze(package_, selection.profileMapping);
  ASSERT_TRUE(whole) << whole.error().message;
  auto chosen = analyze(package_, selection.profileMapping, std::nullopt, selection);
  ASSERT_TRUE(chosen) << chosen.error().message;

  // The categories the contents step offers are the whole package's.
  EXPECT_EQ(chosen->availableCategories, whole->availableCategories);
  // Works out independently of the analysis whether a path belongs to a category switched off.
  // SavedVariables paths never count, even if their file name would match one.
  auto excluded = [&](const std::string& path) {
    const auto name = path.substr(path.rfind('/') + 1);
    const auto category = addon_settings::classify_wtf_file(name);
    return path.find("/SavedVariables/") == std::string::npos && category &&
           std::find(selection.excludedCategories.begin(), selection.excludedCategories.end(),
                     *category) != selection.excludedCategories.end();
  };
  // Without such a conflict in the full analysis, the next loop could pass without testing
  // anything.
  ASSERT_TRUE(std::any_of(whole->conflicts.begin(), whole->conflicts.end(), [&](const auto& c) {
    return excluded(c.path);
  })) << "the fixture should meet a bindings, macros or game settings file";
  for (const auto& c : chosen->conflicts) EXPECT_FALSE(excluded(c.path)) << c.path;
  // Strictly fewer, because at least one conflicting file is known to be excluded.
  EXPECT_LT(chosen->newFiles + chosen->identicalFiles + chosen->conflicts.size(),
            whole->newFiles + whole->identicalFiles + whole->conflicts.size());

  // Every file of the installation's WTF folder with its bytes, by its path from the game folder.
  auto contents = [&] {
    // The keys are relative paths with forward slashes, the same form as the paths in the
    // analysis, so excluded() can be used on them.
    std::map<std::string, std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(target_.game_path / "WTF"))
      if (e.is_regular_file())
        out[stdfs::relative(e.path(), target_.game_path).generic_string()] =
            testing::read_all(e.path());
    return out;
  };
  // Has to be read before the import, which changes these same files.
  const auto before = contents();
  // With overwrite, conflicting files are written instead of skipped. That is why the imported
  // count below is the new files plus the conflicts, and the skipped count is zero.
  auto done = import_ondri_profile(installation(game_), package_,
                                   ImportConflictResolution::overwrite, selection);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->importedFiles, chosen->newFiles + chosen->conflicts.size());
  EXPECT_EQ(done->unchangedFiles, chosen->identicalFiles);
  EXPECT_EQ(done->skippedFiles, 0u);
  // And on disk: exactly the files the analysis named changed or appeared.
  std::size_t changed = 0;
  // Walks the state after the import, so it counts files that appeared and files whose bytes
  // differ from before.
  for (const auto& [path, content] : contents()) {
    const auto was = before.find(path);
    if (was == before.end() || was->second != content) {
      ++changed;
      EXPECT_FALSE(excluded(path)) << path;
    }
  }
  // The count found on disk must agree with the one the import reports, which was matched with the
  // analysis above.
  EXPECT_EQ(changed, done->importedFiles);
}

// Breaks one step at a time, in the order the analysis takes them, and checks the code and mostly
// the exact message. Each case has to get past the earlier steps to reach its own.
TEST_F(Analysis, StepsFailInOrder) {
  // Calls the analysis without the snapshots of analyze(). If it succeeds unexpectedly, the pair
  // holds the text "succeeded", which matches none of the expected messages.
  auto code_of = [&](const std::string& game, const std::string& package,
                     std::optional<ImportProfileMapping> m = {}) {
    auto r = analyze_ondri_import(installation(game), package, m, std::nullopt);
    EXPECT_FALSE(r);
    return r ? std::pair{Code::importFailed, std::string("succeeded")}
             : std::pair{r.error().code, r.error().message};
  };
  // A game path that names no folder is the command's to refuse (InstallationPath::check).
  // A link to the game folder passes (its own name is the installation's label).
  stdfs::create_directories(dir_.path() / "links");
  // The link must itself be called _retail_, because the label is taken from the path as written
  // and not from the folder it leads to.
  stdfs::create_directory_symlink(target_.game_path, dir_.path() / "links" / "_retail_");
  auto linked = analyze_ondri_import(installation((dir_.path() / "links" / "_retail_").string()),
                                     package_, {}, {});
  EXPECT_TRUE(linked) << linked.error().message;
  // Removing AddOns but keeping Interface shows that the inner folder is checked too, and that the
  // message gives its full path.
  stdfs::remove_all(target_.game_path / "Interface" / "AddOns");
  EXPECT_EQ(
      code_of(game_, package_),
      std::pair(Code::backupFailed, "Automatic backup requires the existing directory: " +
                                        (target_.game_path / "Interface" / "AddOns").string()));
  // The folder is put back so that the next call passes the folder check and fails on the package
  // instead.
  stdfs::create_directories(target_.game_path / "Interface" / "AddOns");
  EXPECT_EQ(code_of(game_, game_ + "/none.ondri").first, Code::packageMissing);

  // A complete installation of another product passes the folder and package checks, so only the
  // flavor can be refused.
  auto classic = fixtures::build_installation(dir_.path() / "classic", [] {
    auto s = spec(5);
    s.product = "_classic_";
    return s;
  }());
  EXPECT_EQ(
      code_of(classic.game_path.string(), package_),
      std::pair(
          Code::unsupportedPackage,
          std::string("Profile targets _retail_, but the selected installation is _classic_.")));
  // The target account exists and the source does not, so the error can only come from looking up
  // the source profile.
  EXPECT_EQ(
      code_of(game_, package_, ImportProfileMapping{{"Nobody"}, {target_account()}}),
      std::pair(Code::importFailed,
                std::string(
                    "Import failed: The selected source profile does not exist in the package.")));
}

// Equality covers the order of every list in the result, so the answer may not depend on chance,
// such as the order in which a folder is read.
TEST_F(Analysis, TwoCallsGiveEqualAnswers) {
  auto a = analyze(package_);
  auto b = analyze(package_);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

// The command through the real dispatcher, as the web page sends it.
TEST_F(Analysis, ThroughTheCommandDispatcher) {
  const stdfs::path invoke = ondri::testing::build_dir() / "ondri-invoke";
  // The program is a separate build target, so the test is skipped where it was not built.
  if (!stdfs::exists(invoke)) GTEST_SKIP() << "ondri-invoke is not built";
  // Runs the program in a shell and returns what it prints. Each value stands between single
  // quotes, so none may contain one. The program folder is the one the suite exported into, and
  // the data folder also lies in the suite's own directory.
  auto run = [&](const std::string& args) {
    const std::string cmd =
        fmt::format("ONDRI_PROGRAM_DIR='{}' XDG_DATA_HOME='{}' '{}' analyze_ondri_import '{}'",
                    (root_->path() / "program").string(), (root_->path() / "xdg").string(),
                    invoke.string(), args);
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  };
  // The call happens in another process and not through analyze(), so the check that nothing was
  // written is repeated here.
  const auto before = test::snapshot(dir_.path());
  // The paths are quoted as JSON text, since they are placed in the argument without quotation
  // marks around the placeholders.
  const std::string answer =
      run(fmt::format(R"({{"gamePath":{},"packagePath":{},"profileMapping":null}})",
                      json::quote(game_), json::quote(package_)));
  EXPECT_EQ(test::snapshot(dir_.path()), before);
  auto v = json::parse(answer);
  ASSERT_TRUE(v) << answer;
  ASSERT_TRUE(v->is_object()) << answer;
  std::vector<std::string> keys;
  for (const auto& [k, _] : v->as_object()) keys.push_back(k);
  // Comparing vectors checks the names and their order, so adding, renaming or moving a field of
  // the answer breaks this test.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "packagePath", "validation", "conflicts", "identicalFiles", "newFiles",
                      "addons", "savedVariables", "sourceProfiles", "profileMapping",
                      "addonCompatibility", "requiredAddons", "requiresTargetCharacter",
                      "availableCategories", "shareProfileKey"}));
  // An absent mapping is written as null and its key is kept.
  EXPECT_TRUE(v->find("profileMapping")->is_null());
  // The creation time travels as a string, while the counts are plain unsigned numbers.
  EXPECT_TRUE(v->find("validation")->find("createdAtUnix")->is_string());
  EXPECT_TRUE(v->find("identicalFiles")->is_unsigned());

  // This request leaves profileMapping out altogether, and must still get as far as looking for
  // the package.
  const std::string refused = run(fmt::format(R"({{"gamePath":{},"packagePath":{}}})",
                                              json::quote(game_), json::quote(game_ + "/x.ondri")));
  // The whole output is compared: a failure prints one JSON object with the code and the message,
  // then a line break, and nothing else.
  EXPECT_EQ(refused,
            fmt::format(R"({{"code":"packageMissing","message":{}}})",
                        json::quote("Import package does not exist: " + game_ + "/x.ondri")) +
                "\n");
}

}  // namespace
}  // namespace ondri::import_engine
