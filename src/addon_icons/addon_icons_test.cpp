/*
 * Checks the icon address rules, the picture signatures and the cache's behaviour over whole
 * calls. The plain tests compare single functions with fixed cases. The IconCache tests run
 * load_addon_icons on a temporary folder, with a fetcher that answers from a map and records each
 * request, which tells a cache hit from a download. Warnings are part of the expected results, so
 * the log is written to the same temporary folder and read back.
 */
#include "addon_icons/addon_icons.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fs/fs.hpp"
#include "support/log/log.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::addon_icons {
namespace {

using ondri::testing::read_all;
using ondri::testing::TempDir;
using ::testing::HasSubstr;
namespace stdfs = std::filesystem;

TEST(IconNames, AreTheSipHashOfTheAddressAndOneFfByte) {
  // A fixed digest over the four bytes 61 62 63 ff. If it changes, icons cached under the old
  // names are no longer found and are downloaded again.
  EXPECT_EQ(icon_cache_file_name("abc", "png"), "ef09e0f4895a251d.png");
  const std::string a = "https://media.forgecdn.net/avatars/1/2/icon.png?size=64";
  const std::string name = icon_cache_file_name(a, "png");
  EXPECT_EQ(name.size(), 16u + 4u);
  // The query is hashed too, so two sizes of one picture get separate files.
  EXPECT_NE(name, icon_cache_file_name("https://media.forgecdn.net/avatars/1/2/icon.png", "png"));
}

TEST(IconTypes, ComeFromThePathPartsExtension) {
  struct Case {
    std::string_view address;
    std::optional<IconType> want;
  };
  const IconType png{"png", "image/png"}, jpg{"jpg", "image/jpeg"};
  const Case cases[] = {
      {"https://h/a.png", png},
      {"https://h/a.PNG", png},
      {"https://h/a.JPEG", jpg},
      {"https://h/a.jpg", jpg},
      {"https://h/a.gif", IconType{"gif", "image/gif"}},
      {"https://h/a.webp", IconType{"webp", "image/webp"}},
      {"https://h/a.png?size=64", png},
      {"https://h/a.png#top", png},
      {"https://h/a.svg", std::nullopt},
      {"https://h/a.png.exe", std::nullopt},
      {"https://h/a.png/raw", std::nullopt},
      {"https://h/a?x=y.png", std::nullopt},
      {"png", png},  // no '.' at all: the whole text is the extension
  };
  for (const auto& c : cases) EXPECT_EQ(accepted_icon_extension(c.address), c.want) << c.address;
}

TEST(IconHosts, OnlyHttpsOnTheMediaHostAsTheClientReadsIt) {
  struct Case {
    std::string_view address;
    bool accepted;
  };
  // The upper-case scheme fails the literal prefix test before any parsing, while the host is
  // compared without case. A written port 443 equals the default. Rows with a backslash, '@' or
  // percent escape hold the check to the client's own parse, where a search through the text could
  // find a different host.
  const Case cases[] = {
      {"https://media.forgecdn.net/a.png", true},
      {"https://MEDIA.ForgeCDN.net/a.png", true},
      // Another port of the media host is another server.
      {"https://media.forgecdn.net:8443/a.png", false},
      {"https://media.forgecdn.net:443/a.png", true},
      {"https://media.forgecdn.net:80/a.png", false},
      {"https://media.forgecdn.net", true},
      {"http://media.forgecdn.net/a.png", false},
      {"HTTPS://media.forgecdn.net/a.png", false},
      {"https:/media.forgecdn.net/a.png", false},
      {"https://media.forgecdn.net.evil.test/a.png", false},
      {"https://evil.test/media.forgecdn.net/a.png", false},
      {"https://u@media.forgecdn.net/a.png", false},
      {"https://u:p@media.forgecdn.net/a.png", false},
      // A string rule finds the media host after the last '@' in these;
      // the client connects elsewhere or sends user-info.
      {"https://media.forgecdn.net\\@evil.test/a.png", false},
      {"https://evil.test\\@media.forgecdn.net/a.png", false},
      {"https://evil.test#@media.forgecdn.net/a.png", false},
      {"https://evil.test?@media.forgecdn.net/a.png", false},
      {"https://media.forgecdn.net a/a.png", false},
      // An encoded host is decoded by the client, which then connects to it.
      {"https://media%2eforgecdn.net/a.png", true},
      {"https://media.forgecdn.net%2eevil.test/a.png", false},
      {"https://media.forgecdn.net%40evil.test/a.png", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_curseforge_media_url(c.address, "media.forgecdn.net"), c.accepted) << c.address;
}

TEST(IconHosts, AHostSettingWithAPortNamesThatPortInstead) {
  EXPECT_TRUE(is_curseforge_media_url("https://127.0.0.1:8443/a.png", "127.0.0.1:8443"));
  // An address without a port means 443, which is not the 8443 the setting names.
  EXPECT_FALSE(is_curseforge_media_url("https://127.0.0.1/a.png", "127.0.0.1:8443"));
  EXPECT_FALSE(is_curseforge_media_url("https://127.0.0.1:8444/a.png", "127.0.0.1:8443"));
}

TEST(IconTypes, AreKnownByTheirBytes) {
  const IconType png{"png", "image/png"}, jpg{"jpg", "image/jpeg"}, gif{"gif", "image/gif"},
      webp{"webp", "image/webp"};
  EXPECT_TRUE(is_icon_of_type("\x89PNG\r\n\x1a\nrest", png));
  // Six of the eight signature bytes are not enough: a cut-off file is refused.
  EXPECT_FALSE(is_icon_of_type("\x89PNG\r\n", png));
  EXPECT_TRUE(is_icon_of_type("\xFF\xD8\xFF\xE0", jpg));
  EXPECT_TRUE(is_icon_of_type("GIF87a..", gif));
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero bytes. Passed as a plain literal, the text would end after
  // "RIFF\x10" and fail the size test.
  EXPECT_TRUE(is_icon_of_type("RIFF\x10\0\0\0WEBPVP8 "sv, webp));
  // Also a RIFF container, but with "WAVE" at offset 8, so the first four bytes alone cannot
  // decide.
  EXPECT_FALSE(is_icon_of_type("RIFF\x10\0\0\0WAVEfmt "sv, webp));
  EXPECT_FALSE(is_icon_of_type("<html>", png));
  // A valid GIF start is refused here because the bytes must match the type asked for, not just
  // any accepted picture.
  EXPECT_FALSE(is_icon_of_type("GIF89a", png));
}

TEST(IconDataUris, CarryTheMimeTypeAndStandardBase64) {
  EXPECT_EQ(icon_data_uri("", "image/png"), "data:image/png;base64,");
  // One byte is padded with "==" and two with "="; the four bytes of "foob" fill one group of
  // three and leave one over, hence "==" again.
  EXPECT_EQ(icon_data_uri("f", "image/png"), "data:image/png;base64,Zg==");
  EXPECT_EQ(icon_data_uri("fo", "image/gif"), "data:image/gif;base64,Zm8=");
  EXPECT_EQ(icon_data_uri("foob", "image/jpeg"), "data:image/jpeg;base64,Zm9vYg==");
  // These bytes split into the six-bit values 62, 63, 62, 63, the two digits in which the standard
  // alphabet differs from the URL one, which would give "-_-_".
  EXPECT_EQ(icon_data_uri("\xfb\xff\xbf", "image/webp"), "data:image/webp;base64,+/+/");
}

// Gives each test its own folder, its own server map and its own record of fetches, so no cached
// icon carries over from one test to another.
class IconCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log::init({.folder = dir.path() / "logs", .to_stdout = false}));
  }
  // Runs before the members are destroyed, so logging is taken off the folder while the folder
  // still exists.
  void TearDown() override { log::init({.folder = std::nullopt, .to_stdout = false}); }
  // A log file that does not exist reads as empty text, so a test expecting no warning also passes
  // when nothing was logged.
  std::string log_text() const {
    const auto p = dir / "logs" / std::string(log::kLogFileName);
    return stdfs::exists(p) ? read_all(p) : std::string();
  }
  // Keeps the IconFetcher contract: with a target path the bytes go into that file and the answer
  // is empty, otherwise they are returned. The request is recorded before the lookup, so failed
  // fetches count in `fetched` too.
  std::vector<AddonIcon> load(const std::vector<std::string>& urls) {
    auto r = load_addon_icons(
        cache(), urls,
        [this](const std::string& url,
               const stdfs::path* into) -> std::expected<std::string, std::string> {
          fetched.push_back(url);
          auto it = server.find(url);
          if (it == server.end()) return std::unexpected(std::string("the server answered 404"));
          if (!into) return it->second;
          ondri::testing::write_all(*into, it->second);
          return std::string();
        });
    EXPECT_TRUE(r.has_value());
    // EXPECT_TRUE does not stop the test, so a failed call has to give an empty list here instead
    // of reading a missing value.
    return r ? *r : std::vector<AddonIcon>{};
  }
  // Neither folder level exists at first, so a download has to create both.
  stdfs::path cache() const { return dir / "prog/addon-icons"; }
  std::string cached_src(std::string_view url, std::string_view ext) const {
    return icon_page_address(icon_cache_file_name(url, ext));
  }

  TempDir dir;
  std::map<std::string, std::string> server;
  std::vector<std::string> fetched;
};

