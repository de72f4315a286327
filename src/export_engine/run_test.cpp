// The export run's failures leave nothing behind, an earlier package is
// replaced only by a complete one, and the byte count matches what was
// written.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "export_engine/internal.hpp"
#include "export_engine/package.hpp"
#include "export_engine/test_support.hpp"
#include "support/cleanup/cleanup.hpp"
#include "support/fs/fs.hpp"
#include "support/zip/zip.hpp"

namespace ondri::export_engine {
namespace {

using test::Installation;
namespace stdfs = std::filesystem;

// Gives bare file names, not paths, sorted because directory iteration has no fixed order. Folders
// are not reported, so an empty folder left behind passes a check for an empty list, as does an
// exports folder that was never made.
std::vector<std::string> files_in(const stdfs::path& dir) {
  std::vector<std::string> out;
  if (!stdfs::exists(dir)) return out;
  for (auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The stop flag is already set when the run begins. The last check is stricter than the files_in
// checks of the other tests: not even the exports folder may have been made.
TEST(ExportRun, CancelledBeforeStartCreatesNothing) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x");
  auto flag = std::make_shared<std::atomic<bool>>(true);
  auto r = export_wow_profile(inst.checked(),
                              test::selection({"WTF/Account/A/SavedVariables/x.lua"}), {}, flag);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ExportEngineErrorCode::exportCancelled);
  EXPECT_EQ(r.error().message, "Export was stopped by user.");
  EXPECT_FALSE(stdfs::exists(inst.exports()));
}

TEST(ExportRun, CancelWhileWritingRemovesThePartialFile) {
  Installation inst;
  for (int i = 0; i < 5; ++i)
    inst.write("WTF/Account/A/SavedVariables/f" + std::to_string(i) + ".lua", "data");
  // The selection starts empty and takes its five paths below. With settings off, those five files
  // are all that was asked for.
  auto s = test::selection({});
  s.includeSettings = false;
  for (int i = 0; i < 5; ++i)
    s.savedVariablePaths.push_back("WTF/Account/A/SavedVariables/f" + std::to_string(i) + ".lua");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::vector<int> seen;
  auto r = export_wow_profile(
      inst.checked(), s,
      [&](std::uint8_t p) {
        seen.push_back(p);
        // The report of 0 comes before any progress, so raising the flag there would test an early
        // stop again. Waiting for a value above 0 puts the stop in the middle of the run.
        if (p > 0) flag->store(true);
      },
      flag);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ExportEngineErrorCode::exportCancelled);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(files_in(inst.exports()), std::vector<std::string>{});
}

TEST(ExportRun, ProgressGoesFromZeroToHundred) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/a.lua", "a");
  inst.write("WTF/Account/A/SavedVariables/b.lua", "b");
  std::vector<int> seen;
  auto r = export_wow_profile(
      inst.checked(),
      test::selection({"WTF/Account/A/SavedVariables/a.lua", "WTF/Account/A/SavedVariables/b.lua"}),
      [&](std::uint8_t p) { seen.push_back(p); });
  ASSERT_TRUE(r) << r.error().message;
  // The steps are thirds with the fraction dropped, 100/3 = 33 and 200/3 = 66, not 67. The exact
  // list also rules out repeated reports and a last value short of 100.
  EXPECT_EQ(seen, (std::vector<int>{0, 33, 66, 100}));
}

TEST(ExportRun, MissingPictureFailsAndLeavesNoFile) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x");
  const auto shot = inst.dir().write("pics/a.png", "png");
  auto s = test::selection({"WTF/Account/A/SavedVariables/x.lua"});
  s.screenshotPaths = {shot.string()};
  // The picture passes its check, then disappears before it is written.
  fs::Faults faults;
  // The picture stays on disk and only reading it is made to fail, so a check that merely looks
  // for the file still passes. The fault object has to outlive the export call below.
  faults.fail_read(shot);
  auto r = export_wow_profile(inst.checked(), s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ExportEngineErrorCode::exportFailed);
  // Only the start of the message is compared; the cause after it comes from the injected fault.
  EXPECT_TRUE(r.error().message.starts_with("Creating export failed: ")) << r.error().message;
  EXPECT_EQ(files_in(inst.exports()), std::vector<std::string>{});
}

