/*
 * Calls the two public functions against the fixture's server and installation, and checks the
 * pictures folder as closely as the returned lists and errors. Download tests serve a body through
 * picture(), pass on the address it returns and list what landed with files(). Extraction tests
 * first write a package with a manifest into the exports folder. Where a test compares the whole
 * listing, a temporary file left behind fails it just as a missing picture does.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export_engine/package.hpp"
#include "path_rules/storage.hpp"
#include "profile_pictures/picture_check.hpp"
#include "profile_pictures/profile_pictures.hpp"
#include "profile_pictures/test_pictures.hpp"
#include "standin/transfer_fixture.hpp"
#include "support/zip/zip.hpp"

namespace ondri::profile_pictures {
namespace {

using ondri::testing::Answer;
using ondri::testing::read_all;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// All 36 characters are ones the folder name keeps, so the folder is named exactly like the id.
constexpr const char* kId = "0b5d1c9e-3f43-4a51-9b2e-8f1f1f2a7c11";

class PicturesTest : public ondri::testing::TransferFixture {
 protected:
  // Uses the id as it stands, without the filtering done by the tested code, so a test passes the
  // name it expects on disk.
  fs::Path folder(const std::string& id = kId) const {
    return *path_rules::installation_storage_dir(game_path(), path_rules::StorageKind::pictures) /
           id;
  }
  // A missing folder gives the same empty list as an empty one; a test that cares about the
  // difference asks exists() itself. The names are sorted because a directory iterator promises no
  // order.
  std::vector<std::string> files(const std::string& id = kId) const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(folder(id))) return out;
    for (const auto& e : std::filesystem::directory_iterator(folder(id)))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The body is a valid PNG unless one is given, whatever the type says, so a test can vary the
  // header alone.
  std::string picture(const std::string& path, std::string type, std::string body = test::png()) {
    standin_.serve(path,
                   Answer{.headers = {{"Content-Type", std::move(type)}}, .body = std::move(body)});
    return standin_.url(path);
  }
};

// The bodies are PNGs throughout and only the header changes, which shows that the extension
// follows the header and that a mismatch with the bytes is accepted. image/gif and the type ending
// in \x01 both fall back to jpg.
TEST_F(PicturesTest, WritesEachPictureWithTheExtensionOfItsType) {
  const std::vector<std::string> urls{picture("/p/1", "image/PNG; charset=binary", test::png("1")),
                                      picture("/p/2", "image/gif"),
                                      picture("/p/3", "image/webp"),
                                      picture("/p/4", "image/avif"),
                                      picture("/p/5", "image/jpeg"),
                                      picture("/p/6", "text/plain\x01")};
  auto written = download_profile_pictures(game_path(), kId, urls);
  ASSERT_TRUE(written) << written.error().message;
  ASSERT_EQ(written->size(), 6u);
  EXPECT_EQ((*written)[0], (folder() / "01.png").string());
  EXPECT_THAT(files(), ElementsAre("01.png", "02.jpg", "03.webp", "04.avif", "05.jpg", "06.jpg"));
  EXPECT_EQ(read_all(folder() / "01.png"), test::png("1"));
  auto seen = standin_.requests();
  ASSERT_EQ(seen.size(), 6u);
  // Fixes the exact list of headers sent: one more, such as Accept, would fail here.
  EXPECT_THAT(seen[0].header_names(), ElementsAre("Host", "User-Agent"));
}

TEST_F(PicturesTest, RefusesBeforeFetchingAnything) {
  const std::string ok = picture("/ok", "image/png");
  struct Case {
    const char* name;
    std::string id;
    std::vector<std::string> urls;
    std::string message;
  };
  // The nine addresses break two rules at once, so that case also fixes that the count is checked
  // before the scheme. In the next one two good addresses come first and must still not be
  // fetched.
  const Case cases[] = {
      {"nine", kId, std::vector<std::string>(9, "http://not-checked"),
       "A UI carries at most 8 pictures."},
      {"third over http",
       kId,
       {ok, ok, "http://127.0.0.1/x"},
       "Pictures are only fetched over https."},
      {"capital scheme", kId, {"HTTPS://127.0.0.1/x"}, "Pictures are only fetched over https."},
      {"id without usable characters",
       "{}",
       {ok},
       "A UI needs an id before its pictures can be stored."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = download_profile_pictures(game_path(), c.id, c.urls);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ProfilePictureErrorKind::invalidInput);
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_TRUE(standin_.requests().empty());
  // An empty list succeeds even with an empty id, which would be refused if there were anything to
  // fetch.
  auto none = download_profile_pictures(game_path(), "", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Checks the parent, so neither the refused calls nor the empty one may have created even the
  // pictures folder.
  EXPECT_FALSE(std::filesystem::exists(folder().parent_path()));
}

TEST_F(PicturesTest, TheFolderIsNamedAfterTheFirst64UsableCharacters) {
  // The braces are dropped and do not count toward the 64, so the folder holds the first 64 of the
  // 70 letters.
  const std::string id = "{" + std::string(70, 'a') + "}";
  ASSERT_TRUE(download_profile_pictures(game_path(), id, {picture("/a", "image/png")}));
  EXPECT_THAT(files(std::string(64, 'a')), ElementsAre("01.png"));
}

// The 404 comes after the first picture is in place: 01.png must stay, with neither an 02 file nor
// a temporary file beside it.
TEST_F(PicturesTest, TheFirstFailureEndsTheCallAndKeepsWhatWasWritten) {
  standin_.serve("/missing", Answer{.status = 404});
  auto r = download_profile_pictures(game_path(), kId,
                                     {picture("/first", "image/png"), standin_.url("/missing")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ProfilePictureErrorKind::network);
  EXPECT_EQ(r.error().message, "The picture could not be fetched (404).");
  EXPECT_THAT(files(), ElementsAre("01.png"));
}

TEST_F(PicturesTest, APictureOver8MiBIsRefusedAndLeavesNoPartialFile) {
  // Written out again instead of shared with the tested code, so a changed limit there fails here.
  constexpr std::uint64_t kLimit = 8'388'608;
  standin_.serve("/exact",
                 Answer{.headers = {{"Content-Type", "image/png"}}, .body = test::png("", kLimit)});
  // Two ways of being too large: one body is a single byte over the limit, the other is chunked
  // and has no end, so only counting the bytes as they arrive can stop it.
  standin_.serve("/declared", Answer{.generated_bytes = kLimit + 1});
  standin_.serve("/endless", Answer{.chunked = true, .endless = true});
  auto exact = download_profile_pictures(game_path(), kId, {standin_.url("/exact")});
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(std::filesystem::file_size(folder() / "01.png"), kLimit);
  for (const char* path : {"/declared", "/endless"}) {
    SCOPED_TRACE(path);
    auto r = download_profile_pictures(game_path(), kId, {standin_.url(path)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ProfilePictureErrorKind::network);
    EXPECT_EQ(r.error().message, "The picture is larger than the app accepts (8 MB).");
    // The picture of exactly the limit is still there: the failed downloads neither replaced it
    // nor left anything beside it.
    EXPECT_THAT(files(), ElementsAre("01.png"));
  }
}

TEST_F(PicturesTest, NetworkAndDiskFailuresAreTold) {
  // Relies on nothing listening on port 1 of the loopback address, so the connection itself fails.
  auto unreachable = download_profile_pictures(game_path(), kId, {"https://127.0.0.1:1/x.png"});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, ProfilePictureErrorKind::network);
  fs::ScopedFaults faults;
  // The temporary file's name is random, so the fault covers everything below the folder instead
  // of one path.
  faults.fill_disk(folder(), true);
  auto full = download_profile_pictures(game_path(), kId, {picture("/full", "image/png")});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, ProfilePictureErrorKind::storage);
  EXPECT_EQ(full.error().message, "No space left on device");
  EXPECT_TRUE(files().empty());
}

// The new picture has the number and extension of the old 01.png and takes its place. 07.webp has
// no counterpart in this call, and a download does not clear the folder.
TEST_F(PicturesTest, ReplacesPicturesOfTheSameNameAndKeepsOthers) {
  std::filesystem::create_directories(folder());
  ondri::testing::write_all(folder() / "01.png", "old");
  ondri::testing::write_all(folder() / "07.webp", "earlier call");
  ASSERT_TRUE(download_profile_pictures(game_path(), kId,
                                        {picture("/new", "image/png", test::png("new"))}));
  EXPECT_EQ(read_all(folder() / "01.png"), test::png("new"));
  EXPECT_THAT(files(), ElementsAre("01.png", "07.webp"));
}

// What is kept is a picture: anything else that comes as one (a deflate
// bomb, a file cut short, a structure that does not add up) is refused and
// leaves no file.
TEST_F(PicturesTest, AFileThatIsNotAPictureIsNotKept) {
  std::string bad_crc = test::png("x");
  // Counted from the end: 12 bytes of IEND and 4 of the IDAT checksum, so this flips a bit in the
  // last four bytes of the compressed data while the stored checksum stays the same.
  bad_crc[bad_crc.size() - 20] ^= 0x01;
  // 1 by 1 pixel promised, 64 MiB of zeros inflated.
  const std::string bomb = test::png("", 0, 1, 1, std::string(64 << 20, '\0'));
  // Four bytes of a gzip header before a zlib stream, enough to look like no accepted type. The
  // length is passed because the literal contains a NUL.
  const std::string gzip =
      std::string("\x1f\x8b\x08\x00", 4) + test::zlib_of(std::string(1 << 20, '\0'));
  std::string no_end = test::jpeg();
  // Drops the end marker FF D9.
  no_end.resize(no_end.size() - 2);
  std::string webp_size = test::webp();
  // Byte 4 is the low byte of the little-endian RIFF size, so the stated size goes from 18 to 127.
  webp_size[4] = '\x7f';
  // The file type box takes 24 bytes, 8 of header and 16 of body, so the cut leaves that box
  // alone.
  const std::string avif_no_meta = test::avif().substr(0, 24);
  struct Case {
    const char* name;
    std::string body;
  };
  // Where the numbers fall: a 2 by 2 RGBA picture needs 2 * (1 + 4 * 2) = 18 bytes of data and
  // gets 5. The PNG cut at 40 ends inside the header of its second chunk, since signature and IHDR
  // take 33. The JPEG cut at 12 ends inside its frame header, which starts at byte 6.
  const Case cases[] = {
      {"a gzip file", gzip},
      {"text", "<html>not found</html>"},
      {"a PNG chunk whose CRC does not match", bad_crc},
      {"a PNG whose data inflates past its size", bomb},
      {"a PNG whose data falls short", test::png("", 0, 2, 2, std::string(5, '\0'))},
      {"a PNG cut short", test::png("x").substr(0, 40)},
      {"a JPEG without its end", no_end},
      {"a JPEG segment past the end", test::jpeg().substr(0, 12)},
      {"a WebP whose size does not match", webp_size},
      {"an AVIF without its meta box", avif_no_meta},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(picture_fault(c.body).has_value());
    // Each body gets a path of its own and is sent as image/png, so the refusal must come from the
    // bytes and not from the header.
    auto r = download_profile_pictures(
        game_path(), kId, {picture("/bad/" + std::to_string(n++), "image/png", c.body)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ProfilePictureErrorKind::network);
    EXPECT_THAT(r.error().message,
                ::testing::StartsWith("The picture is not one the app accepts: "));
    EXPECT_TRUE(files().empty());
  }
  // The counterpart: without it a picture_fault that refuses everything would pass the cases
  // above. The 3 by 2 PNG shows that sizes other than one pixel add up too.
  for (const auto& good :
       {test::png("p"), test::png("", 0, 3, 2), test::jpeg("j"), test::webp("w"), test::avif("a")})
    EXPECT_EQ(picture_fault(good), std::nullopt);
}

// Inherits folder() and files(), because extraction writes to the same folder as a download.
class ExtractTest : public PicturesTest {
 protected:
  // A package in the exports folder whose manifest lists `listed` and which
  // holds `entries`.
  fs::Path package(const std::vector<std::string>& listed,
                   const std::vector<std::pair<std::string, std::string>>& entries) {
    // Listed names and entries are passed separately so that a manifest can name a picture the
    // package lacks.
    const auto dir = *export_engine::installation_exports_dir(at());
    std::filesystem::create_directories(dir);
    const auto path = dir / "shared.ondri";
    auto w = zip::Writer::create(path);
    EXPECT_TRUE(w);
    for (const auto& [name, bytes] : entries) EXPECT_TRUE(w->add_bytes(name, bytes));
    export_engine::ExportManifest m;
    m.packageName = "shared.ondri";
    m.profileName = "Shared";
    m.screenshots = listed;
    EXPECT_TRUE(
        w->add_bytes(export_engine::kManifestEntryName, export_engine::write_export_manifest(m)));
    EXPECT_TRUE(w->finish());
    return path;
  }
};

TEST_F(ExtractTest, CopiesUpToSixListedScreenshotsInManifestOrder) {
  // c.gif holds PNG bytes and shows that the unknown extension becomes png. e.avif and f.png are
  // valid but stand seventh and eighth, so they must not fill the places of the two skipped ones.
  const auto p = package(
      {"screenshots/a.JPEG", "screenshots/missing.png", "screenshots/b.png", "screenshots/c.gif",
       "screenshots/big.png", "screenshots/d.webp", "screenshots/e.avif", "screenshots/f.png"},
      {{"screenshots/a.JPEG", test::jpeg("a")},
       {"screenshots/b.png", test::png("b")},
       {"screenshots/c.gif", test::png("c")},
       {"screenshots/big.png", test::png("", 9 << 20)},
       {"screenshots/d.webp", test::webp("d")},
       {"screenshots/e.avif", test::avif("e")},
       {"screenshots/f.png", test::png("f")}});
  auto written = extract_package_pictures(game_path(), kId, p.string());
  ASSERT_TRUE(written) << written.error().message;
  // The first six listed: one missing and one too large are skipped; numbering stays dense.
  EXPECT_THAT(files(), ElementsAre("01.jpg", "02.png", "03.png", "04.webp"));
  EXPECT_EQ(read_all(folder() / "03.png"), test::png("c"));
  ASSERT_EQ(written->size(), 4u);
  EXPECT_EQ((*written)[3], (folder() / "04.webp").string());
}

TEST_F(ExtractTest, NothingToExtractAnswersAnEmptyList) {
  const auto none = package({}, {{"screenshots/a.png", "a"}});
  auto r = extract_package_pictures(game_path(), kId, none.string());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  // Overwrites the package with text. The path still resolves, so the call gets as far as the
  // manifest, and failing to read that is not told as an error.
  ondri::testing::write_all(none, "not a zip file");
  auto unreadable = extract_package_pictures(game_path(), kId, none.string());
  ASSERT_TRUE(unreadable);
  EXPECT_TRUE(unreadable->empty());
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(ExtractTest, APackageOutsideTheExportsFolderIsRefused) {
  const auto outside = dir_.write("elsewhere/x.ondri", "x");
  // The exports folder exists, so the refusal is about where the package lies and not about a
  // missing folder.
  std::filesystem::create_directories(*export_engine::installation_exports_dir(at()));
  auto r = extract_package_pictures(game_path(), kId, outside.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ProfilePictureErrorKind::storage);
  EXPECT_THAT(r.error().message, HasSubstr("outside this installation's export folder"));
}

}  // namespace
}  // namespace ondri::profile_pictures
