/*
 * Checks the fingerprint functions against fixed numbers and against a second computation. The
 * reference namespace rebuilds the hash, the choice of files and the folder value, and its results
 * are compared with those for a generated installation. Plain tests cover the two pure hash
 * functions and the cancel map; the others share a fixture that owns a temporary game tree and a
 * log file. The fixture's run helper checks the installation path first, then collects the result
 * together with the progress records, so order, counts and log lines can be compared.
 */
#include "addon_scanner/fingerprint/fingerprint.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "fixtures/fixtures.hpp"
#include "support/log/log.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::addon_scanner {
namespace {

using ondri::testing::read_all;
using ondri::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace stdfs = std::filesystem;

// A second computation of the fingerprints, written from the algorithm's
// description rather than from the code above: byte by byte, one file after
// the other, with the standard library's own directory walk.
namespace reference {

// The length is part of the start value, so the bytes must already be filtered: "a b" has to hash
// with length 2, not 3.
std::uint32_t murmur2(const std::vector<unsigned char>& d, std::uint32_t seed) {
  const std::uint32_t m = 1540483477u;
  std::uint32_t h = seed ^ static_cast<std::uint32_t>(d.size());
  std::size_t i = 0;
  for (; i + 4 <= d.size(); i += 4) {
    // Bytes are joined low byte first, whatever the machine's byte order. The top byte is made
    // unsigned before its shift, because a promoted int shifted by 24 could reach the sign bit.
    std::uint32_t k = d[i] + (d[i + 1] << 8) + (d[i + 2] << 16) + (std::uint32_t(d[i + 3]) << 24);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
  }
  // Up to three bytes remain. With 6 bytes, i is 4 and t is 2: d[5] goes in at bit 8, d[4] at bit
  // 0, and one multiplication follows. With t at 0 that multiplication is left out.
  const std::size_t t = d.size() - i;
  if (t == 3) h ^= std::uint32_t(d[i + 2]) << 16;
  if (t >= 2) h ^= std::uint32_t(d[i + 1]) << 8;
  if (t >= 1) {
    h ^= d[i];
    h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

std::uint32_t file_print(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Stream buffer iterators hand over raw bytes. Formatted reading would skip white space by
  // itself, including the vertical tab and form feed that have to count.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::erase_if(bytes, [](unsigned char c) { return c == 9 || c == 10 || c == 13 || c == 32; });
  return murmur2(bytes, 1);
}

std::optional<std::uint32_t> folder_print(const stdfs::path& folder) {
  std::vector<std::uint32_t> prints;
  for (auto it = stdfs::recursive_directory_iterator(folder); it != stdfs::end(it); ++it) {
    // Links are sorted out first because is_regular_file looks through a link, so a linked .lua
    // file would otherwise be counted.
    if (it->is_symlink()) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    const std::string name = it->path().filename().string();
    const auto dot = name.rfind('.');
    // A dot at the very start begins no extension: ".lua" has its last dot at 0 and is passed
    // over, while "..lua" has it at 1 and counts.
    if (dot == std::string::npos || dot == 0) continue;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return std::tolower(c); });
    if (ext == "lua" || ext == "xml" || ext == "toc") prints.push_back(file_print(it->path()));
  }
  // A folder without counted files has no value at all, which is not the same as the hash of an
  // empty text.
  if (prints.empty()) return std::nullopt;
  // Sorted as numbers before they become text: 7, 300 and 12 join to "712300", where text order
  // would give "123007".
  std::sort(prints.begin(), prints.end());
  std::string joined;
  for (auto p : prints) joined += std::to_string(p);
  return murmur2(std::vector<unsigned char>(joined.begin(), joined.end()), 1);
}

}  // namespace reference

// The expected numbers are literals, so this test does not lean on the reference. Inputs that
// differ only in the four dropped bytes share one value, and a file of nothing else equals an
// empty file.
TEST(FileFingerprint, DropsExactlyTheFourWhiteSpaceBytes) {
  struct Case {
    std::string bytes;
    std::uint32_t want;
  };
  const Case cases[] = {
      {"abc", 1621425345u},
      {"a b\tc\r\n", 1621425345u},
      {"", 1540447798u},
      {" \t\r\n\n ", 1540447798u},
  };
  for (const auto& c : cases) EXPECT_EQ(addon_file_fingerprint(c.bytes), c.want) << c.bytes;
  // Vertical tab, form feed and NUL are kept.
  for (std::string kept : {std::string("\v"), std::string("\f"), std::string(1, '\0')})
    EXPECT_NE(addon_file_fingerprint("abc" + kept), 1621425345u);
}

TEST(FolderFingerprint, SortsThePrintsAndKeepsDuplicates) {
  EXPECT_EQ(addon_folder_fingerprint({}), std::nullopt);
  // One empty file: MurmurHash2 of the text "1540447798".
  EXPECT_EQ(addon_folder_fingerprint({1540447798u}), 100803977u);
  // The walk may deliver files in another order, so the order of the input must not matter.
  EXPECT_EQ(addon_folder_fingerprint({7, 300, 12}), addon_folder_fingerprint({300, 12, 7}));
  EXPECT_EQ(addon_folder_fingerprint({7, 300, 12}),
            reference::murmur2({'7', '1', '2', '3', '0', '0'}, 1));
  // Joined, these are "55" and "5", so removing equal prints would be noticed.
  EXPECT_NE(addon_folder_fingerprint({5, 5}), addon_folder_fingerprint({5}));
  // The largest value has to sort as unsigned, giving "04294967295"; taken as signed it would be
  // -1 and come first.
  EXPECT_EQ(addon_folder_fingerprint({4294967295u, 0}),
            reference::murmur2({'0', '4', '2', '9', '4', '9', '6', '7', '2', '9', '5'}, 1));
}

// Each test gets its own temporary folder. The game folder inside it does not exist until a test
// writes there, which the path checks rely on.
class Fingerprint : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log::init({.folder = dir.path() / "logs", .to_stdout = false}));
  }
  // Points the log away from the temporary folder while that still exists; dir is destroyed only
  // after TearDown.
  void TearDown() override { log::init({.folder = std::nullopt, .to_stdout = false}); }

  std::string game() const { return (dir / "game").string(); }
  stdfs::path addons() const { return dir / "game/Interface/AddOns"; }
  void file(std::string_view rel, std::string_view content = "x = 1\n") const {
    dir.write("game/Interface/AddOns/" + std::string(rel), content);
  }
  // A missing log file reads as empty text, so tests can also assert that something was not
  // logged.
  std::string log_text() const {
    const auto p = dir / "logs" / std::string(log::kLogFileName);
    return stdfs::exists(p) ? read_all(p) : std::string();
  }

  struct Run {
    Result<std::vector<AddonFingerprint>, AddonScanError> result;
    std::vector<FingerprintProgress> progress;
  };
  // Takes the two steps in the order a caller must, and returns an error from either in the same
  // result. A null cancel becomes a fresh, unset flag. The extra callback runs after the record is
  // stored, so a record that triggers a cancel is still found in progress.
  Run run(const std::vector<std::string>& names, CancelFlag cancel = nullptr,
          std::function<void(const FingerprintProgress&)> also = nullptr) const {
    Run r{std::vector<AddonFingerprint>{}, {}};
    if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
    // The path checked first, as the command does.
    auto at = check_installation(game());
    if (!at) {
      r.result = std::unexpected(at.error());
      return r;
    }
    r.result = fingerprint_wow_addons(*at, names, cancel, [&](const FingerprintProgress& p) {
      r.progress.push_back(p);
      if (also) also(p);
    });
    return r;
  }

  TempDir dir;
};

