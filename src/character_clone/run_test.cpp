/*
 * Runs whole clones against test installations on disk and checks the returned result, the files
 * left in WTF and the backup that was written. Most tests follow one path: snapshot the WTF tree,
 * run the clone, look at its effects, then restore the backup and expect the snapshot again.
 * Cancels and progress are observed through the step hook, failures through injected file system
 * faults, and repeated reads through a read counter. The hook is shared by the whole process, so a
 * test that sets it has to clear it before the locals it uses go away.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "character_clone/clone_files.hpp"
#include "character_clone/run.hpp"
#include "character_clone/test_support.hpp"
#include "support/zip/zip.hpp"

#include <fmt/format.h>

#include <set>

namespace ondri::character_clone {
namespace {

using namespace std::string_literals;
using test::ch;
using test::Installation;
using test::key_of;
using test::req;

using test::kOther;
using test::kSource;
using test::kTwin;

// Lists the entry names in archive order. An archive that does not open gives one placeholder
// name, so a check for an expected entry fails with an ordinary mismatch instead of using a reader
// that does not exist.
std::vector<std::string> archive_entries(const std::string& archive) {
  std::vector<std::string> out;
  auto r = zip::Reader::open(archive);
  if (!r) return {"<unreadable>"};
  for (std::uint64_t i = 0; i < r->size(); ++i) out.push_back(r->entry(i)->name);
  return out;
}

// Exact, case-sensitive match on the whole string, so an archive path has to be spelled in full
// with forward slashes.
bool holds(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Cancels the run when it reaches `phase` with `files` copied.
struct CancelAt {
  // The lambda copies its captures, so the hook shares ownership of the flag and does not depend
  // on this object's address. It raises the flag from inside the run, at the step itself, which
  // makes the stopping point exact without a second thread.
  CancelAt(ClonePhase phase, std::uint64_t files, std::shared_ptr<std::atomic<bool>> flag) {
    set_clone_step_hook([=](ClonePhase p, std::uint64_t n) {
      if (p == phase && n == files) flag->store(true);
    });
  }
  // Also runs when a failed ASSERT leaves the test early, so the hook cannot carry over into the
  // next case or test.
  ~CancelAt() { set_clone_step_hook(nullptr); }
};

// The common starting state: the source and its twin share account ACC, the third character lives
// in OTHER, and both accounts hold the same AddOn and Edit Mode files. Tests that need exact file
// counts or a barer tree build their own Installation instead.
class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.add_character(kSource, "source");
    inst.add_character(kTwin, "twin");
    inst.add_character(kOther, "other");
    inst.write(inst.folder(kSource) / "edit-mode-cache-character.txt", "1 2 2 0");
    for (const auto& a : {"ACC", "OTHER"}) {
      // Alpha binds both the source and the twin, to different profiles, so a switch shows as
      // Twin's key changing from "Twin" to "Default".
      inst.write(alpha(a),
                 test::sv_text("AlphaDB", {{key_of(kSource), "Default"}, {key_of(kTwin), "Twin"}}));
      // Beta has no key for the source, so there is no binding to carry over. It is the control
      // for files that a switch must leave alone and keep out of the restore point.
      inst.write(inst.account(a) / "SavedVariables" / "Beta.lua",
                 test::sv_text("BetaDB", {{key_of(kTwin), "Twin"}}));
      inst.write(inst.account(a) / "edit-mode-cache-account.txt",
                 fixtures::edit_mode_account_cache_text({{"Raid", 2}}, 1));
    }
  }

  std::filesystem::path alpha(const std::string& account) const {
    return inst.account(account) / "SavedVariables" / "Alpha.lua";
  }

  // Without a cancel flag the run gets one that stays false. A missing progress is passed on as
  // null, so most tests also cover a run that nobody watches.
  CloneResult<CharacterCloneResult> run(const CharacterCloneRequest& r,
                                        std::shared_ptr<std::atomic<bool>> cancel = nullptr,
                                        SharedCloneProgress progress = nullptr) {
    if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
    return run_character_clone(inst.at(), r, cancel, std::move(progress));
  }

  // Restores the clone's restore point and checks that WTF is as before.
  void expect_restored(const std::string& backup,
                       const std::map<std::string, std::string>& before) {
    // An ASSERT here returns from this helper alone; the calling test goes on and still reports
    // the failure.
    auto restored = backup_engine::restore_wow_backup(inst.at(), backup);
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(inst.wtf_tree(), before);
  }

  // GoogleTest builds a new fixture object for each test, so changes to this installation do not
  // reach the next one.
  Installation inst;
};

TEST_F(Run, CopiesSwitchesProfilesCarriesTheLayoutAndCanBeUndone) {
  // Both the snapshot and the plan are taken before the run, because the run changes the tree they
  // describe.
  const auto before = inst.wtf_tree();
  const auto planned = collect_clone_files(inst.at(), req(kSource, kTwin));
  auto result = run(req(kSource, kTwin));
  ASSERT_TRUE(result) << result.error().message;

  std::uint64_t bytes = 0;
  for (const auto& f : planned.characterFiles) {
    EXPECT_EQ(inst.read(f.target), inst.read(f.source)) << f.target;
    bytes += f.size;
  }
  EXPECT_EQ(result->copiedFiles, planned.characterFiles.size());
  EXPECT_EQ(result->copiedBytes, bytes);
  // One file out of four: Beta has no source key, and the OTHER account is not part of a clone
  // inside ACC.
  EXPECT_EQ(result->profileKeyFiles, 1u);
  const std::string alpha_now = inst.read(alpha("ACC"));
  EXPECT_NE(alpha_now.find("[\"Twin - Realm\"] = \"Default\""), std::string::npos) << alpha_now;
  EXPECT_NE(alpha_now.find("[\"Source - Realm\"] = \"Default\""), std::string::npos);
  // The s suffix makes a std::string that keeps the embedded NUL, so the written cache must end in
  // that byte. A plain literal would be cut at the NUL and compare as one byte shorter.
  EXPECT_EQ(inst.read(inst.folder(kTwin) / "edit-mode-cache-character.txt"), "1 2 2 2\0"s);
  EXPECT_EQ(inst.read(inst.folder(kSource) / "edit-mode-cache-character.txt"), "1 2 2 0");

  const auto backups = inst.backups();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].backupPath, result->backup.backupPath);
  EXPECT_EQ(backups[0].reason, "Before cloning Source onto Twin");
  EXPECT_TRUE(backups[0].restoresFiles);
  const auto entries = archive_entries(result->backup.backupPath);
  EXPECT_TRUE(holds(entries, "WTF/Account/ACC/SavedVariables/Alpha.lua"));
  EXPECT_FALSE(holds(entries, "WTF/Account/ACC/SavedVariables/Beta.lua")) << "not switched";
  EXPECT_TRUE(holds(entries, "WTF/Account/ACC/Realm/Twin/edit-mode-cache-character.txt"));
  // Comes last because the restore undoes the state that the checks above look at.
  expect_restored(result->backup.backupPath, before);
}

TEST_F(Run, TheRestorePointRequestNamesEveryPathOnce) {
  // This character was not added to the installation, so paths in its folder go to createdPaths,
  // which a restore removes, while the two existing account files go to files.
  const auto fresh = ch("ACC", "Realm", "Fresh");
  const auto r = clone_backup_request(inst.at(), req(kSource, fresh));
  EXPECT_EQ(r.reason, "Before cloning Source onto Fresh");
  EXPECT_EQ(r.files, (std::vector<std::string>{"WTF/Account/ACC/edit-mode-cache-account.txt",
                                               "WTF/Account/ACC/SavedVariables/Alpha.lua"}));
  EXPECT_EQ(r.createdPaths.size(), 7u);  // six files and the character's Edit Mode cache
  EXPECT_TRUE(holds(r.createdPaths, "WTF/Account/ACC/Realm/Fresh/SavedVariables/Alpha.lua"));
  EXPECT_TRUE(holds(r.createdPaths, "WTF/Account/ACC/Realm/Fresh/edit-mode-cache-character.txt"));

  const auto cross = clone_backup_request(inst.at(), req(kSource, kOther, true));
  // The set drops duplicates, so equal sizes mean that no path was listed twice.
  std::set<std::string> unique(cross.files.begin(), cross.files.end());
  EXPECT_EQ(unique.size(), cross.files.size());
  EXPECT_TRUE(holds(cross.files, "WTF/Account/OTHER/SavedVariables/Alpha.lua"));
  EXPECT_TRUE(holds(cross.files, "WTF/Account/OTHER/edit-mode-cache-account.txt"));
}

// The table moves the stop through the run. With six files to copy, a flag raised at the third
// copying step leaves two copied, while one raised after the sixth comes too late: the flag is
// last looked at before a file, so the profile switch still completes.
TEST_F(Run, ACancelStopsAtTheNextFileAndKeepsWhatWasCopied) {
  struct Case {
    std::string name;
    ClonePhase phase;
    std::uint64_t files;
    std::optional<std::string> message;  // nullopt: the clone completes
    std::uint64_t copied;
    bool restore_point;
  };
  const Case cases[] = {
      {"while the restore point is written", ClonePhase::backingUp, 0,
       "Stopped before anything was copied.", 0, false},
      {"before the first file", ClonePhase::copying, 0,
       "Stopped after 0 files. The backup {} has "
       "the previous settings.",
       0, true},
      {"after two files", ClonePhase::copying, 2,
       "Stopped after 2 files. The backup {} has the previous settings.", 2, true},
      {"after the last file", ClonePhase::switchingProfiles, 6, std::nullopt, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new installation per case keeps the backup count at zero or one and lets the copied files
    // be counted from an untouched target.
    Installation fresh;
    fresh.add_character(kSource, "source");
    fresh.add_character(kTwin, "twin");
    fresh.write(fresh.account("ACC") / "SavedVariables" / "Alpha.lua",
                test::sv_text("AlphaDB", {{key_of(kSource), "Default"}}));
    const auto before = fresh.wtf_tree();
    const auto planned = collect_clone_files(fresh.at(), req(kSource, kTwin));
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Has to live until the run returns; the end of the loop body then clears the hook before the
    // next case sets its own.
    CancelAt at(c.phase, c.files, flag);
    auto got = run_character_clone(fresh.at(), req(kSource, kTwin), flag, nullptr);
    const auto backups = fresh.backups();
    ASSERT_EQ(backups.size(), c.restore_point ? 1u : 0u);
    // The plan's order is the copy order, so exactly the first `copied` targets match their
    // source. For 2, files 0 and 1 are equal and 2 to 5 still differ, which works because the two
    // characters start with different contents.
    for (std::size_t i = 0; i < planned.characterFiles.size(); ++i) {
      const auto& f = planned.characterFiles[i];
      EXPECT_EQ(fresh.read(f.target) == fresh.read(f.source), i < c.copied) << f.target;
    }
    if (!c.message) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->profileKeyFiles, 1u);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, CharacterCloneErrorKind::cancelled);
    // Messages name the backup by file name, not by full path. In the case without a backup the
    // text has no placeholder, and fmt ignores the unused argument.
    const std::string name =
        backups.empty() ? "" : fs::Path(backups[0].backupPath).filename().string();
    EXPECT_EQ(got.error().message, fmt::format(fmt::runtime(*c.message), name));
    EXPECT_EQ(fresh.read(fresh.account("ACC") / "SavedVariables" / "Alpha.lua"),
              before.at("Account/ACC/SavedVariables/Alpha.lua"))
        << "no switch after a stop";
    if (c.restore_point) {
      auto restored = backup_engine::restore_wow_backup(fresh.at(), backups[0].backupPath);
      ASSERT_TRUE(restored) << restored.error().message;
    }
    // A stop during the restore point must leave this tree unchanged by itself; stops after it get
    // here through the restore above.
    EXPECT_EQ(fresh.wtf_tree(), before);
  }
}

TEST_F(Run, ProgressRunsThroughThePhases) {
  Installation fresh;
  std::filesystem::create_directories(fresh.folder(kSource));
  // Both files are empty, so there are no bytes to measure progress by: the percentage is 80 at
  // the first file and already 96 at the second, and must stay in range with a total of zero.
  for (const auto* n : {"a.txt", "b.txt"}) fresh.write(fresh.folder(kSource) / n, "");
  auto progress = std::make_shared<CloneProgress>();
  std::vector<std::pair<ClonePhase, int>> seen;
  // The run calls the hook on this same thread, so the plain vector needs no lock.
  set_clone_step_hook([&](ClonePhase, std::uint64_t) {
    seen.emplace_back(progress->current_phase(), progress->percent.load());
  });
  auto got = run_character_clone(fresh.at(), req(kSource, kTwin),
                                 std::make_shared<std::atomic<bool>>(false), progress);
  // The hook refers to local variables, so it is cleared before the ASSERT below can leave the
  // test.
  set_clone_step_hook(nullptr);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(seen, (std::vector<std::pair<ClonePhase, int>>{{ClonePhase::backingUp, 0},
                                                           {ClonePhase::copying, 80},
                                                           {ClonePhase::copying, 96},
                                                           {ClonePhase::switchingProfiles, 96}}));
  EXPECT_EQ(got->copiedFiles, 2u);
  EXPECT_EQ(got->copiedBytes, 0u);
}

TEST_F(Run, AProfileOnlyCloneSavesTheFilesItSwitches) {
  Installation fresh;
  // The source folder exists but holds just its Edit Mode cache, which is not counted as a copied
  // file. The profile switch is then the work that keeps this clone from being refused.
  fresh.write(fresh.folder(kSource) / "edit-mode-cache-character.txt", "1 0");
  const auto sv = fresh.write(fresh.account("ACC") / "SavedVariables" / "Alpha.lua",
                              test::sv_text("AlphaDB", {{key_of(kSource), "Main"}}));
  const auto before = fresh.wtf_tree();
  auto progress = std::make_shared<CloneProgress>();
  // Created after the snapshot above has read the tree, so the count covers the run and not the
  // preparation.
  fs::ScopedReadCount reads;
  auto got = run_character_clone(fresh.at(), req(kSource, kTwin),
                                 std::make_shared<std::atomic<bool>>(false), progress);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->copiedFiles, 0u);
  EXPECT_EQ(got->profileKeyFiles, 1u);
  EXPECT_EQ(progress->percent.load(), 96);
  // The dry run, the restore point and the write; the dry run that told the
  // clone it has work also named the files for the restore point.
  EXPECT_EQ(reads.of(sv), 3u);
  EXPECT_TRUE(
      holds(archive_entries(got->backup.backupPath), "WTF/Account/ACC/SavedVariables/Alpha.lua"));
  auto restored = backup_engine::restore_wow_backup(fresh.at(), got->backup.backupPath);
  ASSERT_TRUE(restored);
  EXPECT_EQ(fresh.wtf_tree(), before);
}

TEST_F(Run, ACloneWithNothingToDoIsRefusedAndWritesNothing) {
  Installation fresh;
  std::filesystem::create_directories(fresh.folder(kSource));
  // Only the twin has a key here and the source folder is empty, so there is neither a file to
  // copy nor a binding to switch.
  fresh.write(fresh.account("ACC") / "SavedVariables" / "Alpha.lua",
              test::sv_text("AlphaDB", {{key_of(kTwin), "Main"}}));
  const auto before = fresh.wtf_tree();
  auto got = run_character_clone(fresh.at(), req(kSource, kTwin), nullptr, nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), (CharacterCloneError{CharacterCloneErrorKind::invalidRequest,
                                              "That character has no settings to copy."}));
  EXPECT_EQ(fresh.wtf_tree(), before);
  // The refusal comes before the restore point, so no backup is left for a clone that did nothing.
  EXPECT_TRUE(fresh.backups().empty());
}

TEST_F(Run, ANewTargetAndANewAccountAreCreatedAndRemovedByTheRestore) {
  // The first target is new in an existing account, the second needs a new account as well. The
  // restore at the end of each pass returns the tree to its start, so the second pass does not see
  // the first one's files.
  for (const auto& target : {ch("ACC", "Realm", "Fresh"), ch("NEWACC", "Elsewhere", "Fresh")}) {
    SCOPED_TRACE(target.accountName);
    const auto before = inst.wtf_tree();
    auto got = run(req(kSource, target, true));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(inst.read(inst.folder(target) / "SavedVariables" / "Alpha.lua"),
              inst.read(inst.folder(kSource) / "SavedVariables" / "Alpha.lua"));
    expect_restored(got->backup.backupPath, before);
  }
}

TEST_F(Run, AnExcludedLayoutLeavesEditModeAloneButInTheRestorePoint) {
  const auto before_cache = inst.read(inst.folder(kTwin) / "edit-mode-cache-character.txt");
  auto got = run(req(kSource, kTwin, false, {SettingsCategory::layout}));
  ASSERT_TRUE(got);
  EXPECT_EQ(inst.read(inst.folder(kTwin) / "edit-mode-cache-character.txt"), before_cache);
  EXPECT_EQ(inst.read(inst.folder(kTwin) / "layout-local.txt"), "layout twin\n");
  const auto entries = archive_entries(got->backup.backupPath);
  // The restore point covers both Edit Mode caches even though this clone leaves them unchanged.
  EXPECT_TRUE(holds(entries, "WTF/Account/ACC/Realm/Twin/edit-mode-cache-character.txt"));
  EXPECT_TRUE(holds(entries, "WTF/Account/ACC/edit-mode-cache-account.txt"));
}

// Each case breaks one stage of the run and expects the error to name the failed path and to say
// whether the old settings were put back. The last case breaks the way back too, so the message
// can only point to the backup.
TEST_F(Run, FailuresHalfWayArePutBackFromTheRestorePoint) {
  struct Case {
    std::string name;
    CharacterTarget target;
    std::function<void(fs::ScopedFaults&)> inject;
    std::string message;  // {} is the restore point's file name
    bool put_back = true;
  };
  const auto points = *backup_engine::installation_backups_dir(inst.at()) / "Files";
  const auto fresh = ch("ACC", "Realm", "Fresh");
  const auto s = inst.folder(kSource);
  const auto t = inst.folder(kTwin);
  const Case cases[] = {
      {"a copy", kTwin, [&](fs::ScopedFaults& f) { f.fail_write(t / "config-cache.wtf"); },
       "Could not copy " + (s / "config-cache.wtf").string() +
           ": Input/output error. The previous settings were put back from the backup {}."},
      {"a folder", fresh,
       [&](fs::ScopedFaults& f) { f.fail_write(inst.folder(fresh) / "SavedVariables"); },
       "Could not create " + (inst.folder(fresh) / "SavedVariables").string() +
           ": Input/output error. The previous settings were put back from the backup {}."},
      {"a profile switch", kTwin, [&](fs::ScopedFaults& f) { f.fail_rename(alpha("ACC")); },
       "Could not switch the AddOn profiles in " + alpha("ACC").string() +
           ": Input/output error. The previous settings were put back from the backup {}."},
      {"a copy, and the restore point cannot be read back", kTwin,
       [&](fs::ScopedFaults& f) {
         // Both faults are needed: the first makes the clone fail, the second stops it from
         // reading the restore point it has just written.
         f.fail_write(t / "config-cache.wtf");
         f.fail_read(points, true);
       },
       "Could not copy " + (s / "config-cache.wtf").string() +
           ": Input/output error. The backup {} has the previous settings.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = inst.wtf_tree();
    std::optional<CharacterCloneError> error;
    {
      // The faults end with this block, before the checks, so that the restore below can read the
      // backup. The error is copied out because the result ends here too.
      fs::ScopedFaults faults;
      c.inject(faults);
      auto got = run(req(kSource, c.target));
      ASSERT_FALSE(got);
      error = got.error();
    }
    EXPECT_EQ(error->kind, CharacterCloneErrorKind::cloneFailed);
    const auto backups = inst.backups();
    ASSERT_FALSE(backups.empty());
    const std::optional<std::string> backup_path = backups[0].backupPath;
    EXPECT_EQ(error->message, fmt::format(fmt::runtime(c.message),
                                          fs::Path(backups[0].backupPath).filename().string()));
    if (c.put_back) {
      EXPECT_EQ(inst.wtf_tree(), before);
    } else {
      EXPECT_NE(inst.wtf_tree(), before);
    }
    // Checked even where nothing was put back: a failed write or rename must not leave its
    // temporary sibling behind.
    for (const auto& [rel, content] : inst.wtf_tree())
      EXPECT_FALSE(rel.ends_with(".tmp") || fs::is_partial_name(fs::Path(rel).filename().string()))
          << rel;
    // With the faults gone the backup restores normally, also in the case where the run could not
    // do it. This gives the next case the same starting tree.
    expect_restored(*backup_path, before);
    // Removes this case's backup so that backups[0] is the next case's own.
    for (const auto& b : inst.backups()) std::filesystem::remove(b.backupPath);
  }
}

TEST_F(Run, ARestorePointThatCannotBeWrittenStopsTheCloneBeforeAnyWrite) {
  const auto before = inst.wtf_tree();
  const auto files = *backup_engine::installation_backups_dir(inst.at()) / "Files";
  fs::ScopedFaults faults;
  // The backup's own error is passed on as cloneFailed, with no sentence about settings being put
  // back, since nothing had been changed yet.
  faults.fail_write(files);
  auto got = run(req(kSource, kTwin));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), (CharacterCloneError{CharacterCloneErrorKind::cloneFailed,
                                              "Could not prepare backup directory at " +
                                                  files.string() + ": Input/output error"}));
  EXPECT_EQ(inst.wtf_tree(), before);
}

TEST_F(Run, HugeAndNonUtf8SavedVariablesAreCopiedButNotRewritten) {
  const auto huge = inst.account("ACC") / "SavedVariables" / "Huge.lua";
  {
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, one byte above the limit, so the file is just too
    // large for the profile-key work.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxProfileKeyFileBytes + 1)), 0);
    ::close(fd);
  }
  // Has a source key that would normally be switched, followed by bytes that are not valid UTF-8.
  // An unchanged account file therefore shows that it was skipped, not that it had nothing to
  // switch.
  const std::string broken = test::sv_text("BrokenDB", {{key_of(kSource), "Main"}}) + "\xff\xfe";
  const auto broken_account =
      inst.write(inst.account("ACC") / "SavedVariables" / "Broken.lua", broken);
  const auto broken_char =
      inst.write(inst.folder(kSource) / "SavedVariables" / "Broken.lua", broken);
  fs::ScopedReadCount reads;
  auto got = run(req(kSource, kTwin));
  ASSERT_TRUE(got) << got.error().message;
  // The size alone rules the file out, so neither the dry run nor the restore point opens it.
  EXPECT_EQ(reads.of(huge), 0u);
  EXPECT_EQ(std::filesystem::file_size(huge), kMaxProfileKeyFileBytes + 1);
  EXPECT_EQ(inst.read(broken_account), broken);
  EXPECT_EQ(inst.read(inst.folder(kTwin) / "SavedVariables" / "Broken.lua"), broken);
  EXPECT_EQ(got->profileKeyFiles, 1u);  // Alpha only
  (void)broken_char;
}

TEST_F(Run, EachSavedVariablesFileIsReadAtMostTwiceByTheProfileKeyWork) {
  for (const bool cross : {false, true}) {
    SCOPED_TRACE(cross ? "other account" : "same account");
    const auto target = cross ? kOther : kTwin;
    std::vector<std::filesystem::path> files;
    for (const auto& a : {"ACC", "OTHER"})
      for (const auto* n : {"Alpha.lua", "Beta.lua"})
        files.push_back(inst.account(a) / "SavedVariables" / n);
    // A new counter per pass keeps the two clones' reads apart, although the second starts from
    // the tree the first one changed.
    fs::ScopedReadCount reads;
    auto got = run(req(kSource, target, true));
    ASSERT_TRUE(got) << got.error().message;
    const auto saved = archive_entries(got->backup.backupPath);
    for (const auto& f : files) {
      // Archive entries are relative to the game folder with forward slashes, as in
      // WTF/Account/ACC/SavedVariables/Alpha.lua, so the path is brought into that form before the
      // lookup.
      const std::string rel = f.lexically_relative(inst.game()).generic_string();
      const std::uint64_t by_restore_point = holds(saved, rel) ? 1 : 0;
      // An upper bound: a file in the restore point may be read three times, twice for the profile
      // keys and once for the backup, and any other file twice.
      EXPECT_LE(reads.of(f), 2 + by_restore_point) << rel;
    }
  }
}

}  // namespace
}  // namespace ondri::character_clone
