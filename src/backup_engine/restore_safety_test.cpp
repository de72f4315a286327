// A restore never leaves an installation half-cleared: damaged and hostile
// archives are found before anything changes, links are removed and never
// written or deleted through, and a restore point restores after whatever
// an interrupted restore left standing in its way.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "backup_engine/backup_engine.hpp"
#include "backup_engine/test_support.hpp"

namespace ondri::backup_engine {
namespace {

using test::Installation;
using test::snapshot_tree;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Metadata of a backup that covers the WTF folder alone. It has no `filesOnly` key, unlike the
// restore points that the LinkedAccount test writes by hand.
const std::string kWtfOnly = R"({"formatVersion":1,"createdAtUnix":5,"includes":["WTF"]})";

// Entries go in as given and in the given order, so a test can build an archive that contradicts
// itself. The checks are EXPECT because gtest's ASSERT macros return nothing and cannot stand in a
// function that returns a path.
fs::Path write_zip(const Installation& inst, const std::string& name, const Entries& entries) {
  const fs::Path path = inst.dir.path() / name;
  auto w = zip::Writer::create(path, {.exclusive = false});
  EXPECT_TRUE(w);
  for (const auto& [n, data] : entries) {
    // A trailing slash makes a folder entry, and its data is ignored. The empty check comes first
    // because `back()` on an empty string is undefined.
    if (!n.empty() && n.back() == '/')
      EXPECT_TRUE(w->add_directory(n));
    else
      EXPECT_TRUE(w->add_bytes(n, data));
  }
  // The archive has to be finished before its path is handed out: `patch_entry` and the restore
  // both open it again by name.
  EXPECT_TRUE(w->finish());
  return path;
}

// Overwrites a field of one entry's local and central headers (offsets from
// each header's signature), as a damaged or hand-made archive would hold it.
void patch_entry(const fs::Path& zip, std::string_view entry, int local_at, int central_at,
                 std::uint32_t value, int bytes = 4) {
  std::string data = ondri::testing::read_all(zip);
  // A ZIP entry's name starts 30 bytes after the signature in a local header and 46 bytes after it
  // in a central one, so the same field needs a separate offset for each kind.
  for (const auto& [sig, at, name_at] :
       {std::tuple{"PK\3\4", local_at, 30}, std::tuple{"PK\1\2", central_at, 46}}) {
    // A negative offset leaves that kind of header alone, for fields that only the other kind has.
    if (at < 0) continue;
    // The value is stored low byte first, as ZIP does: 50 in four bytes becomes 32 00 00 00 in
    // hex. Only `bytes` bytes are touched, so the field behind a two-byte one keeps its value.
    for (std::size_t pos = data.find(sig); pos != std::string::npos; pos = data.find(sig, pos + 4))
      if (data.compare(pos + name_at, entry.size(), entry) == 0)
        for (int b = 0; b < bytes; ++b) data[pos + at + b] = static_cast<char>(value >> (8 * b));
  }
  // Bytes were overwritten and none inserted, so the length is the same and the offsets stored in
  // the archive still point at the right places.
  ondri::testing::write_all(zip, data);
}

// Later tests compare against these texts literally, such as "SET a 1\n" in Config.wtf, so a
// change here has to be made there too.
void build(const Installation& inst) {
  inst.write("Interface/AddOns/Foo/Foo.toc", "## Title: Foo\n");
  inst.write("WTF/Config.wtf", "SET a 1\n");
  inst.write("WTF/Account/ACC/SavedVariables/Foo.lua", "Foo = {}\n");
  inst.write("WTF/Account/ACC/Realm/Char/bindings-cache.wtf", "bind\n");
}

// Gives full paths as strings, so that they can be compared directly with the `backupPath` of a
// backup.
std::vector<std::string> restore_points(const Installation& inst) {
  std::vector<std::string> out;
  for (const auto& [rel, _] : snapshot_tree(inst.backups() / "Files"))
    out.push_back((inst.backups() / "Files" / rel).string());
  return out;
}

// Twenty folders of 235 bytes: every name fits, the whole path does not.
const std::string kDeepPath = [] {
  // The length is 3 + 20 * 236 + 6 = 4729 bytes, above the 4096 a path may have, while each name
  // stays below 255. The case is thus refused for the whole path and not for one name in it.
  std::string p = "WTF";
  for (int i = 0; i < 20; ++i) p += "/" + std::string(235, static_cast<char>('a' + i));
  return p + "/x.lua";
}();

// Each archive must be refused with its exact message and leave the game folder as it was. The
// start of the message also shows where the refusal came from: a bad layout or name makes the
// archive invalid, while wrong data inside an entry fails the restore itself.
TEST(RestoreSafety, ArchivesThatCannotBeRestoredWholeChangeNothing) {
  struct Case {
    const char* label;
    Entries entries;
    // Runs on the finished archive, for faults the writer is not asked to produce; left empty
    // where the entries alone are enough.
    std::function<void(const fs::Path&)> damage;
    std::string message;
  };
  // Both entries would change the game folder, one by new text and one by a new file, so a restore
  // that began writing before it met the bad entry would show in the snapshot.
  const Entries good{{"WTF/Config.wtf", "SET a 2\n"}, {"WTF/Account/ACC/New.lua", "new"}};
  // Appends to a copy of `good`, so the bad entries come after the valid ones.
  auto with = [&](Entries more) {
    Entries e = good;
    e.insert(e.end(), more.begin(), more.end());
    return e;
  };
  // The size and CRC cases patch both headers alike, so the headers agree with each other and only
  // the data contradicts them: 50 bytes declared against the five of "12345".
  const Case cases[] = {
      {"a file where every account is",
       {{"WTF/Account", "x"}, {"ondri-backup-metadata.json", kWtfOnly}},
       {},
       "Backup archive is invalid: Archive holds a file named WTF/Account, where the game keeps a "
       "folder"},
      {"a file named WTF",
       {{"WTF", "x"}, {"ondri-backup-metadata.json", kWtfOnly}},
       {},
       "Backup archive is invalid: Archive holds both a file and a folder named WTF"},
      {"a file named Interface",
       {{"Interface", "x"}, {"WTF/a.lua", "a"}},
       {},
       "Backup archive is invalid: Archive holds both a file and a folder named Interface"},
      {"a folder and a file of one name",
       with({{"WTF/x/", ""}, {"WTF/x", "file"}}),
       {},
       "Backup archive is invalid: Archive holds both a file and a folder named WTF/x"},
      {"a file with an entry below it",
       with({{"WTF/a.lua", "a"}, {"WTF/a.lua/b.lua", "b"}}),
       {},
       "Backup archive is invalid: Archive holds both a file and a folder named WTF/a.lua"},
      {"a symbolic link with an entry below it",
       with({{"WTF/link", "/etc"}, {"WTF/link/passwd", "x"}}),
       [](const fs::Path& zip) {
         // The high byte, 3, marks the attributes as Unix ones, without which the mode set next
         // would have no agreed meaning. Local headers have no such field, hence the -1.
         patch_entry(zip, "WTF/link", -1, 4, 0x0314, 2);                      // made by Unix
         // The Unix mode sits in the upper 16 bits of the external attributes: octal 0120777 is
         // 0xA1FF, stored as 0xA1FF0000.
         patch_entry(zip, "WTF/link", -1, 38, std::uint32_t{0120777} << 16);  // a link's mode
       },
       "Backup archive is invalid: entry WTF/link is a symbolic link"},
      {"a declared size larger than the data", with({{"WTF/big.lua", "12345"}}),
       [](const fs::Path& zip) { patch_entry(zip, "WTF/big.lua", 22, 24, 50); },
       "Restoring backup failed: entry WTF/big.lua: entry holds less data than its declared size; "
       "nothing was changed"},
      {"a CRC error", with({{"WTF/bad.lua", "12345"}}),
       [](const fs::Path& zip) { patch_entry(zip, "WTF/bad.lua", 14, 16, 0xDEADBEEF); },
       "Restoring backup failed: entry WTF/bad.lua fails its CRC check; nothing was changed"},
      // Names the file system cannot hold are refused as the import refuses
      // them, before the first change rather than after it.
      {"a name longer than 255 bytes",
       with({{"WTF/Account/ACC/SavedVariables/" + std::string(300, 'n') + ".lua", "x"}}),
       {},
       "Backup archive is invalid: Archive path cannot be restored, a name in it is longer than "
       "255 bytes: WTF/Account/ACC/SavedVariables/" +
           std::string(300, 'n') + ".lua"},
      {"a path longer than the system takes",
       with({{kDeepPath, "x"}}),
       {},
       "Backup archive is invalid: Archive path cannot be restored, it would be longer than the "
       "4096 bytes a path may have on this system: " +
           kDeepPath},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new installation for each case, so that one case's damage cannot reach the next.
    Installation inst;
    build(inst);
    const auto before = snapshot_tree(inst.game());
    const auto zip = write_zip(inst, "hostile" + std::to_string(n++) + ".zip", c.entries);
    // Calling an empty `std::function` throws, so cases without damage are skipped.
    if (c.damage) c.damage(zip);
    auto r = restore_wow_backup(inst.at(), zip.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(snapshot_tree(inst.game()), before);
  }
}

// An installation with one account folder that is really a link to a folder outside it. The tests
// compare both sides, since damage through the link would land outside the game folder.
class LinkedAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    build(inst);
    // The first file is the target of the write case below, and the second lies in the folder that
    // the created-path case names.
    outside.write("SavedVariables/Outside.lua", "precious");
    outside.write("Realm/NewChar/bindings-cache.wtf", "theirs");
    ASSERT_EQ(::symlink(outside.path().c_str(), (inst.game() / "WTF/Account/LINKED").c_str()), 0);
  }
  // Reads the folder by its own path and not through the link, so the result holds whatever
  // happens to the link.
  std::map<std::string, std::string> outside_tree() const { return snapshot_tree(outside.path()); }