// Both runs use the same selection and so the same package path. The second gets as far as the
// rename that would put its package over the first one, and that rename fails.
TEST(ExportRun, FailedPublishKeepsTheEarlierPackageAndRemovesThePartial) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/x.lua", "first");
  auto s = test::selection({"WTF/Account/A/SavedVariables/x.lua"});
  auto first = export_wow_profile(inst.checked(), s);
  ASSERT_TRUE(first) << first.error().message;
  // The bytes are kept in memory because later runs write to this same path; afterwards the file
  // could no longer show what it held.
  const std::string before = testing::read_all(first->exportPath);

  inst.write("WTF/Account/A/SavedVariables/x.lua", "second version");
  {
    fs::Faults faults;
    // The fault is placed on the rename's destination, the finished package. It lives only as long
    // as this block, so the last export of the test runs without it.
    faults.fail_rename(first->exportPath);
    auto r = export_wow_profile(inst.checked(), s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ExportEngineErrorCode::exportFailed);
  }
  EXPECT_EQ(testing::read_all(first->exportPath), before);
  // A single name proves two things: the earlier package is still there, and no partial file lies
  // beside it.
  EXPECT_EQ(files_in(inst.exports()), std::vector<std::string>{"Raid_UI.ondri"});

  auto again = export_wow_profile(inst.checked(), s);
  ASSERT_TRUE(again) << again.error().message;
  // Different bytes show that the retry really replaced the package with one holding the new text,
  // and did not just report success over the old one.
  EXPECT_NE(testing::read_all(again->exportPath), before);
}

TEST(ExportRun, LeftoverPartialIsReplaced) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x");
  // No run has happened yet in this installation, so the folder for the planted file has to be
  // made by hand.
  stdfs::create_directories(inst.exports());
  testing::write_all(inst.exports() / "Raid_UI.ondri.partial", "junk from a crash");
  auto r =
      export_wow_profile(inst.checked(), test::selection({"WTF/Account/A/SavedVariables/x.lua"}));
  ASSERT_TRUE(r) << r.error().message;
  // Had the junk file survived, the list would hold two names.
  EXPECT_EQ(files_in(inst.exports()), std::vector<std::string>{"Raid_UI.ondri"});
}

// U+20000 takes four bytes in UTF-8, so 80 of them are 320 bytes. That is within the limit of 80
// characters validate_export_selection sets for a profile name, but above the 255 bytes common
// Linux file systems allow for a file name. The run must shorten the file name, not refuse the
// profile.
TEST(ExportRun, AProfileNameOfWideCharactersGivesAFileNameTheSystemTakes) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x");
  auto s = test::selection({"WTF/Account/A/SavedVariables/x.lua"});
  // The name set by the helper has to go first: with anything left in front, 80 more characters
  // would exceed the limit and the export would be refused.
  s.profileName.clear();
  for (int i = 0; i < 80; ++i) s.profileName += "\U00020000";
  auto r = export_wow_profile(inst.checked(), s);
  ASSERT_TRUE(r) << r.error().message;
  // size() counts bytes, which is what the file system limits, not characters.
  EXPECT_LE(r->fileName.size(), 255u);
  EXPECT_TRUE(stdfs::exists(r->exportPath));
}

