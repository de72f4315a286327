// Destination checks: new, identical and conflicting files, links on the
// way, and the comparison in 64 KiB chunks.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures/fixtures.hpp"
#include "import_engine/destination.hpp"
#include "import_engine/test_support.hpp"

namespace ondri::import_engine {
namespace {

using test::RawZipEntry;

class Destination : public ::testing::Test {
 protected:
  test::Game game;
  std::filesystem::path package = game.root() / "p.ondri";
  std::vector<PackageEntry> entries;
  std::vector<RawZipEntry> raw;

  void file(std::string path, std::string content) {
    entries.push_back(PackageEntry{path, raw.size(), content.size(), false});
    raw.push_back(RawZipEntry::file(std::move(path), std::move(content)));
  }
  void folder(std::string path) {
    entries.push_back(PackageEntry{path, raw.size(), 0, true});
    raw.push_back(RawZipEntry::directory(path + "/"));
  }
  ImportResultOr<DestinationComparison> check(std::optional<ImportProfileMapping> m = {}) {
    ondri::testing::write_raw_zip(package, raw);
    return check_import_destination(game.text(), package.string(), entries, m);
  }
};

std::string pattern(std::size_t n, char salt = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7 + salt) & 0xFF);
  return s;
}

TEST_F(Destination, NewIdenticalAndConflictingFiles) {
  file("WTF/new.wtf", "n");
  folder("WTF/NewFolder");
  file("WTF/Deep/Missing/Parents/x.lua", "m");
  game.write("WTF/same.wtf", "same");
  file("WTF/same.wtf", "same");
  game.write("WTF/longer.wtf", "installed is longer");
  file("WTF/longer.wtf", "short");
  game.write("WTF/other.wtf", "abcd");
  file("WTF/other.wtf", "abce");
  auto r = check();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->newFiles, 2u);
  EXPECT_EQ(r->identicalFiles, 1u);
  EXPECT_EQ(r->conflicts, (std::vector<ImportConflict>{
                              {"WTF/longer.wtf", ImportConflictKind::fileContent, 19, 5},
                              {"WTF/other.wtf", ImportConflictKind::fileContent, 4, 4},
                          }));
}

TEST_F(Destination, SizesThatDifferAreJudgedWithoutReading) {
  const auto installed = game.write("WTF/x.wtf", "1234");
  file("WTF/x.wtf", "12345");
  fs::Faults faults;
  faults.fail_read(installed);
  auto r = check();
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->conflicts.size(), 1u);
  // The same size must be read, and a read that fails is the run's failure.
  game.write("WTF/x.wtf", "54321");
  auto failed = check();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ImportEngineErrorCode::importFailed);
  EXPECT_TRUE(failed.error().message.starts_with("Import failed: ")) << failed.error().message;
}

TEST_F(Destination, OneByteDifferenceInTheLastChunk) {
  // Below and above the size compared whole, the last chunk of each short.
  for (std::size_t size : {std::size_t{3 * 65536 + 100}, std::size_t{(9u << 20) + 12345}}) {
    SCOPED_TRACE(size);
    entries.clear();
    raw.clear();
    const std::string content = pattern(size);
    std::string changed = content;
    changed[size - 10] ^= 1;
    game.write("WTF/big.lua", changed);
    file("WTF/big.lua", content);
    game.write("WTF/same.lua", content);
    file("WTF/same.lua", content);
    auto r = check();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->identicalFiles, 1u);
    ASSERT_EQ(r->conflicts.size(), 1u);
    EXPECT_EQ(r->conflicts[0].path, "WTF/big.lua");
    EXPECT_EQ(r->conflicts[0].kind, ImportConflictKind::fileContent);
  }
}

TEST_F(Destination, ADamagedEntryIsThePackagesFault) {
  const std::string content = pattern(200'000);
  game.write("WTF/x.lua", content);
  file("WTF/x.lua", content);
  raw.back().crc = 7;
  auto r = check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ImportEngineErrorCode::invalidPackage);
}

TEST_F(Destination, TypeMismatchesBothWays) {
  game.write("WTF/was-file", "12345");
  folder("WTF/was-file");
  std::filesystem::create_directories(game.path() / "WTF/was-folder");
  file("WTF/was-folder", "abc");
  std::filesystem::create_directories(game.path() / "WTF/both");
  folder("WTF/both");
  ASSERT_EQ(::mkfifo((game.path() / "WTF/pipe").c_str(), 0600), 0);
  file("WTF/pipe", "");  // never opened: reading a pipe would wait for ever
  auto r = check();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->conflicts, (std::vector<ImportConflict>{
                              {"WTF/pipe", ImportConflictKind::typeMismatch, 0, 0},
                              {"WTF/was-file", ImportConflictKind::typeMismatch, 5, std::nullopt},
                              {"WTF/was-folder", ImportConflictKind::typeMismatch, std::nullopt, 3},
                          }));
  EXPECT_EQ(r->newFiles, 0u);
}