  Installation inst;
  ondri::testing::TempDir outside;
};

TEST_F(LinkedAccount, AFilesRestoreNeverWritesOrDeletesThroughALinkOutside) {
  const auto before_outside = outside_tree();
  const auto before = snapshot_tree(inst.game());
  // The JSON is left open inside `createdPaths`, and each case closes it: the first with an empty
  // list, the second with one path below the link.
  const std::string point =
      R"({"formatVersion":1,"createdAtUnix":5,"includes":["WTF"],"filesOnly":true,"createdPaths":[)";
  struct Case {
    const char* label;
    Entries entries;
  };
  const Case cases[] = {
      {"a saved file",
       {{"WTF/Account/LINKED/SavedVariables/Outside.lua", "overwritten"},
        {"ondri-backup-metadata.json", point + "]}"}}},
      {"a created path",
       {{"ondri-backup-metadata.json", point + R"("WTF/Account/LINKED/Realm/NewChar"]})"}}},
  };
  // Both archives go into the same installation, so the number keeps their names apart.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto zip = write_zip(inst, "point" + std::to_string(n++) + ".zip", c.entries);
    auto r = restore_wow_backup(inst.at(), zip.string());
    ASSERT_FALSE(r);
    // The archive itself is well formed; it is the link on disk that makes the restore fail, hence
    // this code.
    EXPECT_EQ(r.error().code, BackupEngineErrorCode::restoreFailed);
    EXPECT_NE(r.error().message.find("is a link to a folder outside the installation"),
              std::string::npos)
        << r.error().message;
    EXPECT_EQ(outside_tree(), before_outside);
    EXPECT_EQ(snapshot_tree(inst.game()), before);
  }
}

