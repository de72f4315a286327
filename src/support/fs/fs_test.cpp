/*
 * Runs the facade against real files, links, a fifo and processes below a TempDir, and checks both
 * what a call answers and what it leaves on disk. Failures that real permissions could not produce
 * come from a Faults object on the stack: it holds from its construction to the end of its scope,
 * so inner blocks and the place of the declaration decide which calls can fail. Several tests end
 * with a listing or a read of a file outside the tree, which shows that no temporary file stayed
 * behind and no link was followed. The race test uses the before_step hook to change the disk in
 * the middle of a call.
 */
#include "support/fs/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>
#include <tuple>

#include "testing/temp_dir.hpp"

namespace ondri::fs {
namespace {

using ondri::testing::TempDir;

// Keeps the order of the listing, so comparing the answer with a literal vector checks the sorting
// as well as the names.
std::vector<std::string> names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// The expected order follows from the first bytes: B is 0x42, a is 0x61, b is 0x62, and the
// accented name begins with 0xC3, so it comes last. A sort by locale or without case would differ.
// The indexes below rest on this order: 3 is the dangling link, 4 the link to a folder.
TEST(ListDir, SortsByNameBytesAndReportsLinks) {
  TempDir t;
  t.write("b.lua", "b");
  t.write("B.lua", "B");
  t.write("a/x", "");
  t.write("\xC3\xA9", "");
  // A relative target is resolved from the folder that holds the link, so this one leads to the
  // folder a beside it wherever the test is run from.
  ASSERT_EQ(::symlink("a", (t / "link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (t / "dangling").c_str()), 0);

  auto no = list_dir(t.path(), Follow::no);
  ASSERT_TRUE(no);
  EXPECT_EQ(names(*no),
            (std::vector<std::string>{"B.lua", "a", "b.lua", "dangling", "link", "\xC3\xA9"}));
  EXPECT_EQ((*no)[4].status.type, EntryType::symlink);

  auto yes = list_dir(t.path(), Follow::yes);
  ASSERT_TRUE(yes);
  EXPECT_EQ((*yes)[4].status.type, EntryType::directory);
  EXPECT_TRUE((*yes)[4].status.is_link);
  // A link without a target keeps its place in a following listing and reports missing; it neither
  // drops out nor fails the whole call.
  EXPECT_EQ((*yes)[3].status.type, EntryType::missing);
  EXPECT_EQ((*yes)[0].status.size, 1u);

  // A missing folder is an error here, unlike status(), where a missing path is an ordinary
  // answer.
  EXPECT_FALSE(list_dir(t / "absent", Follow::no));
}

TEST(ListTypes, GivesEachEntrysOwnTypeSortedAndNeverFollowsLinks) {
  TempDir t;
  t.write("b.lua", "b");
  t.write("a/x", "");
  ASSERT_EQ(::symlink("a", (t / "link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (t / "dangling").c_str()), 0);
  // A fifo stands for what is neither file, folder nor link. Its type has to come from the
  // listing, since opening one to read would wait for a writer.
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);

  auto listed = list_types(t.path());
  ASSERT_TRUE(listed);
  // Both links keep the type symlink, whether or not their target exists, and is_link is set
  // although nothing was followed.
  const std::vector<std::tuple<std::string, EntryType, bool>> want{
      {"a", EntryType::directory, false},
      {"b.lua", EntryType::file, false},
      {"dangling", EntryType::symlink, true},
      {"fifo", EntryType::other, false},
      {"link", EntryType::symlink, true}};
  std::vector<std::tuple<std::string, EntryType, bool>> got;
  for (const auto& e : *listed) got.emplace_back(e.name, e.status.type, e.status.is_link);
  EXPECT_EQ(got, want);
  EXPECT_FALSE(list_types(t / "absent"));
}

// Needs a file system that tells case apart: wtf and WTf must be two folders for the exact match
// and the byte-order choice to differ.
TEST(FindChild, ExactFirstThenFirstCaseInsensitiveMatch) {
  TempDir t;
  t.write("wtf/Config.wtf", "");
  t.write("WTf/x", "");
  t.write("Interface/AddOns/A/A.toc", "");
  t.write("file.txt", "");

  EXPECT_EQ(find_child(t.path(), "WTf"), t / "WTf");  // exact wins
  EXPECT_EQ(find_child(t.path(), "WTF"), t / "WTf");  // "WTf" < "wtf" in bytes
  // The answer carries the spelling on disk, not the one asked for, so callers can use the path as
  // it is.
  EXPECT_EQ(find_child(t.path(), "File.TXT", false), t / "file.txt");
  EXPECT_EQ(find_child(t.path(), "file.txt", true), std::nullopt);  // wrong type
  EXPECT_EQ(find_child(t.path(), "missing"), std::nullopt);

  // Neither part is spelled as on disk, so the lookup without case has to work at every step; the
  // final true asks that the last part be a folder too.
  const std::string_view parts[] = {"INTERFACE", "addons"};
  EXPECT_EQ(find_path(t.path(), parts, true), t / "Interface/AddOns");
}

TEST(WriteFileAtomic, ReplacesInOneStepAndLeavesNothingOnFailure) {
  TempDir t;
  const auto target = t.write("SavedVariables/A.lua", "old");
  ASSERT_TRUE(write_file_atomic(target, "new"));
  EXPECT_EQ(testing::read_all(target), "new");

  {
    Faults f;
    // The fault is on the final name, so it strikes at the rename, when the sibling already holds
    // the new bytes. That is the case in which the sibling must be removed and the old content
    // kept.
    f.fail_rename(target);
    auto r = write_file_atomic(target, "lost?");
    EXPECT_FALSE(r);
  }
  EXPECT_EQ(testing::read_all(target), "new");
  auto entries = list_dir(target.parent_path(), Follow::no);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u) << "temporary file left behind";

  // The replacement keeps the replaced file's permissions.
  namespace sfs = std::filesystem;
  // Takes the owner's write permission away as well. The replacement still works because a rename
  // needs write access to the folder, not to the file it replaces; the new file must then take
  // over these permissions.
  sfs::permissions(target, sfs::perms::owner_read | sfs::perms::group_read);
  ASSERT_TRUE(write_file_atomic(target, "newer"));
  EXPECT_EQ(testing::read_all(target), "newer");
  EXPECT_EQ(sfs::status(target).permissions(), sfs::perms::owner_read | sfs::perms::group_read);
}

TEST(Faults, MatchExactPathOrEverythingUnderAFolder) {
  TempDir t;
  const auto a = t.write("dir/a", "a");
  const auto b = t.write("dir/sub/b", "b");
  Faults f;
  f.fail_read(t / "dir/sub", /*under=*/true);
  EXPECT_TRUE(read_file(a));
  EXPECT_FALSE(read_file(b));
  // Adds to the fault already set. The path below is spelled with a dot step and still matches, as
  // both sides are normalised; clear() then drops both faults, so b can be read again.
  f.fail_read(a);
  EXPECT_FALSE(read_file(t / "dir/./a"));
  f.clear();
  EXPECT_TRUE(read_file(b));
}

TEST(Faults, FailOnlyTheNthMatchingCheckOnce) {
  TempDir t;
  Faults f;
  // The checks that match are the folder one (1), one/two (2, fails) and one/three (3, passes).
  // The failed check is counted with the others, hence 3 below.
  f.fail_nth(faults::Op::create, t.path(), /*under=*/true, 2);
  EXPECT_TRUE(fs::create_directories(t / "one"));
  EXPECT_FALSE(WriteFile::create(t / "one/two"));  // the second creation
  EXPECT_TRUE(WriteFile::create(t / "one/three"));
  EXPECT_EQ(f.matches(faults::Op::create), 3u);
  // Creating a file checks write as well, but matches() counts checks against faults that were
  // set, and none was set for write.
  EXPECT_EQ(f.matches(faults::Op::write), 0u);

  // A write fault reaches the writes of a file already open, and a read
  // fault the reads of one already open.
  auto w = WriteFile::create(t / "open");
  auto r = ReadFile::open(t.write("in", "abc"));
  ASSERT_TRUE(w && r);
  // Set only once both handles are open: the same faults would already have made the opening fail,
  // and the write and the read would never be reached.
  f.fail_write(t / "open");
  f.fail_read(t / "in");
  EXPECT_FALSE(w->write("x"));
  char buf[4];
  EXPECT_FALSE(r->read(buf));
}

// Each test's faults are its own: another thread's pass unseen, a thread the
// code under test starts gets its starter's, and they end with their object.
TEST(Faults, HoldOnlyForTheirOwnThreadAndTheThreadsItStarts) {
  TempDir t;
  const auto a = t.write("a", "a");
  Faults mine;
  mine.fail_read(a);
  std::atomic<bool> other_read{false};
  // A plain thread starts with no faults in force, so this read passes and adds nothing to the
  // count of mine.
  std::thread([&] { other_read = read_file(a).has_value(); }).join();
  EXPECT_TRUE(other_read) << "a thread started without carrying saw the faults";

  bool carried_read = true;
  std::thread(faults::carry([&] { carried_read = read_file(a).has_value(); })).join();
  EXPECT_FALSE(carried_read);

  // Carried takes the faults in force when it is constructed. The optional lets that happen inside
  // the block, while inner holds, and keeps the object after inner has ended.
  std::optional<faults::Carried> held;
  {
    Faults inner;  // in force instead of the outer ones while it lasts
    inner.fail_write(t / "w");
    EXPECT_TRUE(read_file(a));
    held.emplace();
  }
  EXPECT_FALSE(read_file(a));
  bool late_write = false;
  std::thread([&] {
    // Puts the faults of inner in force, whose object has ended: the thread still holds them, but
    // the write fault on w must no longer act.
    faults::Adopt in(*held);
    late_write = write_file_atomic(t / "w", "x").has_value();
  }).join();
  EXPECT_TRUE(late_write) << "the faults outlived their object";
  // The two are the read in the carried thread and the one after the block. Each failed at the
  // opening, so each made one check. The plain thread and the read under inner never reached these
  // faults.
  EXPECT_EQ(mine.matches(faults::Op::read), 2u);
}

TEST(Faults, CountReadsOfEachPathWhileCounting) {
  TempDir t;
  const auto a = t.write("a", "a");
  const auto b = t.write("b", "b");
  EXPECT_TRUE(read_file(a));  // before counting
  {
    ScopedReadCount reads;
    EXPECT_TRUE(read_file(a));
    // Counted under the normalised path, so it adds to a and brings it to 2.
    EXPECT_TRUE(read_file(t / "./a"));
    // A copy reads its source once and only writes its target, so b counts 1 and c counts 0.
    EXPECT_TRUE(copy_file_atomic(b, t / "c"));
    EXPECT_EQ(reads.of(a), 2u);
    EXPECT_EQ(reads.of(b), 1u);
    EXPECT_EQ(reads.of(t / "c"), 0u);
  }
  // The earlier counter has ended with its block; a new one begins at zero although a has been
  // read three times by now.
  ScopedReadCount again;
  EXPECT_EQ(again.of(a), 0u);
}

TEST(ReadFile, RefusesFilesOverTheLimit) {
  TempDir t;
  const auto p = t.write("big", std::string(100, 'x'));
  // The limit is inclusive: 100 bytes pass a limit of 100 and fail one of 99.
  EXPECT_TRUE(read_file(p, 100));
  auto r = read_file(p, 99);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EFBIG);
}

TEST(RemoveAll, NeverFollowsLinks) {
  TempDir outside;
  outside.write("keep", "precious");
  TempDir t;
  t.write("tree/file", "");
  // A removal that went through this link would empty the outside folder. Only the link itself may
  // go, which the file keep proves.
  ASSERT_EQ(::symlink(outside.path().c_str(), (t / "tree/link").c_str()), 0);
  ASSERT_TRUE(fs::remove_all(t / "tree"));
  EXPECT_FALSE(std::filesystem::exists(t / "tree"));
  EXPECT_EQ(testing::read_all(outside / "keep"), "precious");
}

TEST(CopyFileAtomic, CopiesBytesAndCleansUpOnFailure) {
  TempDir t;
  const auto from = t.write("from", std::string(3 << 20, 'z'));
  auto n = copy_file_atomic(from, t / "to");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u << 20);
  EXPECT_EQ(testing::read_all(t / "to"), std::string(3 << 20, 'z'));
  // Comparing the Result with a number demands success too: zero bytes copied is a valid answer,
  // not a failure.
  EXPECT_EQ(copy_file_atomic(t.write("empty", ""), t / "empty2"), 0u);
  // The kernel reports no size for it: the bytes are read.
  auto proc = copy_file_atomic("/proc/self/status", t / "status");
  ASSERT_TRUE(proc);
  EXPECT_GT(*proc, 0u);
  EXPECT_EQ(std::filesystem::file_size(t / "status"), *proc);
  // Clears the extra files away so that the last listing can name exactly what may remain: from
  // and to, with neither to2 nor a partial file.
  for (const auto* name : {"empty", "empty2", "status"}) std::filesystem::remove(t / name);
  Faults f;
  f.fail_rename(t / "to2");
  EXPECT_FALSE(copy_file_atomic(from, t / "to2"));
  auto entries = list_dir(t.path(), Follow::no);
  EXPECT_EQ(names(*entries), (std::vector<std::string>{"from", "to"}));
}

TEST(Status, ALoopOfLinksIsAFailureNotAbsence) {
  TempDir t;
  // The two links point at each other, so following either never ends. The system reports ELOOP,
  // which must not be taken for a missing path: a caller could believe the name free.
  ASSERT_EQ(::symlink("b", (t / "a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (t / "b").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (t / "dangling").c_str()), 0);
  auto loop = status(t / "a", Follow::yes);
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().value(), ELOOP);
  auto dangling = status(t / "dangling", Follow::yes);
  ASSERT_TRUE(dangling);
  EXPECT_FALSE(dangling->exists());
  // Without following, the link itself is looked at, so the loop does not matter.
  EXPECT_EQ(status(t / "a", Follow::no)->type, EntryType::symlink);
}

TEST(RenameNoReplace, MovesOnlyToAFreeName) {
  TempDir t;
  const auto a = t.write("a", "a");
  const auto b = t.write("b", "b");
  auto taken = rename_no_replace(a, b);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().value(), EEXIST);
  EXPECT_EQ(testing::read_all(b), "b");
  // Succeeds only because the refused move left a in place.
  ASSERT_TRUE(rename_no_replace(a, t / "c"));
  EXPECT_EQ(testing::read_all(t / "c"), "a");
  EXPECT_FALSE(std::filesystem::exists(a));
}

TEST(DirMoveInNew, MovesOnlyToANameNothingHolds) {
  TempDir t;
  const auto a = t.write("from/a", "a");
  t.write("into/b", "b");
  // The target does not exist, so a check that followed the link would find nothing there and take
  // the name for free. The link itself must count as holding it.
  std::filesystem::create_symlink(t / "elsewhere", t / "into" / "link");
  auto dir = Dir::open_below(t.path(), std::vector<std::string>{"into"}, false);
  ASSERT_TRUE(dir);
  for (const char* taken : {"b", "link"}) {
    auto r = dir->move_in_new(a, taken);
    ASSERT_FALSE(r) << taken;
    EXPECT_EQ(r.error().value(), EEXIST) << taken;
  }
  EXPECT_EQ(testing::read_all(t / "into" / "b"), "b");
  EXPECT_FALSE(std::filesystem::exists(t / "elsewhere"));
  ASSERT_TRUE(dir->move_in_new(a, "c"));
  EXPECT_EQ(testing::read_all(t / "into" / "c"), "a");
  EXPECT_FALSE(std::filesystem::exists(a));
}

// A folder swapped for a link between a writer's check and its change, at
// the moment the facade steps into it: every way into the folder refuses the
// link, whichever of the chain is swapped, and nothing reaches the target.
TEST(DirRace, AFolderSwappedForALinkOnTheWayIsRefused) {
  // Swaps one folder of the chain per round, each round in a fresh TempDir.
  for (const char* victim : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(victim);
    TempDir t;
    std::filesystem::create_directories(t / "root/a/b/c");
    std::filesystem::create_directories(t / "outside");
    t.write("outside/keep", "precious");
    const Path swapped = t / "root" / victim;
    bool done = false;
    Faults faults;
    // Acts once, at the first step at or below the chosen folder. The real folder is moved aside
    // to free its name for the link. The changes go through std::filesystem and symlink, not the
    // facade, so they do not call the hook again.
    faults.before_step([&](const Path& p) {
      if (done || p.native().find(swapped.native()) != 0) return;
      done = true;
      std::filesystem::rename(swapped, t / "moved");
      ASSERT_EQ(::symlink((t / "outside").c_str(), swapped.c_str()), 0);
    });
    Path failed_at;
    auto dir =
        Dir::open_below(t / "root", std::vector<std::string>{"a", "b", "c"}, true, &failed_at);
    // Shows that the swap took place during the call; without it the checks below would say
    // nothing about the race.
    ASSERT_TRUE(done);
    ASSERT_FALSE(dir);
    // The kernel answers ENOTDIR for a link opened as a folder without
    // following it, ELOOP when it resolves the chain at once.
    EXPECT_TRUE(dir.error() == std::errc::too_many_symbolic_link_levels ||
                dir.error() == std::errc::not_a_directory)
        << dir.error().message();
    // The path reported is the swapped component itself, not the end of the chain.
    EXPECT_EQ(failed_at, swapped);
    EXPECT_EQ(testing::read_all(t / "outside/keep"), "precious");
    // The call was allowed to make missing folders. Had it followed the link put at a, it would
    // have made b and c in outside; one entry means that only keep is there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t / "outside"),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST(DirChanges, MoveLinkRemoveAndCheckNeverFollowLinks) {
  TempDir t;
  t.write("root/f", "f");
  t.write("root/g", "g");
  t.write("root/sub/x", "x");
  t.write("outside/keep", "precious");
  std::filesystem::create_directories(t / "aside");
  ASSERT_EQ(::symlink((t / "outside").c_str(), (t / "root/link").c_str()), 0);
  // With no components below it, the root itself is opened.
  auto root = Dir::open_below(t / "root", {}, false);
  auto aside = Dir::open_below(t / "aside", {}, false);
  ASSERT_TRUE(root && aside);

  // Without replace nothing standing at the name is replaced.
  auto r = root->move_to("f", *root, "g", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EEXIST);
  EXPECT_EQ(testing::read_all(t / "root/g"), "g");
  ASSERT_TRUE(root->move_to("f", *aside, "0", false));
  EXPECT_EQ(testing::read_all(t / "aside/0"), "f");
  // A second name for a file, then the file replaced: the old bytes stay.
  ASSERT_TRUE(root->link_to("g", *aside, "1"));
  t.write("root/new", "new");
  // The rename gives the name g to another file, while aside/1 still names the old one. Writing
  // into g in place would have changed the bytes under both names.
  ASSERT_TRUE(root->move_to("new", *root, "g", true));
  EXPECT_EQ(testing::read_all(t / "aside/1"), "g");
  // A link is removed as the link, a folder whole.
  EXPECT_EQ(*root->remove_all("link"), 1u);
  EXPECT_EQ(testing::read_all(t / "outside/keep"), "precious");
  // Counts names, the folder and the file x in it, hence 2; a missing name counts 0 and is no
  // error.
  EXPECT_EQ(*root->remove_all("sub"), 2u);
  EXPECT_EQ(*root->remove_all("missing"), 0u);
  auto sub = root->open_child("made", true);
  ASSERT_TRUE(sub);
  EXPECT_TRUE(std::filesystem::is_directory(t / "root/made"));
  ASSERT_TRUE(root->remove_empty_dir("made"));

  // What the writer may change, faults injected as CI runs as root.
  EXPECT_TRUE(root->check_changeable("g"));
  EXPECT_TRUE(root->check_changeable(""));
  Faults faults;
  // A rename fault on the entry answers for a named entry; for the empty name, which asks about
  // the folder's own entries, the create fault on the folder does so below.
  faults.fail_rename(t / "root/g");
  EXPECT_FALSE(root->check_changeable("g"));
  faults.fail_create(t / "root");
  EXPECT_FALSE(root->check_changeable(""));
}

TEST(PartialSibling, UniqueRecognisedAndNeverLongerThanANameMayBe) {
  TempDir t;
  const Path a = partial_sibling(t / "x.zip");
  // Same process and same final name, so the number after the pid has to make the difference.
  const Path b = partial_sibling(t / "x.zip");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), t.path());
  EXPECT_TRUE(a.filename().native().starts_with("x.zip."));
  EXPECT_TRUE(is_partial_name(a.filename().native()));
  EXPECT_FALSE(is_stale_partial(a.filename().native()));  // this process's own
  for (std::string_view name :
       {"x.zip", "x.partial", "x.zip.part", "x.1-.partial", "x.-1.partial", "x.1x-2.partial"})
    EXPECT_FALSE(is_partial_name(name)) << name;
  // 80 characters of four bytes each and a name of 300 ASCII bytes: cut on a
  // character boundary to fit 255 bytes.
  std::string wide;
  // Makes 320 bytes, 326 with the ending. The ending does not survive the cut, so what is left of
  // the name must be whole characters of four bytes.
  for (int i = 0; i < 80; ++i) wide += "\xF0\x9F\x98\x80";
  for (const std::string& name : {wide + ".ondri", std::string(300, 'n')}) {
    const std::string got = partial_sibling(t / name).filename().native();
    EXPECT_LE(got.size(), 255u);
    EXPECT_TRUE(is_partial_name(got));
    // The ending .partial takes 8 bytes, so the search starts just before its dot and finds the
    // dot before the pid. For x.zip.12-0.partial, 18 bytes long, it starts at 9, finds the dot at
    // 5 and leaves x.zip.
    const std::string stem = got.substr(0, got.rfind('.', got.size() - 9));
    EXPECT_EQ(stem.size() % (name == wide + ".ondri" ? 4 : 1), 0u) << got;
    EXPECT_TRUE(name.starts_with(stem));
  }
}

TEST(RemoveStalePartials, RemovesOnlyThoseOfEndedProcesses) {
  TempDir t;
  // A process that has ended: a child reaped at once.
  const pid_t child = ::fork();
  // _exit ends the child without running the exit handlers or flushing the output buffers it
  // inherited from the test program.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Waiting is what frees the pid: a child that has exited but was not waited for still holds it
  // and would look alive.
  int status_code = 0;
  ::waitpid(child, &status_code, 0);
  const std::string dead = "." + std::to_string(child) + "-3.partial";
  t.write("Full/a.zip" + dead, "half");
  t.write("Full/deeper/b.zip" + dead, "half");
  // A partial name can be a folder with content; it is removed whole and counted once.
  std::filesystem::create_directories(t / ("Staging" + dead + "/WTF"));
  // Carries this process's own pid, so it must survive both passes.
  t.write("Full/live.zip." + std::to_string(::getpid()) + "-1.partial", "mine");
  t.write("Full/c.zip", "whole");
  TempDir outside;
  outside.write("elsewhere.zip" + dead, "not ours to walk into");
  ASSERT_EQ(::symlink(outside.path().c_str(), (t / "Full/link").c_str()), 0);

  auto flat = remove_stale_partials(t.path(), false);
  ASSERT_TRUE(flat);
  // Only the Staging folder lies directly in the root; the files in Full are out of reach without
  // recursion.
  EXPECT_EQ(*flat, 1u);  // the folder
  auto deep = remove_stale_partials(t.path(), true);
  ASSERT_TRUE(deep);
  // The zip in Full and the one in Full/deeper. Staging went in the first pass, and the file
  // behind the link is neither counted nor removed.
  EXPECT_EQ(*deep, 2u);
  auto left = list_dir(t / "Full", Follow::no);
  EXPECT_EQ(names(*left),
            (std::vector<std::string>{"c.zip", "deeper", "link",
                                      "live.zip." + std::to_string(::getpid()) + "-1.partial"}));
  EXPECT_TRUE(std::filesystem::exists(outside / ("elsewhere.zip" + dead)));
  EXPECT_EQ(*remove_stale_partials(t / "missing", true), 0u);
}

TEST(CopyFileNew, NeverWritesThroughWhatStandsThereAndLeavesNothingOnFailure) {
  TempDir t;
  const auto from = t.write("from", "bytes");
  EXPECT_EQ(copy_file_new(from, t / "to"), 5u);
  EXPECT_EQ(testing::read_all(t / "to"), "bytes");
  auto again = copy_file_new(from, t / "to");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().value(), EEXIST);
  // The link dangles, so a plain create would follow it and make the file elsewhere. Its absence
  // afterwards shows that the link itself was taken as standing there.
  std::filesystem::create_symlink(t / "elsewhere", t / "link");
  EXPECT_FALSE(copy_file_new(from, t / "link"));
  EXPECT_FALSE(std::filesystem::exists(t / "elsewhere"));
  Faults f;
  f.fail_write(t / "to2");
  EXPECT_FALSE(copy_file_new(from, t / "to2"));
  EXPECT_FALSE(std::filesystem::exists(t / "to2"));
}

}  // namespace
}  // namespace ondri::fs