// On Linux two folders whose paths differ only in letter case are two
// installations, each with its own exports folder: two runs at the same time
// each write their own package, and neither sees the other's.
TEST(ExportRun, InstallationsDifferingOnlyInCaseExportAtTheSameTime) {
  Installation inst;
  const stdfs::path other = inst.dir().path() / "WORLD OF WARCRAFT" / "_retail_";
  // Guards the test's premise: if the helper named its own folder in capitals too, both paths
  // would be one installation and the test would show nothing.
  ASSERT_NE(inst.game().parent_path().filename(), other.parent_path().filename());
  // The inner parentheses hold a comma expression: the folders are created first, then the file's
  // path is the value passed on. Without them write_all would get three arguments.
  for (const auto& game : {inst.game(), other})
    testing::write_all((stdfs::create_directories(game / "WTF/Account/A/SavedVariables"),
                        game / "WTF/Account/A/SavedVariables/x.lua"),
                       std::string(200000, 'x'));
  stdfs::create_directories(other / "Interface/AddOns");
  auto s = test::selection({"WTF/Account/A/SavedVariables/x.lua"});
  // The second run starts and ends while the first writes its package.
  std::optional<ExportResult<ExportFileInfo>> inner;
  // The second export runs inside the first one's progress callback, so the first cannot have
  // finished. Testing inner keeps it to one nested run, as later reports find it filled. The
  // nested run gets no callback of its own, so it cannot start a third.
  auto outer = export_wow_profile(inst.checked(), s, [&](std::uint8_t p) {
    if (p > 0 && !inner) inner = export_wow_profile(installation(other.string()), s);
  });
  // The order matters: inner is empty if the callback never saw a value above 0, and must not be
  // dereferenced before this check.
  ASSERT_TRUE(inner.has_value());
  ASSERT_TRUE(*inner) << inner->error().message;
  ASSERT_TRUE(outer) << outer.error().message;
  EXPECT_NE(stdfs::path(outer->exportPath).parent_path(),
            stdfs::path((*inner)->exportPath).parent_path());
  EXPECT_EQ(files_in(inst.exports()), std::vector<std::string>{"Raid_UI.ondri"});
  EXPECT_EQ(files_in(stdfs::path((*inner)->exportPath).parent_path()),
            std::vector<std::string>{"Raid_UI.ondri"});
}

// The size of a symbolic link itself is the length of the path it holds, not that of the file it
// leads to. The count in the metadata has to be the 5000 bytes of the target, and agree with the
// size of the package entry.
TEST(ExportRun, LinkedSavedVariablesCountTheBytesWritten) {
  Installation inst;
  const auto target =
      inst.write("WTF/Account/A/SavedVariables/Real.lua.txt", std::string(5000, 'x'));
  // The target ends in .txt and is not selected itself; its bytes reach the package only through
  // the link.
  stdfs::create_symlink(target, inst.game() / "WTF/Account/A/SavedVariables/Linked.lua");
  auto r = export_wow_profile(inst.checked(),
                              test::selection({"WTF/Account/A/SavedVariables/Linked.lua"}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->metadata.savedVariablesBytes, 5000u);
  auto entries = test::raw_entries(r->exportPath);
  auto it = std::find_if(entries.begin(), entries.end(),
                         [](auto& e) { return e.name.ends_with("Linked.lua"); });
  // Comes before the iterator is used below; without a matching entry it would be the end
  // iterator.
  ASSERT_NE(it, entries.end());
  EXPECT_EQ(it->size, r->metadata.savedVariablesBytes);
}

// Traced through path_in_export_scope: Config.wtf is not below Account and is taken. The account's
// bindings-cache.wtf has three parts below WTF, too few to name a realm, and is taken.
// Draenor/layout-local.txt matches the realm. Other/Hero fails on the realm and OTHER on the
// account. The .bak file is in scope, but settings_file_taken drops it as a backup.
TEST(ExportRun, ScopeNarrowsSettingsAndNamesTheOutputFolder) {
  Installation inst;
  inst.write("WTF/Config.wtf", "c");
  inst.write("WTF/Account/12345678#1/bindings-cache.wtf", "k");
  inst.write("WTF/Account/12345678#1/Draenor/layout-local.txt", "l");
  inst.write("WTF/Account/12345678#1/Other/Hero/macros-cache.txt", "m");
  inst.write("WTF/Account/OTHER/bindings-cache.wtf", "k");
  inst.write("WTF/Account/12345678#1/Draenor/Hero/macros-cache.txt.bak", "old");
  auto s = test::selection({}, true);
  s.scope = ExportScope{"12345678#1", "Draenor", std::nullopt};
  auto r = export_wow_profile(inst.checked(), s);
  ASSERT_TRUE(r) << r.error().message;
  // The scope's account and realm each become one folder level below exports, with the # kept as
  // it is. No character was chosen, so there is no third level.
  EXPECT_EQ(stdfs::path(r->exportPath).parent_path(), inst.exports() / "12345678#1" / "Draenor");
  auto names = test::entry_names(r->exportPath);
  // The expected list is in byte order, where capitals precede small letters: Draenor comes before
  // bindings-cache.wtf. Both Interface folders have entries although no AddOn is selected.
  EXPECT_EQ(names, (std::vector<std::string>{"Interface/", "Interface/AddOns/", "WTF/",
                                             "WTF/Account/12345678#1/Draenor/layout-local.txt",
                                             "WTF/Account/12345678#1/bindings-cache.wtf",
                                             "WTF/Config.wtf", "ondri-export-metadata.json"}));
  EXPECT_EQ(r->metadata.savedVariablesFiles, 0u);
  EXPECT_FALSE(r->metadata.validation.containsSavedVariables);
}

TEST(ExportRun, InstallationChecksComeFirst) {
  Installation inst;
  auto s = test::selection({}, true);
  // The real folder has to go before a link can take its name. The link leads to an existing
  // directory, so a check that follows links would find nothing missing.
  stdfs::remove_all(inst.game() / "WTF");
  stdfs::create_directories(inst.dir().path() / "elsewhere");
  stdfs::create_directory_symlink(inst.dir().path() / "elsewhere", inst.game() / "WTF");
  auto linked = export_wow_profile(inst.checked(), s);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().code, ExportEngineErrorCode::missingSourceDirectory);
  // The message names the path inside the game folder, not the link's target.
  EXPECT_EQ(linked.error().message, "Missing required directory for export in installation: " +
                                        (inst.game() / "WTF").string());
}

