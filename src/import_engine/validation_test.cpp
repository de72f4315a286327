// Package validation under hostile archives: every case gets its own error,
// and nothing is written anywhere.
#include <gtest/gtest.h>

#include <fstream>

#include "import_engine/import_engine.hpp"
#include "import_engine/test_support.hpp"

namespace ondri::import_engine {
namespace {

using test::base_entries;
using test::Game;
using test::RawZipEntry;
using Code = ImportEngineErrorCode;

RawZipEntry file(std::string name, std::string content = "x") {
  return RawZipEntry::file(std::move(name), std::move(content));
}
RawZipEntry dir(std::string name) { return RawZipEntry::directory(std::move(name)); }

// Wraps the entries under test in an otherwise valid package, so a refusal comes from them. They
// go last, after the base entries and one 14-byte AddOn file that already claims
// Interface/AddOns/Foo/Foo.toc.
std::vector<RawZipEntry> plus(std::vector<RawZipEntry> more) {
  auto out = base_entries();
  out.push_back(file("Interface/AddOns/Foo/Foo.toc", "## Version: 1\n"));
  for (auto& m : more) out.push_back(std::move(m));
  return out;
}

// The outcome a case wants. An empty Expect leaves code unset, which is why {} in the case tables
// means that the package must be accepted.
struct Expect {
  std::optional<Code> code;  // nullopt: valid
  std::string message;       // the whole message, or a part of it when `part`
  bool part = false;
};

// Holds a temporary game tree and one package path inside it, which the cases overwrite in turn.
class Validation : public ::testing::Test {
 protected:
  Game game;
  // Must stay declared after game: members are initialized in declaration order, and this
  // initializer calls game.root().
  std::filesystem::path package = game.root() / "in" / "p.ondri";
  // The folder has to exist up front, as an ofstream opened on the package path does not create
  // missing parents.
  void SetUp() override { std::filesystem::create_directories(package.parent_path()); }

  ImportResultOr<ValidatedPackage> validate(const std::vector<RawZipEntry>& raw,
                                            std::optional<CharacterTarget> target = {}) {
    ondri::testing::write_raw_zip(package, raw);
    // Taken after the package is written, because the package lies under the same root. Any
    // difference afterwards is then the work of validation alone.
    const auto before = test::snapshot(game.root());
    auto r = validate_import_package(package.string(), target);
    EXPECT_EQ(test::snapshot(game.root()), before) << "validation wrote something";
    return r;
  }