// Keeps the order, so a comparison with ElementsAre also checks the sorting.
std::vector<std::string> names_of(const std::vector<AddonFingerprint>& prints) {
  std::vector<std::string> out;
  for (const auto& p : prints) out.push_back(p.directoryName);
  return out;
}

TEST_F(Fingerprint, FixtureAddOnsMatchTheReferenceComputation) {
  fixtures::FixtureSpec spec;
  spec.addons = 40;
  spec.characters = 1;
  spec.realms = 1;
  const auto inst = fixtures::build_installation(dir / "wow", spec);
  // A bigger folder, so that many files of one folder are read at once.
  const auto big = inst.game_path / "Interface/AddOns" / inst.addons.front().folder / "Libs";
  stdfs::create_directories(big);
  // Contents run from the ending alone at i = 0 to 299 * 97 = 29003 letters plus the ending. As 97
  // leaves 1 when divided by 4, the sizes reach each tail length of the hash. Of the ending only
  // "end" is hashed.
  for (int i = 0; i < 300; ++i) {
    std::ofstream(big / fmt::format("Lib{:03}.lua", i))
        << std::string(static_cast<std::size_t>(i) * 97, static_cast<char>('a' + i % 26))
        << "\r\n\t  end";
  }

  std::vector<std::string> names;
  std::vector<AddonFingerprint> want;
  for (const auto& a : inst.addons) {
    names.push_back(a.folder);
    if (auto p = reference::folder_print(inst.game_path / "Interface/AddOns" / a.folder))
      want.push_back({a.folder, *p});
  }
  // The result is ordered by directoryName, so the expected list has to be as well.
  std::sort(want.begin(), want.end(),
            [](const auto& a, const auto& b) { return a.directoryName < b.directoryName; });
  // Guards the comparison: an AddOn without a counted file would be absent from the expected list
  // and go unchecked.
  ASSERT_EQ(want.size(), inst.addons.size());
  // A null progress callback is passed on purpose here; the call has to work without one.
  auto got = fingerprint_wow_addons(check_installation(inst.game_path.string()).value(), names,
                                    std::make_shared<std::atomic<bool>>(false), nullptr);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(*got, want);
}