TEST_F(LinkedAccount, ALinkInAReplacedRootStaysAndNothingIsWrittenThroughIt) {
  auto entry = create_wow_backup(inst.at(), BackupRequest{});
  ASSERT_TRUE(entry) << entry.error().message;
  // The backup was taken while this file held "precious", so a restore writing through the link
  // would bring that text back and the comparison would fail.
  outside.write("SavedVariables/Outside.lua", "changed since");
  const auto before_outside = outside_tree();
  auto r = restore_wow_backup(inst.at(), entry->backupPath);
  ASSERT_TRUE(r) << r.error().message;
  // The backup followed the link and holds its files, but no restore point
  // holds the link: it stays, and what it leads to is not the restore's.
  auto st = fs::status(inst.game() / "WTF/Account/LINKED", fs::Follow::no);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->type, fs::EntryType::symlink);
  EXPECT_EQ(outside_tree(), before_outside);
}

// A player's AddOn kept elsewhere and linked into the AddOns folder: a
// restore of a backup made before (or after) the link never deletes it.
TEST(RestoreSafety, ALinkedAddOnFolderIsLeftInPlace) {
  // The order matters because a link made after the backup is unknown to it, while one made before
  // was there to be followed.
  for (const bool linked_before_backup : {false, true}) {
    SCOPED_TRACE(linked_before_backup ? "linked before the backup" : "linked after the backup");
    Installation inst;
    build(inst);
    ondri::testing::TempDir elsewhere;
    elsewhere.write("Mine/Mine.toc", "## Title: Mine\n");
    const fs::Path link = inst.game() / "Interface/AddOns/Mine";
    if (linked_before_backup) {
      ASSERT_EQ(::symlink((elsewhere / "Mine").c_str(), link.c_str()), 0);
    }
    auto entry = create_wow_backup(inst.at(), BackupRequest{});
    ASSERT_TRUE(entry) << entry.error().message;
    if (!linked_before_backup) {
      ASSERT_EQ(::symlink((elsewhere / "Mine").c_str(), link.c_str()), 0);
    }
    // Gives the restore something to put back, so the test cannot pass merely because the AddOns
    // folder was never touched.
    inst.write("Interface/AddOns/Foo/Foo.toc", "## Title: Foo 2\n");

    auto r = restore_wow_backup(inst.at(), entry->backupPath);
    ASSERT_TRUE(r) << r.error().message;
    auto st = fs::status(link, fs::Follow::no);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->type, fs::EntryType::symlink);
    // Reads through the link, which shows that its target survived as well as the link itself.
    EXPECT_EQ(ondri::testing::read_all(link / "Mine.toc"), "## Title: Mine\n");
    EXPECT_EQ(inst.read("Interface/AddOns/Foo/Foo.toc"), "## Title: Foo\n");
  }
}