constexpr std::string_view kPng = "https://media.forgecdn.net/avatars/1/icon.png";
// Upper-case extension, the "jpeg" spelling and a query together: the type is still JPEG and the
// cached file ends in ".jpg".
constexpr std::string_view kJpeg = "https://media.forgecdn.net/avatars/2/icon.JPEG?size=64";

TEST_F(IconCache, DownloadsOnceAndServesFromTheCacheAfterwards) {
  server[std::string(kPng)] = "PNGDATA";
  server[std::string(kJpeg)] = "JPEGDATA";
  // The first address is repeated at the end; the answer has two icons and the server sees two
  // requests.
  const std::vector<std::string> urls{std::string(kPng), std::string(kJpeg), std::string(kPng)};
  const std::vector<AddonIcon> want{{std::string(kPng), cached_src(kPng, "png")},
                                    {std::string(kJpeg), cached_src(kJpeg, "jpg")}};
  EXPECT_EQ(load(urls), want);
  EXPECT_EQ(fetched.size(), 2u);
  EXPECT_EQ(read_all(cache() / icon_cache_file_name(kPng, "png")), "PNGDATA");
  EXPECT_EQ(read_all(cache() / icon_cache_file_name(kJpeg, "jpg")), "JPEGDATA");
  // Exactly two entries also shows that no partial file stayed behind.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(cache()), {}), 2);

  // The cache answers from now on, whatever the server holds, and whatever
  // the cached file holds; the page reads the file, the core does not.
  server.clear();
  fetched.clear();
  // The new content would show up as a read or a changed answer if the call looked inside the
  // file.
  ondri::testing::write_all(cache() / icon_cache_file_name(kPng, "png"), "changed");
  {
    fs::ScopedReadCount reads;
    EXPECT_EQ(load(urls), want);
    // A hit checks that the file is there and touches it, but never opens it for reading.
    EXPECT_EQ(reads.of(cache() / icon_cache_file_name(kPng, "png")), 0u);
  }
  EXPECT_TRUE(fetched.empty());
  EXPECT_THAT(log_text(), ::testing::Not(HasSubstr("WARN")));
}