TEST_F(Fingerprint, OnlyLuaXmlAndTocFilesCount) {
  struct Case {
    std::string name;
    bool counted;
  };
  const Case cases[] = {
      {"Core.lua", true},   {"Core.LUA", true},  {"frames.Xml", true}, {"A.toc", true},
      {"..lua", true},      {"x.luac", false},   {".lua", false},      {"lua", false},
      {"notes.txt", false}, {"icon.tga", false}, {"tex.blp", false},   {"core.lua.bak", false},
      {"Core.lua.", false},
  };
  // Each name gets a folder of its own beside one file that counts, so the size is 2 or 1 and a
  // rejected name cannot be confused with a walk that found nothing.
  for (const auto& c : cases) {
    TempDir d;
    const auto folder = d / "A";
    d.write("A/only.lua", "base");
    d.write("A/" + c.name, "body");
    std::vector<std::uint32_t> hashes;
    ASSERT_TRUE(fingerprint_folder_files(folder, hashes).has_value());
    EXPECT_EQ(hashes.size(), c.counted ? 2u : 1u) << c.name;
  }
}

// Having nothing to fingerprint is not a failure: Media is announced in progress but yields
// neither a record nor a warning.
TEST_F(Fingerprint, AFolderOfPicturesAndTextGivesNoRecordAndNoWarning) {
  file("Media/readme.txt");
  file("Media/icon.tga");
  file("Media/tex.blp");
  file("Real/Real.toc");
  auto r = run({"Media", "Real"});
  ASSERT_TRUE(r.result.has_value());
  EXPECT_THAT(names_of(*r.result), ElementsAre("Real"));
  EXPECT_EQ(r.progress.size(), 2u);
  EXPECT_THAT(log_text(), ::testing::Not(HasSubstr("WARN")));
}