  // Runs one package and compares the error. The ASSERT returns from this function only, so a
  // table of cases goes on after a failure, and the trace says which label failed.
  void check(const std::string& label, const std::vector<RawZipEntry>& raw, const Expect& want,
             std::optional<CharacterTarget> target = {}) {
    SCOPED_TRACE(label);
    auto r = validate(raw, target);
    if (!want.code) {
      // gtest evaluates the streamed text only when the expectation fails, so error() is not
      // touched on a result that holds a value.
      EXPECT_TRUE(r) << r.error().message;
      return;
    }
    ASSERT_FALSE(r) << "accepted";
    EXPECT_EQ(r.error().code, *want.code) << r.error().message;
    if (want.part) {
      EXPECT_NE(r.error().message.find(want.message), std::string::npos) << r.error().message;
    } else {
      EXPECT_EQ(r.error().message, want.message);
    }
  }
};

// Adds the prefix that invalid-package messages carry, so cases spell out only the rest, and the
// whole message must match.
Expect invalid(std::string text) {
  return {Code::invalidPackage, "Import package is invalid: " + text};
}
// Adds no prefix and looks for the text anywhere in the message. Used where the wording comes from
// the zip or JSON reader, or where only the refusal itself matters.
Expect invalid_part(std::string text) { return {Code::invalidPackage, text, true}; }
// Limit messages carry no prefix, so the text is the whole message.
Expect limit(std::string text) { return {Code::packageLimitExceeded, text}; }

TEST_F(Validation, CountsOnlyAcceptedEntries) {
  auto raw = test::with_manifest(
      {dir("Interface/"), dir("Interface/AddOns/"), dir("WTF/"),
       file("Interface/AddOns/Foo/Foo.toc"), file("WTF/Config.wtf", "SET a 1\n"),
       file("screenshots/01.png", "png"), file("screenshots/02.png", "png")});
  auto r = validate(raw);
  ASSERT_TRUE(r) << r.error().message;
  const auto& v = r->validation;
  EXPECT_TRUE(v.valid);
  // Eight entries go in, counting the manifest. The manifest and the two screenshots return before
  // anything is recorded, which leaves three folders and two files.
  EXPECT_EQ(v.entryCount, 5u);
  EXPECT_EQ(v.fileCount, 2u);
  EXPECT_EQ(v.directoryCount, 3u);
  // One byte for Foo.toc with its default content "x" and eight for "SET a 1\n". The pictures'
  // bytes are not part of the total.
  EXPECT_EQ(v.uncompressedSizeBytes, 1u + 8u);
  EXPECT_EQ(v.createdAtUnix, "1700000000");
  EXPECT_EQ(v.gameVersionLabel, "_retail_");
  ASSERT_EQ(r->entries.size(), 5u);
  EXPECT_EQ(r->entries[3].relativePath, "Interface/AddOns/Foo/Foo.toc");
  // archiveIndex is the position in the zip, which later reads use. It equals the position in
  // entries here only because the skipped entries come after this one.
  EXPECT_EQ(r->entries[3].archiveIndex, 3u);
  EXPECT_FALSE(r->requiresTargetCharacter);
}

TEST_F(Validation, EntryPathsThatLeaveTheTreeOrReplaceARoot) {
  struct Case {
    std::string name;
    // Only selects the builder. The validator itself takes an entry for a folder when its name
    // ends in a slash or backslash.
    bool directory;
    Expect want;
  };
  // For names refused while they are split: a parent step, a root, a drive or share prefix, or a
  // NUL.
  auto archive_path = [](std::string n) { return invalid("Unsupported archive entry path: " + n); };
  // For names that split cleanly but lie outside the accepted trees, or that put a file where a
  // folder belongs.
  auto package_path = [](std::string n) { return invalid("Unsupported package path: " + n); };
  auto windows = [](std::string why, std::string n) {
    return invalid("Package path cannot be stored on Windows, " + why + ": " + n);
  };
  // The explicit length of 14 keeps the bytes after the NUL. Built from the bare literal, the
  // string would end at "WTF/a", which is an acceptable path.
  const std::string nul("WTF/a\0/../../x", 14);
  // Depth decides many of the folder cases: wtf/account/ACC has three components and is refused as
  // a file, while WTF/Account/A/macros-cache.txt has four and passes. Accepted AddOn files use Bar
  // because plus() already claims Foo.toc. The screenshots test looks at the first component as
  // written, so "./screenshots/01.png" misses it and fails as an ordinary path, while
  // "screenshots/../../escape.png" is skipped before its path is classified.
  const Case cases[] = {
      {"../WTF/x", false, archive_path("../WTF/x")},
      {"/WTF/x", false, archive_path("/WTF/x")},
      {"\\WTF\\x", false, archive_path("\\WTF\\x")},
      {"C:WTF/x", false, archive_path("C:WTF/x")},
      {"C:/WTF/x", false, archive_path("C:/WTF/x")},
      {"\\\\server\\share\\WTF\\x", false, archive_path("\\\\server\\share\\WTF\\x")},
      {"//server/share/WTF/x", false, archive_path("//server/share/WTF/x")},
      {"\\\\?\\C:\\WTF\\x", false, archive_path("\\\\?\\C:\\WTF\\x")},
      {"WTF/../../x", false, archive_path("WTF/../../x")},
      {"WTF\\..\\..\\x", false, archive_path("WTF\\..\\..\\x")},
      {"Interface/AddOns/Foo/../../../../x", false,
       archive_path("Interface/AddOns/Foo/../../../../x")},
      {nul, false, archive_path(nul)},
      // A file in place of a root would replace the user's whole tree.
      {"WTF", false, package_path("WTF")},
      {"wtf", false, package_path("wtf")},
      {"Interface", false, package_path("Interface")},
      {"Interface/AddOns", false, package_path("Interface/AddOns")},
      {"interface\\addons", false, package_path("interface\\addons")},
      {"./WTF", false, package_path("./WTF")},
      // ... and so would a file where the game keeps a folder.
      {"WTF/Account", false, package_path("WTF/Account")},
      {"wtf/account/ACC", false, package_path("wtf/account/ACC")},
      {"WTF/Account/A/SavedVariables", false, package_path("WTF/Account/A/SavedVariables")},
      {"WTF/Account/A/R/C/savedvariables", false, package_path("WTF/Account/A/R/C/savedvariables")},
      {"Interface/AddOns/Bar", false, package_path("Interface/AddOns/Bar")},
      {"WTF/Account/A/macros-cache.txt", false, {}},
      {"WTF/Account/A/R/C", false, {}},  // a file of the realm's folder
      {"Interface/AddOns/Bar/Bar.toc", false, {}},
      {"Interface/readme.txt", false, package_path("Interface/readme.txt")},
      {"Fonts/font.ttf", false, package_path("Fonts/font.ttf")},
      {"x/ondri-export-metadata.json", false, package_path("x/ondri-export-metadata.json")},
      {"Ondri-export-metadata.json", false, package_path("Ondri-export-metadata.json")},
      {"./screenshots/01.png", false, package_path("./screenshots/01.png")},
      {"./WTF/Config.wtf", false, {}},
      {"interface\\addons\\Bar\\Bar.toc", false, {}},
      {"Interface/AddOns/Bar/", true, {}},
      {"WTF/Account/", true, {}},
      {"Screenshots/", true, {}},
      {"screenshots/../../escape.png", false, {}},  // pictures are never written
      // Names Windows cannot hold: the game's platform would map them onto others.
      {"WTF/C:x", false,
       windows("a name in it holds a character Windows does not allow in names", "WTF/C:x")},
      {"WTF/CON", false, windows("a name in it is a device name Windows reserves", "WTF/CON")},
      {"WTF/Account/A/SavedVariables/nul.lua", false,
       windows("a name in it is a device name Windows reserves",
               "WTF/Account/A/SavedVariables/nul.lua")},
      {"WTF/Account/A./x.lua", false,
       windows("a name in it ends with a dot", "WTF/Account/A./x.lua")},
      {"Interface/AddOns/Foo /Foo.toc", false,
       windows("a name in it ends with a space", "Interface/AddOns/Foo /Foo.toc")},
      {"WTF/" + std::string(256, 'x'), false,
       windows("a name in it is longer than 255 bytes", "WTF/" + std::string(256, 'x'))},
      {"Interface/AddOns/Foo/a?b.lua", false,
       windows("a name in it holds a character Windows does not allow in names",
               "Interface/AddOns/Foo/a?b.lua")},
      {"WTF/con .txt", false, {}},
      {"WTF/.bak", false, {}},
  };
  for (const auto& c : cases) {
    auto e = c.directory ? dir(c.name) : file(c.name);
    check(c.name, test::with_manifest(plus({e})), c.want);
  }
}

TEST_F(Validation, ClassifyKeepsTheArchiveLetterCase) {
  auto r = classify_import_entry_path("interface\\addons\\Foo\\Foo.toc", false);
  ASSERT_TRUE(r);
  // Root names are compared without regard to case, but the result keeps the archive's spelling.
  // Only the separators change.
  EXPECT_EQ(*r, "interface/addons/Foo/Foo.toc");
  // A bare Interface is accepted as a folder only, and the trailing separator is dropped from the
  // result.
  EXPECT_EQ(*classify_import_entry_path("Interface/", true), "Interface");
  // Neither the leading "." nor the doubled slash leaves a component behind.
  EXPECT_EQ(*classify_import_entry_path("./WTF//Config.wtf", false), "WTF/Config.wtf");
}

TEST_F(Validation, EntryKindsTheImportRefuses) {
  auto link = file("Interface/AddOns/Foo/link", "/etc/passwd");
  // The Unix mode sits in the upper 16 bits of the external attributes. Octal 0120777 masked with
  // 0xF000 gives 0xA000, the symbolic link type.
  link.external = 0120777u << 16;
  auto picture_link = file("screenshots/01.png", "../../x");
  // The same mode is accepted here, because entries under screenshots are skipped before the link
  // check.
  picture_link.external = 0120777u << 16;
  auto encrypted = file("WTF/Config.wtf");
  // Bit 0 of a zip entry's flags marks it as encrypted.
  encrypted.flags = 1;
  auto encrypted_picture = file("screenshots/02.png");
  // Unlike the link, this is refused even among the pictures: encryption and compression method
  // are checked before the screenshots skip.
  encrypted_picture.flags = 1;
  auto bzip2 = file("WTF/Config.wtf");
  // Only methods 0 (stored) and 8 (deflate) are accepted; 12 is bzip2.
  bzip2.method = 12;
  auto lzma = file("WTF/Config.wtf");
  lzma.method = 14;
  auto bad_crc = file("WTF/Config.wtf", "SET a 1");
  // Path and sizes are in order, so the entry passes the walk and fails only when its data is
  // decoded and checked.
  bad_crc.crc = 0xDEADBEEF;
  auto bad_name = file("WTF/\xff\xfe.lua");
  // Flag 0x0800 declares the name to be UTF-8, and the bytes FF and FE cannot occur in UTF-8.
  bad_name.flags = 0x0800;
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // \x81 would swallow the "be" of "ber".
  auto cp437 = file(
      "WTF/\x81"
      "ber.lua");  // no UTF-8 flag: code page 437
  struct Case {
    std::string label;
    RawZipEntry entry;
    Expect want;
  };
  const Case cases[] = {
      {"symbolic link", link,
       invalid("Symbolic links are not supported: Interface/AddOns/Foo/link")},
      {"link among pictures", picture_link, {}},
      {"encrypted", encrypted, invalid_part("encrypted")},
      {"encrypted picture", encrypted_picture, invalid_part("encrypted")},
      {"bzip2", bzip2, invalid_part("unsupported compression method")},
      {"lzma", lzma, invalid_part("unsupported compression method")},
      {"CRC mismatch", bad_crc, invalid_part("CRC")},
      {"UTF-8 flag on other bytes", bad_name, invalid_part("Import package is invalid: ")},
      {"code page 437 name", cp437, {}},
  };
  for (const auto& c : cases) check(c.label, test::with_manifest(plus({c.entry})), c.want);

  // Validated once more outside check(), which does not hand back the entries needed here.
  ondri::testing::write_raw_zip(package, test::with_manifest(plus({cp437})));
  auto r = validate_import_package(package.string(), std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
  // Byte 0x81 in code page 437 is U+00FC, which is C3 BC in UTF-8. The manifest is not recorded as
  // an entry, so the last one is the file under test.
  EXPECT_EQ(r->entries.back().relativePath,
            "WTF/\xc3\xbc"
            "ber.lua");
}

TEST_F(Validation, DeclaredSizesThatLieEitherWay) {
  std::string big;
  for (int i = 0; big.size() < 1'000'000; ++i) big += "line " + std::to_string(i) + "\n";
  auto small = file("WTF/Account/A/SavedVariables/Big.lua", big);
  // Only the declared size changes; the content stays as it is. The walk sees harmless numbers,
  // and the mismatch shows up when the entry is decoded.
  small.size = 10;  // a small package that would pour out a megabyte
  auto large = file("WTF/Account/A/SavedVariables/Big.lua", big);
  large.size = big.size() + 1;
  auto stored_small = small;
  stored_small.method = 0;
  stored_small.compressed_size = 10;
  check("inflates past its size", test::with_manifest(plus({small})),
        invalid_part("more data than its declared size"));
  check("inflates short of its size", test::with_manifest(plus({large})),
        invalid_part("less data than its declared size"));
  // Expects just the common prefix, so the case does not depend on which check notices the
  // disagreement first.
  check("stored, sizes disagree", test::with_manifest(plus({stored_small})),
        invalid_part("Import package is invalid: "));
}

TEST_F(Validation, EntriesThatShareBytes) {
  auto first = file("WTF/a.lua", std::string(5000, 'a'));
  std::vector<RawZipEntry> raw = plus({first});
  // Position of WTF/a.lua in the archive, taken while it is still last. Putting entries in front
  // of it later would make the shared reference point elsewhere.
  const std::size_t first_at = raw.size() - 1;
  for (int i = 0; i < 3; ++i) {
    auto again = file("WTF/copy" + std::to_string(i) + ".lua", std::string(5000, 'a'));
    again.share_local_of = first_at;
    raw.push_back(again);
  }
  // The names all differ, so the refusal cannot come from the duplicate path check.
  check("many records over one local header", test::with_manifest(raw), invalid_part("overlap"));
}

TEST_F(Validation, DuplicatesAndCaseCollisions) {
  const CharacterTarget target{"A", "R", "C"};
  // Both spellings reduce to one path key. The message names the later entry as the archive spells
  // it.
  check(
      "two spellings of one file",
      test::with_manifest(
          plus({file("Interface/AddOns/Foo/a.lua"), file("interface\\addons\\foo\\A.LUA")})),
      invalid("Package contains duplicate or case-colliding path: interface\\addons\\foo\\A.LUA"));
  // The folder's key was already taken by the file, since files and folders share one set of
  // claimed keys.
  check("a file and a folder of one name",
        test::with_manifest(plus({file("WTF/x"), dir("WTF/x/")})),
        invalid("Package contains duplicate or case-colliding path: WTF/x/"));
  // Walking up from WTF/A/b reaches its parent, whose key is recorded as a file.
  check("a file where a later entry needs a folder",
        test::with_manifest(plus({file("WTF/a"), file("WTF/A/b")})),
        invalid("Package contains duplicate or case-colliding path: WTF/A/b"));
  // The first entry makes WTF/a and WTF/a/b known folders. Listing WTF/a/ explicitly afterwards is
  // fine, as only implied folders were recorded, but a file at WTF/a/b is not.
  check("a file where an earlier entry needed a folder",
        test::with_manifest(plus({file("WTF/a/b/c"), dir("WTF/a/"), file("wtf/a/B")})),
        invalid("Package contains duplicate or case-colliding path: wtf/a/B"));
  check("a folder and the files in it", test::with_manifest(plus({dir("WTF/a/"), file("WTF/a/b")})),
        {});
  // With target A the settings entry resolves to WTF/Account/A/SavedVariables/x.lua, which the
  // first entry holds. The message still gives the name from the archive.
  check("settings tree against WTF",
        test::with_manifest(
            plus({file("WTF/Account/A/SavedVariables/x.lua"), file("settings/account/x.lua")})),
        invalid("Package contains duplicate or case-colliding path: settings/account/x.lua"),
        target);
  // Without a target the settings entry is left out before it claims a path, so the same pair
  // passes.
  check("the settings tree is left out without a target",
        test::with_manifest(
            plus({file("WTF/Account/A/SavedVariables/x.lua"), file("settings/account/x.lua")})),
        {});
}

TEST_F(Validation, ManifestPresenceAndSize) {
  auto manifest = test::manifest_entry(test::manifest_for(plus({})));
  // Reported at the very end, once every entry and its data have passed.
  check("missing", plus({}), invalid("Required metadata manifest is missing."));
  {
    auto raw = plus({});
    raw.push_back(manifest);
    raw.push_back(manifest);
    // The second manifest is refused because one was already read; its content is not compared.
    check("twice, identical", raw, invalid("Package contains more than one metadata manifest."));
  }
  auto padded = [&](std::size_t size) {
    auto m = manifest;
    // Trailing spaces are allowed after the JSON, so padding changes the size and nothing else.
    // The size must not be below the original length, or resize would cut the text.
    m.content.resize(size, ' ');
    auto raw = plus({});
    raw.push_back(m);
    return raw;
  };
  check("exactly 1 MiB", padded(kMaxManifestBytes), {});
  check("one byte more", padded(kMaxManifestBytes + 1), limit("Metadata manifest is too large."));
  auto lying = manifest;
  // A declared 64 bytes gets past the manifest size limit, so the refusal has to come from reading
  // the entry.
  lying.size = 64;
  auto raw = plus({});
  raw.push_back(lying);
  check("declares less than it holds", raw, invalid_part("more data than its declared size"));

  // A member nested far deeper than the reader goes (well inside the size
  // limit) is refused as malformed, not followed down.
  auto deep = test::manifest_for(plus({}));
  std::string text = json::indented(deep);
  // The two runs of brackets take 800,000 bytes, which stays below the 1,048,576 allowed. The
  // depth is therefore what gets refused.
  const std::size_t depth = 400'000;
  // Placed right after the opening brace, as the first member of an otherwise valid manifest.
  text.insert(text.find('{') + 1,
              "\"future\": " + std::string(depth, '[') + std::string(depth, ']') + ",");
  auto nested = plus({});
  nested.push_back(RawZipEntry::file(std::string(kImportManifestName), text));
  check("nested 400,000 levels deep", nested, invalid_part("nesting deeper than"));
}

TEST_F(Validation, ManifestTextIsReadStrictly) {
  // Valid text that most cases change in a single place, so the change explains the refusal.
  const std::string good = json::indented(test::manifest_for(plus({})));
  auto with = [&](std::string text) {
    auto raw = plus({});
    raw.push_back(RawZipEntry::file(std::string(kImportManifestName), std::move(text)));
    return raw;
  };
  // Works on a copy and changes the first match. The search text must match the spacing that
  // json::indented writes; the expectation prints the text that was not found.
  auto replace = [&](std::string_view from, std::string_view to) {
    std::string t = good;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // A byte-order mark is valid UTF-8, so it passes the encoding check and is refused by the
  // manifest reader.
  check("byte-order mark", with("\xEF\xBB\xBF" + good), invalid_part("byte-order mark"));
  check("key given twice",
        with(replace("\"formatVersion\": 1,", "\"formatVersion\": 1, \"formatVersion\": 1,")),
        invalid_part("duplicate"));
  check("null for a text", with(replace("\"shareProfileKey\": \"\"", "\"shareProfileKey\": null")),
        invalid_part("Import package is invalid: "));
  check("negative", with(replace("\"createdAtUnix\": 1700000000", "\"createdAtUnix\": -1")),
        invalid_part("Import package is invalid: "));
  check("fraction", with(replace("\"formatVersion\": 1", "\"formatVersion\": 1.5")),
        invalid_part("Import package is invalid: "));
  // 4294967296 is 2^32, one more than an unsigned 32-bit field can hold.
  check("too large for 32 bits",
        with(replace("\"formatVersion\": 1", "\"formatVersion\": 4294967296")),
        invalid_part("Import package is invalid: "));
  // 18446744073709551616 is 2^64, one past the largest unsigned 64-bit value.
  check("too large for 64 bits",
        with(replace("\"createdAtUnix\": 1700000000", "\"createdAtUnix\": 18446744073709551616")),
        invalid_part("Import package is invalid: "));
  check("trailing text", with(good + " x"), invalid_part("Import package is invalid: "));
  // Refused by the encoding check, before the JSON is parsed.
  check("not text", with(std::string("{\"a\": \"\xff\"}")), invalid_part("not valid UTF-8"));
  // The length of 7 keeps the NUL and the closing brace, which the bare literal would lose. NUL is
  // valid UTF-8, so the refusal comes from the JSON reader.
  check("a NUL byte", with(std::string("{\"a\":\0}", 7)),
        invalid_part("Import package is invalid: "));
  check("trailing white space", with(good + "\n\t "), {});
}

TEST_F(Validation, LimitsAtAndOnePastTheBoundary) {
  // Directory entries count towards the size limits but are never read, so
  // gigabytes can be declared without writing them.
  auto declared_dir = [](std::string name, std::uint64_t size) {
    auto d = dir(std::move(name));
    d.size = size;
    // A file declaring bytes from nothing would fail the compression ratio check; folders are
    // exempt from it.
    d.compressed_size = 0;
    return d;
  };
  // The limit itself is allowed, since the comparison is strictly greater.
  check("entry of exactly 2 GiB",
        test::with_manifest(plus({declared_dir("WTF/a/", kMaxEntryBytes)})), {});
  check("entry one byte larger",
        test::with_manifest(plus({declared_dir("WTF/a/", kMaxEntryBytes + 1)})),
        limit("Entry exceeds the per-file size limit: WTF/a/"));
  // plus() would add the 14 bytes of Foo.toc and push the sum past the limit. The manifest does
  // not count, as it is handled before sizes are added.
  auto twenty = base_entries();  // folders only: nothing else adds to the sum
  for (int i = 0; i < 10; ++i)
    twenty.push_back(declared_dir("WTF/d" + std::to_string(i) + "/", kMaxEntryBytes));
  // Ten folders of 2,147,483,648 bytes make 21,474,836,480, exactly the package limit.
  check("packages of exactly 20 GiB", test::with_manifest(twenty), {});
  auto over = twenty;
  // The extra byte gets an entry of its own, so the per-file limit stays out of play and only the
  // total is exceeded.
  over.push_back(declared_dir("WTF/one/", 1));
  check("one byte more", test::with_manifest(over),
        limit("Uncompressed package exceeds 21474836480 bytes."));

  auto ratio = [](std::uint64_t size, std::uint64_t compressed) {
    auto f = file("WTF/r.lua");
    f.size = size;
    f.stored = std::string(compressed, '\xff');  // garbage: any that passes fails the data check
    return f;
  };
  // A ratio of exactly 10,000 passes the limit, so the garbage bytes are what fails, in the data
  // check.
  check("10,000 to 1", test::with_manifest(plus({ratio(10'000, 1)})),
        invalid_part("Import package is invalid: "));
  check("10,001 to 1", test::with_manifest(plus({ratio(10'001, 1)})),
        limit("Suspicious compression ratio for entry: WTF/r.lua"));
  // The division is on integers: 20,001 / 2 gives 10,000, which is not above the limit.
  check("20,001 to 2", test::with_manifest(plus({ratio(20'001, 2)})),
        invalid_part("Import package is invalid: "));
  // Zero compressed bytes are tested before the division, which would otherwise divide by zero.
  check("1 byte from nothing", test::with_manifest(plus({ratio(1, 0)})),
        limit("Suspicious compression ratio for entry: WTF/r.lua"));
  auto empty = file("WTF/empty.lua", "");
  // Stored, because even an empty deflate stream takes some bytes. A size of zero skips the ratio
  // check.
  empty.method = 0;
  check("an empty file from nothing", test::with_manifest(plus({empty})), {});
  check("a folder is exempt", test::with_manifest(plus({declared_dir("WTF/z/", 1'000'000)})), {});
}

TEST_F(Validation, EntryCountAtAndOnePastTheBoundary) {
  auto archive = [](std::size_t total) {
    // Filling stops one short of the total to leave room for the manifest. The current count goes
    // into the folder names, which keeps them distinct.
    auto raw = plus({});
    while (raw.size() + 1 < total) raw.push_back(dir("WTF/d" + std::to_string(raw.size()) + "/"));
    return test::with_manifest(raw);
  };
  check("100,000 entries", archive(100'000), {});
  // The count covers every record, the manifest included, and is checked before the first entry is
  // looked at.
  check("100,001 entries", archive(100'001),
        limit("Archive contains 100001 entries; maximum is 100000."));
}

TEST_F(Validation, SettingsTreeNeedsATargetCharacter) {
  auto raw = test::with_manifest({dir("Interface/"), dir("Interface/AddOns/"), dir("WTF/"),
                                  file("settings/account/Foo.lua", "FooDB = {}"),
                                  file("settings/character/SavedVariables/Bar.lua", "BarDB = {}"),
                                  file("settings/character/macros-cache.txt", ""),
                                  file("settings/account-file/bindings-cache.wtf", "")});
  // The four settings files are dropped and three folders remain, yet requiresTargetCharacter is
  // set, so a caller can tell that a character has to be chosen.
  auto without = validate(raw);
  ASSERT_TRUE(without) << without.error().message;
  EXPECT_TRUE(without->requiresTargetCharacter);
  EXPECT_EQ(without->entries.size(), 3u);
  auto with = validate(raw, CharacterTarget{"ACC", "Realm", "Hero"});
  ASSERT_TRUE(with) << with.error().message;
  EXPECT_TRUE(with->requiresTargetCharacter);
  std::vector<std::string> paths;
  for (const auto& e : with->entries) paths.push_back(e.relativePath);
  // Account entries go to the account's SavedVariables, account-file entries directly into the
  // account folder, and character entries below realm and character.
  EXPECT_EQ(paths, (std::vector<std::string>{"Interface", "Interface/AddOns", "WTF",
                                             "WTF/Account/ACC/SavedVariables/Foo.lua",
                                             "WTF/Account/ACC/Realm/Hero/SavedVariables/Bar.lua",
                                             "WTF/Account/ACC/Realm/Hero/macros-cache.txt",
                                             "WTF/Account/ACC/bindings-cache.wtf"}));
  // The settings path is parsed before the missing target is considered, so a bad one fails rather
  // than being left out.
  check("a malformed settings entry fails without a target",
        test::with_manifest(plus({file("settings/bogus/x.lua")})),
        invalid("Unsupported package entry: settings/bogus/x.lua"));
  // A capital S is still recognized as the settings tree, but the parser then refuses it.
  check("the tree's names are exact", test::with_manifest(plus({file("Settings/account/Foo.lua")})),
        invalid("Unsupported package entry: Settings/account/Foo.lua"));
  // The target's names are checked when the first settings entry is mapped to its path.
  check("a target that is no plain folder name", raw, invalid_part("not a plain folder name"),
        CharacterTarget{"ACC", "Realm", "../Hero"});
}

TEST_F(Validation, TheFirstFailureInArchiveOrderWins) {
  // The walk only queues the data check. When a later entry fails, the queued checks run first and
  // their error takes precedence.
  auto bad_crc = file("WTF/a.lua", "data");
  bad_crc.crc = 1;
  // The damaged data comes first; the path check of a later entry must not hide it.
  check("data before path", test::with_manifest(plus({bad_crc, file("../x")})),
        invalid_part("CRC"));
  // The walk stops at the bad path, so the damaged entry after it is not queued and its CRC is not
  // looked at.
  check("path before data", test::with_manifest(plus({file("../x"), bad_crc})),
        invalid("Unsupported archive entry path: ../x"));
}

TEST_F(Validation, MissingDamagedAndTruncatedFiles) {
  auto missing = validate_import_package((game.root() / "none.ondri").string(), std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, Code::packageMissing);
  EXPECT_EQ(missing.error().message,
            "Import package does not exist: " + (game.root() / "none.ondri").string());
  // A folder exists but is not a regular file, and so is reported as missing rather than invalid.
  auto folder = validate_import_package(game.root().string(), std::nullopt);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().code, Code::packageMissing);

  const std::string whole = ondri::testing::build_raw_zip(test::with_manifest(plus({})));
  // A zip ends with its end-of-central-directory record, so even one missing byte damages it. The
  // other cuts lose half the archive or all but its first ten bytes.
  for (std::size_t cut : {whole.size() - 1, whole.size() / 2, std::size_t{10}}) {
    SCOPED_TRACE(cut);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before validation opens it.
    std::ofstream(package, std::ios::binary).write(whole.data(), static_cast<std::streamsize>(cut));
    auto r = validate_import_package(package.string(), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, Code::invalidPackage) << r.error().message;
  }
}

}  // namespace
}  // namespace ondri::import_engine