TEST_F(IconCache, UnusableAddressesAreLeftOutSilentlyAndNeverFetched) {
  const std::vector<std::string> urls{"http://media.forgecdn.net/a.png", "https://evil.test/a.png",
                                      "HTTPS://media.forgecdn.net/a.png",
                                      "https://media.forgecdn.net/a.svg",
                                      "https://u@media.forgecdn.net/a.png"};
  EXPECT_TRUE(load(urls).empty());
  EXPECT_TRUE(load({}).empty());
  EXPECT_TRUE(fetched.empty());
  // The folder is made only when a download is tried, and none of these addresses gets that far.
  EXPECT_FALSE(stdfs::exists(cache()));
  EXPECT_THAT(log_text(), ::testing::Not(HasSubstr("WARN")));
}

TEST_F(IconCache, AFailedDownloadLeavesTheIconOutWithItsReason) {
  // Only the second icon is on the server, so the first one's failure must not stop the loop.
  server[std::string(kJpeg)] = "J";
  auto icons = load({std::string(kPng), std::string(kJpeg)});
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].iconUrl, kJpeg);
  EXPECT_THAT(log_text(), HasSubstr("[ondri_lib::addon_icons][WARN] Could not load the icon " +
                                    std::string(kPng) + ": the server answered 404\n"));
}