TEST_F(Fingerprint, LinksAreNeitherMatchedNorFollowed) {
  file("Real/Real.toc", "## Title: Real");
  file("Real/Core.lua");
  file("Other/Deep/Module.lua", "other module");
  file("Other/Other.toc");
  stdfs::create_directory_symlink(addons() / "Real", addons() / "Linked");
  // Prints of Other are taken before the links are added. If the linked file were counted or the
  // linked folder entered, the later folder value would differ from this one.
  std::vector<std::uint32_t> before;
  ASSERT_TRUE(fingerprint_folder_files(addons() / "Other", before).has_value());
  stdfs::create_directory_symlink(addons() / "Real", addons() / "Other/Sub");
  stdfs::create_symlink(addons() / "Real/Core.lua", addons() / "Other/Core.lua");

  auto r = run({"Linked", "Other"});
  ASSERT_TRUE(r.result.has_value());
  ASSERT_THAT(names_of(*r.result), ElementsAre("Other"));
  EXPECT_EQ(r.result->front().fingerprint, *addon_folder_fingerprint(before));
  // Only Other is announced; the link named Linked is not taken for an AddOn folder.
  ASSERT_EQ(r.progress.size(), 1u);
}

TEST_F(Fingerprint, NamesMatchWithoutLetterCaseAndAreNotTrimmed) {
  file("ElvUI/ElvUI.toc");
  file("Ärger/Ärger.toc");
  // Five names give a total of 4: "ElvUI" and "elvui" are one, while " ElvUI" and "Missing" match
  // no folder yet still count. The result carries the spelling on disk, "Ärger", although "ÄRGER"
  // was asked for.
  auto r = run({"ElvUI", "elvui", " ElvUI", "ÄRGER", "Missing"});
  ASSERT_TRUE(r.result.has_value());
  EXPECT_THAT(names_of(*r.result), ElementsAre("ElvUI", "Ärger"));
  ASSERT_EQ(r.progress.size(), 2u);
  EXPECT_EQ(r.progress[0], (FingerprintProgress{0, 4, "ElvUI"}));
  EXPECT_EQ(r.progress[1], (FingerprintProgress{1, 4, "Ärger"}));
}

TEST_F(Fingerprint, ChecksThePathsBeforeLookingAtTheNames) {
  EXPECT_EQ(
      check_installation(game()).error(),
      (AddonScanError{AddonScanErrorCode::invalidInstallationPath,
                      "The selected path is not a valid WoW installation directory: " + game()}));
  stdfs::create_directories(dir / "game/Interface");
  // The empty list has to fail too, which shows that the AddOns folder is checked even when there
  // is nothing to look up.
  for (auto names : {std::vector<std::string>{}, std::vector<std::string>{"A"}}) {
    auto r = run(names);
    ASSERT_FALSE(r.result.has_value());
    EXPECT_EQ(r.result.error().code, AddonScanErrorCode::addonsDirectoryMissing);
    EXPECT_EQ(r.result.error().message,
              "Missing AddOns directory at " + (dir / "game/Interface/AddOns").string());
  }
  // An AddOns path that is a file is missing too.
  dir.write("game/Interface/AddOns", "");
  EXPECT_EQ(run({"A"}).result.error().code, AddonScanErrorCode::addonsDirectoryMissing);
  // The plain file has to go before a folder of the same name can be made.
  stdfs::remove(addons());
  file("A/A.toc");
  auto empty = run({});
  ASSERT_TRUE(empty.result.has_value());
  EXPECT_TRUE(empty.result->empty());
  EXPECT_TRUE(empty.progress.empty());
}