// Every check a run makes decides its answer even where the files are
// already being read and deflated meanwhile: a check's fault comes before a
// read fault, a read fault alone is answered as such, and no package or
// partial file of the run is left behind.
TEST(ExportRun, ChecksDecideTheAnswerOverReadFaults) {
  struct Case {
    const char* name;
    // Each flag sets up one obstacle in the loop below. The rows try the seven one by one, then
    // read_fault together with each of the other six, where the expected answer must be that of
    // the check alone.
    bool read_fault;
    bool missing_screenshot;
    bool bad_banner;
    bool legacy_partial_stuck;
    bool folder_uncreatable;
    bool package_uncreatable;
    bool missing_saved_variables;
    ExportEngineErrorCode code;
    std::string message;  // "<dir>": the test's temporary folder; "<out>": the output folder
  };
  using Code = ExportEngineErrorCode;
  // The rows with differing texts show which fault wins: a read fault alone gives "Input/output
  // error", but together with a bad banner the answer is the picture format message.
  const std::vector<Case> cases = {
      {"read fault", true, false, false, false, false, false, false, Code::exportFailed,
       "Creating export failed: Input/output error"},
      {"missing screenshot", false, true, false, false, false, false, false, Code::exportFailed,
       "Creating export failed: No such file or directory"},
      {"bad banner", false, false, true, false, false, false, false, Code::exportFailed,
       "Creating export failed: Not a supported picture format: <dir>/banner.txt"},
      {"legacy partial stuck", false, false, false, true, false, false, false, Code::exportFailed,
       "Creating export failed: Input/output error"},
      {"export folder uncreatable", false, false, false, false, true, false, false,
       Code::exportDirectoryUnavailable,
       "Could not prepare export directory at <out>: Input/output error"},
      {"package uncreatable", false, false, false, false, false, true, false, Code::exportFailed,
       "Creating export failed: Input/output error"},
      {"missing saved variables", false, false, false, false, false, false, true,
       Code::exportFailed, "Creating export failed: No such file or directory"},
      {"read fault and missing screenshot", true, true, false, false, false, false, false,
       Code::exportFailed, "Creating export failed: No such file or directory"},
      {"read fault and bad banner", true, false, true, false, false, false, false,
       Code::exportFailed,
       "Creating export failed: Not a supported picture format: <dir>/banner.txt"},
      {"read fault and legacy partial stuck", true, false, false, true, false, false, false,
       Code::exportFailed, "Creating export failed: Input/output error"},
      {"read fault and export folder uncreatable", true, false, false, false, true, false, false,
       Code::exportDirectoryUnavailable,
       "Could not prepare export directory at <out>: Input/output error"},
      {"read fault and package uncreatable", true, false, false, false, false, true, false,
       Code::exportFailed, "Creating export failed: Input/output error"},
      {"read fault and missing saved variables", true, false, false, false, false, false, true,
       Code::exportFailed, "Creating export failed: No such file or directory"},
  };

  // Each row gets its own installation, so no file or folder of one can reach the next. A failed
  // ASSERT ends the whole test, not just its row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    std::vector<std::string> sv;
    // Forty files of 20000 to 20039 bytes, some 800 KB together, give the reading something to do
    // while the checks run. The letter depends on the index, starting again at 'a' for file 26.
    for (int i = 0; i < 40; ++i) {
      const std::string rel = "WTF/Account/A/SavedVariables/f" + std::to_string(i) + ".lua";
      inst.write(rel, std::string(20000 + i, char('a' + i % 26)));
      sv.push_back(rel);
    }
    inst.write("WTF/Account/A/bindings-cache.wtf", "bind");
    // The missing file is appended last, so forty good paths precede it and their reading may have
    // begun when the check finds the gap.
    if (c.missing_saved_variables) sv.push_back("WTF/Account/A/SavedVariables/gone.lua");
    auto s = test::selection(sv, true);
    if (c.missing_screenshot) s.screenshotPaths = {(inst.dir().path() / "gone.png").string()};
    if (c.bad_banner) {
      testing::write_all(inst.dir().path() / "banner.txt", "not a picture");
      s.bannerPath = (inst.dir().path() / "banner.txt").string();
    }
    // The output folder as an earlier run made it, its package gone.
    auto earlier = export_wow_profile(inst.checked(), test::selection({sv[0]}));
    ASSERT_TRUE(earlier) << earlier.error().message;
    const stdfs::path out_dir = stdfs::path(earlier->exportPath).parent_path();
    stdfs::remove(earlier->exportPath);
    // The file names expected after the failed run: none, except where the test itself makes a
    // file impossible to remove.
    std::vector<std::string> left = {};
    fs::Faults faults;
    if (c.legacy_partial_stuck) {
      testing::write_all(out_dir / "Raid_UI.ondri.partial", "old");
      faults.fail_remove(out_dir / "Raid_UI.ondri.partial");
      left = {"Raid_UI.ondri.partial"};
    }
    if (c.folder_uncreatable) faults.fail_create(inst.exports(), true);
    if (c.package_uncreatable) {
      // The last thing a run creates is its partial package.
      std::uint64_t creates = 0;
      {
        // A counting run: UINT64_MAX is a turn no run reaches, so nothing fails and matches()
        // tells how many creations happened in the output folder. If it counts 3, the third is
        // made to fail in the real run. This holds only while the number does not depend on the
        // selection, as the counting run takes a single file.
        fs::Faults counting;
        counting.fail_nth(fs::Faults::Op::create, out_dir, true, UINT64_MAX);
        auto counted = export_wow_profile(inst.checked(), test::selection({sv[0]}));
        ASSERT_TRUE(counted) << counted.error().message;
        creates = counting.matches(fs::Faults::Op::create);
        // The counting run's package has to go, or it would appear among the files left at the
        // end.
        stdfs::remove(counted->exportPath);
      }
      faults.fail_nth(fs::Faults::Op::create, out_dir, true, creates);
    }
    // The set-up runs above select only f0.lua, so a fault on f3.lua is met by the run under test
    // alone.
    if (c.read_fault) faults.fail_read(inst.game() / "WTF/Account/A/SavedVariables/f3.lua");
    auto got = export_wow_profile(inst.checked(), s);
    ASSERT_FALSE(got);
    std::string message = got.error().message;
    // The output folder is replaced first. Where it lies inside the temporary folder, the other
    // order would turn its beginning into "<dir>" and "<out>" would never be found. Each search
    // starts over from the front, and ends because the placeholders do not contain the path.
    for (const std::string& dir : {out_dir.string(), inst.dir().path().string()})
      for (auto at = message.find(dir); at != std::string::npos; at = message.find(dir))
        message.replace(at, dir.size(), dir == out_dir.string() ? "<out>" : "<dir>");
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(files_in(inst.exports()), left);
  }
}