TEST_F(IconCache, AnUnwritableCacheCostsOnlyTheCache) {
  server[std::string(kPng)] = "P";
  {
    fs::Faults faults;
    // The temporary file is written; moving it into place fails.
    faults.fail_rename(cache() / icon_cache_file_name(kPng, "png"));
    // The second round shows that a failed rename leaves no cache entry behind: the icon is
    // fetched again and answered inline again.
    for (int i = 0; i < 2; ++i) {
      const auto icons = load({std::string(kPng)});
      ASSERT_EQ(icons.size(), 1u);
      // The "P" comes from the partial file, which is read back after the rename has failed and
      // before it is removed.
      EXPECT_EQ(icons[0].src, icon_data_uri("P", "image/png"));
    }
  }
  EXPECT_EQ(fetched.size(), 2u);  // downloaded again, as nothing was cached
  EXPECT_FALSE(stdfs::exists(cache() / icon_cache_file_name(kPng, "png")));
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("[WARN] Could not cache the icon " + std::string(kPng) + ": "));
  // No temporary file is left in the cache folder.
  EXPECT_TRUE(stdfs::is_empty(cache()));
}

// With no cache folder at all the call says so, rather than answering an
// empty list the page cannot tell from icons that do not exist.
TEST_F(IconCache, ACacheFolderThatCannotBeMadeFailsTheCall) {
  // A plain file named "prog" makes it impossible to create "prog/addon-icons" beneath it.
  ondri::testing::write_all(dir / "prog", "a file where the program folder should be");
  std::size_t fetches = 0;
  auto r = load_addon_icons(
      cache(), {std::string(kPng)},
      [&](const std::string&, const stdfs::path*) -> std::expected<std::string, std::string> {
        ++fetches;
        return std::string("P");
      });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, AddonIconErrorCode::cacheUnavailable);
  EXPECT_THAT(r.error().message,
              ::testing::StartsWith("Could not create the AddOn icon cache folder " +
                                    cache().string() + ": "));
  // The folder is created before the fetcher is called, so a call that cannot store anything does
  // not use the network either.
  EXPECT_EQ(fetches, 0u);
  EXPECT_THAT(log_text(), HasSubstr("[WARN] Could not create the AddOn icon cache folder"));
}

// One call cannot be made to fetch without end: what passes its bounds is
// left for a later call, and the cache keeps the icons used last.
TEST_F(IconCache, ACallIsBoundedInCountAndBytes) {
  std::vector<std::string> urls;
  // 120 different addresses of one byte each, so the count limit is reached long before the byte
  // limit.
  for (std::size_t i = 0; i < kMaxIconsPerCall + 20; ++i) {
    urls.push_back("https://media.forgecdn.net/avatars/" + std::to_string(i) + "/icon.png");
    server[urls.back()] = "p";
  }
  auto icons = load(urls);
  EXPECT_EQ(icons.size(), kMaxIconsPerCall);
  EXPECT_EQ(fetched.size(), kMaxIconsPerCall);
  EXPECT_THAT(log_text(), HasSubstr("Left 20 icons for a later call"));
  // The rest come with the next call, the first ones from the cache.
  fetched.clear();
  // Asks for addresses 20 to 119. Those from 20 to 99 were cached by the first call, which leaves
  // 20 to fetch.
  icons = load(std::vector<std::string>(urls.begin() + 20, urls.end()));
  EXPECT_EQ(icons.size(), kMaxIconsPerCall);
  EXPECT_EQ(fetched.size(), 20u);

  // Big icons: downloads stop once the call's byte budget is spent.
  server.clear();
  fetched.clear();
  std::vector<std::string> big;
  for (int i = 0; i < 12; ++i) {
    big.push_back("https://media.forgecdn.net/big/" + std::to_string(i) + ".png");
    server[big.back()] = std::string(kMaxIconBytes, 'b');
  }
  icons = load(big);
  // 16 MiB divided by 2 MiB is 8: after eight icons the budget is spent and the other four are
  // left out.
  EXPECT_EQ(icons.size(), kMaxDownloadBytesPerCall / kMaxIconBytes);
}