TEST_F(Fingerprint, AFolderThatCannotBeReadIsLeftOutWithOneWarning) {
  file("A/A.toc");
  file("B/B.toc");
  file("B/Sub/Core.lua");
  file("C/C.toc");
  fs::ScopedFaults faults;
  faults.fail_read(addons() / "B/Sub/Core.lua");
  auto r = run({"A", "B", "C"});
  ASSERT_TRUE(r.result.has_value());
  EXPECT_THAT(names_of(*r.result), ElementsAre("A", "C"));
  // Only a folder that succeeded raises completed: A is announced at 0 and B at 1, and since B
  // fails, C is announced at 1 again.
  std::vector<std::uint64_t> completed;
  for (const auto& p : r.progress) completed.push_back(p.completed);
  EXPECT_THAT(completed, ElementsAre(0, 1, 1));
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("[ondri_lib::addon_scanner::fingerprint][WARN] Could not fingerprint "
                             "B: AddOn scan failed: Could not read " +
                             (addons() / "B/Sub/Core.lua").string() + ": "));
  // One line feed in the whole log means the failure was logged once and nothing else was.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// Files are read in parallel, but the error must not depend on which read fails first. With b and
// c.lua failing, b is reported; once a.lua fails as well, a.lua is, because it comes earlier in
// the walk.
TEST_F(Fingerprint, TheFirstFailureOfTheWalkIsTheOneReported) {
  file("A/a.lua");
  file("A/b/Core.lua");
  file("A/c.lua");
  fs::ScopedFaults faults;
  faults.fail_read(addons() / "A/b");
  faults.fail_read(addons() / "A/c.lua");
  // Starts with one entry, so that anything appended by a failed folder would show.
  std::vector<std::uint32_t> hashes{1};
  auto r = fingerprint_folder_files(addons() / "A", hashes);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, AddonScanErrorCode::scanFailed);
  EXPECT_THAT(r.error().message, ::testing::StartsWith("AddOn scan failed: Could not read " +
                                                       (addons() / "A/b").string()));
  faults.fail_read(addons() / "A/a.lua");
  EXPECT_THAT(fingerprint_folder_files(addons() / "A", hashes).error().message,
              ::testing::StartsWith("AddOn scan failed: Could not read " +
                                    (addons() / "A/a.lua").string()));
  EXPECT_THAT(hashes, ElementsAre(1));  // a failed folder appends nothing
}

TEST_F(Fingerprint, ACancelStopsBeforeTheNextFolderAndAnswersWhatIsDone) {
  file("A/A.toc");
  file("B/B.toc");
  file("C/C.toc");
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  auto before = run({"A", "B", "C"}, cancel);
  ASSERT_TRUE(before.result.has_value());
  EXPECT_TRUE(before.result->empty());
  EXPECT_TRUE(before.progress.empty());

  cancel->store(false);
  // Names are given in reverse, yet folders are visited as A, B, C. The flag is set when B is
  // announced; B is still finished, and C is neither announced nor read.
  auto during = run({"C", "B", "A"}, cancel, [&](const FingerprintProgress& p) {
    if (p.completed == 1) cancel->store(true);  // while B is read
  });
  ASSERT_TRUE(during.result.has_value());
  EXPECT_THAT(names_of(*during.result), ElementsAre("A", "B"));
  EXPECT_EQ(during.progress.size(), 2u);
}

// The first flag stays unset after the cancel because its key now leads to the second one. The map
// outlives the test, so the key is removed at the end.
TEST(FingerprintCancelMap, ALaterRegistrationReplacesTheFlag) {
  auto first = register_fingerprint_cancel_flag("k");
  auto second = register_fingerprint_cancel_flag("k");
  cancel_addon_fingerprint("k");
  EXPECT_FALSE(first->load());
  EXPECT_TRUE(second->load());
  remove_fingerprint_cancel_flag("k");
  auto third = register_fingerprint_cancel_flag("k");
  cancel_addon_fingerprint("K");  // keys are exact
  EXPECT_FALSE(third->load());
  remove_fingerprint_cancel_flag("k");
  cancel_addon_fingerprint("k");
  EXPECT_FALSE(third->load());
}

}  // namespace
}  // namespace ondri::addon_scanner