TEST_F(Destination, ALinkOnTheWayIsRefused) {
  const auto outside = game.root() / "outside";
  std::filesystem::create_directories(outside / "SavedVariables");
  std::filesystem::create_directories(game.path() / "WTF/Account");
  std::filesystem::create_symlink(outside, game.path() / "WTF/Account/A");
  file("WTF/Config.wtf", "c");
  file("WTF/Account/A/SavedVariables/missing.lua", "x");
  auto r = check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ImportEngineErrorCode::invalidInstallationPath);
  EXPECT_EQ(r.error().message, "Import destination contains a symbolic link or junction: " +
                                   (game.path() / "WTF/Account/A").string());

  entries.clear();
  raw.clear();
  std::filesystem::create_symlink(outside / "target.lua", game.path() / "WTF/link.lua");
  file("WTF/link.lua", "x");
  auto to_file = check();
  ASSERT_FALSE(to_file);
  EXPECT_EQ(to_file.error().code, ImportEngineErrorCode::invalidInstallationPath);
}

TEST_F(Destination, ExistingNamesAreFoundWithoutLetterCase) {
  game.write("wtf/account/MAIN/SavedVariables/ElvUI.lua", "same");
  std::filesystem::remove(game.path() / "WTF");
  file("WTF/Account/Main/SavedVariables/ElvUI.lua", "same");
  file("WTF/Account/Main/SavedVariables/New.lua", "new");
  auto r = check();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->identicalFiles, 1u);
  EXPECT_EQ(r->newFiles, 1u);
  DestinationResolver resolver(game.path());
  EXPECT_EQ(resolver.resolve("WTF/Account").filename(), "account");
  // The exact spelling wins when both exist, else the first in byte order.
  std::filesystem::create_directories(game.path() / "Wtf");
  EXPECT_EQ(DestinationResolver(game.path()).resolve("wtf").filename(), "wtf");
  EXPECT_EQ(DestinationResolver(game.path()).resolve("WTF").filename(), "Wtf");
}

TEST_F(Destination, AdaptedContentDecidesUnderACharacterMapping) {
  const ImportProfileMapping m{{"Main", "RealmOne", "Alpha"}, {"Alt", "RealmTwo", "Beta"}};
  const std::string packaged =
      fixtures::saved_variables_text({"ElvDB"}, {{"Alpha - RealmOne", "Raid"}}, 400, 1);
  const std::string adapted = rewrite_profile_bindings(packaged, m).content;
  ASSERT_NE(adapted, packaged);
  game.write("WTF/Account/Alt/SavedVariables/ElvUI.lua", adapted);
  file("WTF/Account/Alt/SavedVariables/ElvUI.lua", packaged);
  auto r = check(m);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->identicalFiles, 1u);
  EXPECT_TRUE(r->conflicts.empty());
  // Without the mapping the stored bytes differ.
  auto plain = check();
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->conflicts.size(), 1u);
  EXPECT_EQ(plain->conflicts[0].packageSizeBytes, packaged.size());
  // Installed as stored, under the mapping: a conflict whose size is the adapted one.
  game.write("WTF/Account/Alt/SavedVariables/ElvUI.lua", packaged);
  auto differs = check(m);
  ASSERT_TRUE(differs);
  ASSERT_EQ(differs->conflicts.size(), 1u);
  EXPECT_EQ(differs->conflicts[0].packageSizeBytes, adapted.size());
}

TEST_F(Destination, ConflictsSortByBytes) {
  for (const char* p : {"WTF/a/b", "WTF/Account/a/x", "WTF/Account/A/x"}) game.write(p, "old");
  file("WTF/Account/a/x", "new");
  file("WTF/a/b", "new");
  file("WTF/a", "file where a folder is");
  file("WTF/Account/A/x", "new");
  auto r = check();
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::string> paths;
  for (const auto& c : r->conflicts) paths.push_back(c.path);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"WTF/Account/A/x", "WTF/Account/a/x", "WTF/a", "WTF/a/b"}));
  EXPECT_EQ(path_to_slash_string(std::string_view("Interface\\AddOns\\X\\X.toc")),
            "Interface/AddOns/X/X.toc");
}

}  // namespace
}  // namespace ondri::import_engine