// The longest SavedVariables of a selection of many are read and deflated
// while the selection is still being checked: the package holds each file
// as it is, and a check that fails still decides the answer and leaves
// nothing behind.
TEST(ExportRun, LongSavedVariablesReadDuringTheChecks) {
  struct Case {
    const char* name;
    bool bad_banner;
    bool missing_saved_variables;
    std::string message;  // empty: the export succeeds
  };
  const std::vector<Case> cases = {
      {"all there", false, false, ""},
      {"bad banner", true, false,
       "Creating export failed: Not a supported picture format: <dir>/banner.txt"},
      {"missing saved variables", false, true, "Creating export failed: No such file or directory"},
  };
  // Whatever the machine: below nine cores an export does not read early.
  set_reads_while_checking(true);
  // Runs on every way out of the test, a failed ASSERT included, so the forced setting does not
  // carry over to other tests in the same process.
  Cleanup by_machine([] { set_reads_while_checking(std::nullopt); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    std::vector<std::string> sv;
    std::map<std::string, std::string> contents;
    // With 600 paths the selection is well above the 64 that read_selected_files passes to
    // in_runs, so its splitting into runs comes into play too.
    for (int i = 0; i < 600; ++i) {
      const std::string rel = "WTF/Account/A/SavedVariables/f" + std::to_string(i) + ".lua";
      std::string text;
      // Seven files are long: i = 3, 100, 197, 294, 391, 488 and 585, from 400003 to 400585 bytes.
      // The others have 300 to 899 bytes, so the long ones stand out clearly, and no two files
      // have the same length.
      const std::size_t size = i % 97 == 3 ? 400000 + std::size_t(i) : 300 + std::size_t(i);
      // A simple number sequence seeded by the file's index makes the text varied yet the same on
      // each run; the unsigned arithmetic wraps by definition. File 0 starts with x = 1 and the
      // line "v1 = 1,".
      for (std::uint32_t x = std::uint32_t(i) + 1; text.size() < size; x = x * 1103515245u + 12345u)
        text += "v" + std::to_string(x % 1013) + " = " + std::to_string(x) + ",\n";
      // The loop stops only after passing the size, so the last line is cut to make the length
      // exact.
      text.resize(size);
      inst.write(rel, text);
      // The relative path is also the entry's name in the package, which lets the check below look
      // up the expected text by entry.
      contents[rel] = text;
      sv.push_back(rel);
    }
    if (c.missing_saved_variables) sv.push_back("WTF/Account/A/SavedVariables/gone.lua");
    auto s = test::selection(sv, false);
    if (c.bad_banner) {
      testing::write_all(inst.dir().path() / "banner.txt", "not a picture");
      s.bannerPath = (inst.dir().path() / "banner.txt").string();
    }
    auto got = export_wow_profile(inst.checked(), s);
    if (!c.message.empty()) {
      ASSERT_FALSE(got);
      std::string message = got.error().message;
      const std::string dir = inst.dir().path().string();
      for (auto at = message.find(dir); at != std::string::npos; at = message.find(dir))
        message.replace(at, dir.size(), "<dir>");
      EXPECT_EQ(message, c.message);
      EXPECT_EQ(files_in(inst.exports()), std::vector<std::string>{});
      // A row that expects a failure has no package to open.
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    auto reader = zip::Reader::open(got->exportPath);
    ASSERT_TRUE(reader);
    std::size_t found = 0;
    for (std::uint64_t i = 0; i < reader->size(); ++i) {
      auto at = contents.find(reader->entry(i)->name);
      // Entries the test did not write, such as folders and the metadata, are passed over. That
      // alone would hide a missing file, which is why the matches are counted and compared at the
      // end.
      if (at == contents.end()) continue;
      ++found;
      auto data = reader->read(i);
      ASSERT_TRUE(data) << data.error().message;
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing two texts of up to 400 KB; the
      // path is enough to find the file.
      EXPECT_TRUE(*data == at->second) << at->first;
    }
    EXPECT_EQ(found, contents.size());
  }
}

TEST(ExportRun, ExportWithoutJobTakesTheInstallationSlot) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/x.lua", "x");
  // The slot is held until the end of the test, so both calls below meet it. Each asks for
  // inst.checked() anew: the slot belongs to the installation, not to one checked object.
  auto slot = ExportSlot::acquire(inst.checked());
  ASSERT_TRUE(slot);
  auto r =
      export_wow_profile(inst.checked(), test::selection({"WTF/Account/A/SavedVariables/x.lua"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Creating export failed: An export is already running for this installation.");
  // The job is refused by the start call itself, with the same message as the direct export, so no
  // job exists that would have to report the failure later.
  auto job = start_wow_export_profile(inst.checked(),
                                      test::selection({"WTF/Account/A/SavedVariables/x.lua"}));
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().message,
            "Creating export failed: An export is already running for this installation.");
}

TEST(DefaultSelection, TakesEveryAddOnAndSavedVariablesButLuaBackups) {
  Installation inst;
  stdfs::create_directories(inst.game() / "Interface/AddOns/bagnon");
  // A link to an AddOn folder is not an AddOn of its own: Linked is absent from the expected list
  // although its target bagnon is there.
  stdfs::create_directory_symlink(inst.game() / "Interface/AddOns/bagnon",
                                  inst.game() / "Interface/AddOns/Linked");
  inst.write("WTF/Account/A/SavedVariables/ElvUI.lua", "e");
  inst.write("WTF/Account/A/SavedVariables/ElvUI.lua.bak", "e");
  inst.write("WTF/Account/A/SavedVariables/ELVUI.LUA.BAK", "e");
  inst.write("WTF/Account/A/SavedVariables/ElvUI.lua.old", "e");
  auto s = default_export_selection(inst.checked());
  ASSERT_TRUE(s) << s.error().message;
  // The order ignores letter case, as bytes alone would put ElvUI before bagnon.
  EXPECT_EQ(s->addonDirectories, (std::vector<std::string>{"bagnon", "ElvUI"}));
  EXPECT_EQ(s->enabledAddonFolders, s->addonDirectories);
  // The .lua.bak files are dropped in either letter case, but .lua.old stays. This differs from
  // settings files, where settings_file_taken leaves out old files as well.
  EXPECT_EQ(s->savedVariablePaths,
            (std::vector<std::string>{"WTF/Account/A/SavedVariables/ElvUI.lua",
                                      "WTF/Account/A/SavedVariables/ElvUI.lua.old"}));
  EXPECT_TRUE(s->includeSettings);
  EXPECT_EQ(s->profileName, "Ondri Profile");
}

TEST(SizeEstimate, SumsSelectedFilesOnce) {
  Installation inst;
  inst.write("WTF/Account/A/SavedVariables/X.lua", std::string(10, 'x'));
  inst.write("WTF/Account/A/bindings-cache.wtf", std::string(7, 'k'));
  inst.write("WTF/Account/A/cache.md5", "zz");
  // Both paths name one file: with separators unified and ASCII case folded, each becomes
  // wtf/account/a/savedvariables/x.lua. Counted twice, the sum would be 20 bytes instead of 10.
  auto s = test::selection(
      {"WTF/Account/A/SavedVariables/X.lua", "wtf\\account\\a\\savedvariables\\x.lua"}, true);
  auto e = estimate_wow_export_size(inst.checked(), s);
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->savedVariablesBytes, 10u);
  EXPECT_EQ(e->settingsBytes, 7u);
  // 10 bytes of SavedVariables and 7 of settings. The two bytes of cache.md5 are in neither sum,
  // and the file is not in the count of 2, because settings_file_taken passes over that name.
  EXPECT_EQ(e->totalBytes, 17u);
  EXPECT_EQ(e->addonBytes, 0u);
  EXPECT_EQ(e->fileCount, 2u);
}

}  // namespace
}  // namespace ondri::export_engine