TEST_F(IconCache, PruningKeepsTheIconsUsedLastWithinTheCachesBounds) {
  stdfs::create_directories(cache());
  // More than the cache keeps, all used long ago, and one just answered.
  const std::size_t n = kMaxCacheFiles + 10;
  for (std::size_t i = 0; i < n; ++i) {
    const auto p =
        cache() / icon_cache_file_name("https://media.forgecdn.net/" + std::to_string(i), "png");
    ondri::testing::write_all(p, "x");
    // Ages run from 2010 hours for file 0 down to 1 hour for the last. The hour steps keep the
    // times apart, so the order of removal does not depend on the names.
    stdfs::last_write_time(
        p, stdfs::file_time_type::clock::now() - std::chrono::hours(static_cast<long>(n - i)));
  }
  const std::string oldest = icon_cache_file_name("https://media.forgecdn.net/0", "png");
  ondri::testing::write_all(cache() / "notes.txt", "not an icon: left alone");
  // The files hold one byte each, so only the count limit applies. File 0 comes first but is kept,
  // so files 1 to 10 are removed to get from 2010 down to 2000.
  prune_icon_cache(cache(), {oldest});
  std::size_t left = 0;
  for (const auto& e : stdfs::directory_iterator(cache())) left += e.path().extension() == ".png";
  EXPECT_EQ(left, kMaxCacheFiles);
  EXPECT_TRUE(stdfs::exists(cache() / oldest));
  EXPECT_FALSE(
      stdfs::exists(cache() / icon_cache_file_name("https://media.forgecdn.net/1", "png")));
  // The most recently used file is the last candidate, so it must survive.
  EXPECT_TRUE(
      stdfs::exists(cache() / icon_cache_file_name(
                                  "https://media.forgecdn.net/" + std::to_string(n - 1), "png")));
  // Its name does not have the cache's form, so it is neither counted nor removed.
  EXPECT_TRUE(stdfs::exists(cache() / "notes.txt"));
}

TEST(IconPages, AddressOnlyTheCachesOwnFileNames) {
  const std::string name = icon_cache_file_name("abc", "png");
  EXPECT_EQ(icon_page_address(name), "/addon-icons/ef09e0f4895a251d.png");
  EXPECT_EQ(cache_file_of_page_address("/addon-icons/ef09e0f4895a251d.png"), name);
  // The type is read from the extension alone; no such file has to exist.
  EXPECT_EQ(icon_mime_type("ef09e0f4895a251d.jpg"), "image/jpeg");
  // The last path has 14 digits, yet its name is 18 characters long and passes the length test; it
  // fails because character 16 is 'n', not a dot. The partial file fails on its last extension,
  // and the upper-case name fails because cache names use lower-case digits only.
  for (const char* path : {"/addon-icons/../ondri", "/addon-icons/ef09e0f4895a251d.png/x",
                           "/addon-icons/EF09E0F4895A251D.png", "/addon-icons/ef09e0f4895a251d.svg",
                           "/addon-icons/ef09e0f4895a251d.png.1-2.partial", "/addon-icons/",
                           "/index.html", "/addon-icons/ef09e0f4895a25.png"})
    EXPECT_FALSE(cache_file_of_page_address(path)) << path;
}

}  // namespace
}  // namespace ondri::addon_icons