// Unlike a link further down, which stays, a link in place of WTF itself gives way to a real
// folder, and what it led to is left alone.
TEST(RestoreSafety, ARootThatIsALinkIsReplacedByAFolder) {
  Installation inst;
  build(inst);
  auto entry = create_wow_backup(inst.at(), BackupRequest{});
  ASSERT_TRUE(entry);
  ondri::testing::TempDir elsewhere;
  elsewhere.write("Config.wtf", "theirs");
  std::filesystem::rename(inst.game() / "WTF", inst.dir.path() / "old-wtf");
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (inst.game() / "WTF").c_str()), 0);
  auto r = restore_wow_backup(inst.at(), entry->backupPath);
  ASSERT_TRUE(r) << r.error().message;
  // Without `Follow::no` a link to a folder would also count as a folder here.
  EXPECT_EQ(fs::status(inst.game() / "WTF", fs::Follow::no)->type, fs::EntryType::directory);
  EXPECT_EQ(inst.read("WTF/Config.wtf"), "SET a 1\n");
  // This file has the same name as one in the backup, so a write through the old link would have
  // replaced its text.
  EXPECT_EQ(ondri::testing::read_all(elsewhere / "Config.wtf"), "theirs");
}

// What an interrupted restore may leave: a file where a folder must be, a
// folder where a file must be. Restoring the restore point removes them,
// after saving what they held in a restore point of its own.
TEST(RestoreSafety, ARestorePointRemovesWhatStandsInItsWay) {
  Installation inst;
  build(inst);
  const auto before = snapshot_tree(inst.game());
  FilesBackupRequest req;
  // Both files are blocked below in opposite ways: one by a file in place of a parent folder, the
  // other by a folder in place of the file.
  req.files = {"WTF/Account/ACC/SavedVariables/Foo.lua", "WTF/Config.wtf"};
  auto point = create_files_backup(inst.at(), req);
  ASSERT_TRUE(point) << point.error().message;

  // Each old entry has to go first, as a file and a folder cannot share a name.
  std::filesystem::remove_all(inst.game() / "WTF/Account");
  inst.write("WTF/Account", "a file where every account was");
  std::filesystem::remove(inst.game() / "WTF/Config.wtf");
  inst.write("WTF/Config.wtf/inside.txt", "a folder where a file was");

  auto r = restore_wow_backup(inst.at(), point->backupPath);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(inst.read("WTF/Config.wtf"), before.at("WTF/Config.wtf"));
  EXPECT_EQ(inst.read("WTF/Account/ACC/SavedVariables/Foo.lua"),
            before.at("WTF/Account/ACC/SavedVariables/Foo.lua"));
  // What stood in the way is in the restore point taken first.
  std::string saved_file, saved_folder_file;
  for (const auto& p : restore_points(inst)) {
    // Skips the point being restored, which leaves the one the restore took for itself.
    if (p == point->backupPath) continue;
    saved_file = test::entry_text(p, "WTF/Account");
    saved_folder_file = test::entry_text(p, "WTF/Config.wtf/inside.txt");
  }
  EXPECT_EQ(saved_file, "a file where every account was");
  EXPECT_EQ(saved_folder_file, "a folder where a file was");
}

TEST(RestoreSafety, AKilledRestoresStagingFolderGoesAtTheNextRestore) {
  Installation inst;
  build(inst);
  auto entry = create_wow_backup(inst.at(), BackupRequest{});
  ASSERT_TRUE(entry);
  // The child exits at once and is waited for, which yields a process number that was real and no
  // longer runs. `_exit` keeps the child from running the parent's exit handlers on the shared
  // test folder.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // For a child numbered 4321 the name is ".ondri-restore.4321-0.partial". The number of a live
  // process would not stand for a killed restore.
  const std::string stale = ".ondri-restore." + std::to_string(child) + "-0.partial";
  inst.write(stale + "/0", std::string(1000, 'x'));
  inst.write("WTF/Config.wtf", "changed");
  auto r = restore_wow_backup(inst.at(), entry->backupPath);
  ASSERT_TRUE(r) << r.error().message;
  // The leftover goes during an ordinary restore of an unrelated change, and that restore still
  // has to do its own work.
  EXPECT_FALSE(inst.exists(stale));
  EXPECT_EQ(inst.read("WTF/Config.wtf"), "SET a 1\n");
  // Nothing of the restore's own staging is left either.
  for (const auto& e : std::filesystem::directory_iterator(inst.game()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".ondri-restore")) << e.path();
}

}  // namespace
}  // namespace ondri::backup_engine
