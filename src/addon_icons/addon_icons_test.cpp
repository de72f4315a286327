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
  EXPECT_EQ(icon_cache_file_name("abc", "png"), "ef09e0f4895a251d.png");
  const std::string a = "https://media.forgecdn.net/avatars/1/2/icon.png?size=64";
  const std::string name = icon_cache_file_name(a, "png");
  EXPECT_EQ(name.size(), 16u + 4u);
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
  const Case cases[] = {
      {"https://media.forgecdn.net/a.png", true},
      {"https://MEDIA.ForgeCDN.net/a.png", true},
      {"https://media.forgecdn.net:8443/a.png", true},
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

TEST(IconDataUris, CarryTheMimeTypeAndStandardBase64) {
  EXPECT_EQ(icon_data_uri("", "image/png"), "data:image/png;base64,");
  EXPECT_EQ(icon_data_uri("f", "image/png"), "data:image/png;base64,Zg==");
  EXPECT_EQ(icon_data_uri("fo", "image/gif"), "data:image/gif;base64,Zm8=");
  EXPECT_EQ(icon_data_uri("foob", "image/jpeg"), "data:image/jpeg;base64,Zm9vYg==");
  EXPECT_EQ(icon_data_uri("\xfb\xff\xbf", "image/webp"), "data:image/webp;base64,+/+/");
}

class IconCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log::init({.folder = dir.path() / "logs", .to_stdout = false}));
  }
  void TearDown() override { log::init({.folder = std::nullopt, .to_stdout = false}); }
  std::string log_text() const {
    const auto p = dir / "logs" / std::string(log::kLogFileName);
    return stdfs::exists(p) ? read_all(p) : std::string();
  }
  std::vector<AddonIcon> load(const std::vector<std::string>& urls) {
    auto r = load_addon_icons(cache(), urls, [this](const std::string& url) {
      fetched.push_back(url);
      auto it = server.find(url);
      if (it == server.end())
        return std::expected<std::string, std::string>(
            std::unexpected(std::string("the server answered 404")));
      return std::expected<std::string, std::string>(it->second);
    });
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::vector<AddonIcon>{};
  }
  stdfs::path cache() const { return dir / "prog/addon-icons"; }

  TempDir dir;
  std::map<std::string, std::string> server;
  std::vector<std::string> fetched;
};

constexpr std::string_view kPng = "https://media.forgecdn.net/avatars/1/icon.png";
constexpr std::string_view kJpeg = "https://media.forgecdn.net/avatars/2/icon.JPEG?size=64";

TEST_F(IconCache, DownloadsOnceAndServesFromTheCacheAfterwards) {
  server[std::string(kPng)] = "PNGDATA";
  server[std::string(kJpeg)] = "JPEGDATA";
  const std::vector<std::string> urls{std::string(kPng), std::string(kJpeg), std::string(kPng)};
  const std::vector<AddonIcon> want{{std::string(kPng), icon_data_uri("PNGDATA", "image/png")},
                                    {std::string(kJpeg), icon_data_uri("JPEGDATA", "image/jpeg")}};
  EXPECT_EQ(load(urls), want);
  EXPECT_EQ(fetched.size(), 2u);
  EXPECT_EQ(read_all(cache() / icon_cache_file_name(kPng, "png")), "PNGDATA");
  EXPECT_EQ(read_all(cache() / icon_cache_file_name(kJpeg, "jpg")), "JPEGDATA");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(cache()), {}), 2);

  // The cache answers from now on, whatever the server holds, and whatever
  // the cached file holds.
  server.clear();
  fetched.clear();
  ondri::testing::write_all(cache() / icon_cache_file_name(kPng, "png"), "changed");
  EXPECT_EQ(load(urls)[0].dataUri, icon_data_uri("changed", "image/png"));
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
  EXPECT_FALSE(stdfs::exists(cache()));
  EXPECT_THAT(log_text(), ::testing::Not(HasSubstr("WARN")));
}

TEST_F(IconCache, AFailedDownloadLeavesTheIconOutWithItsReason) {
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
    fs::ScopedFaults faults;
    // The temporary file is written; moving it into place fails.
    faults.fail_rename(cache() / icon_cache_file_name(kPng, "png"));
    EXPECT_EQ(load({std::string(kPng)}).size(), 1u);
    EXPECT_EQ(load({std::string(kPng)}).size(), 1u);
  }
  EXPECT_EQ(fetched.size(), 2u);  // downloaded again, as nothing was cached
  EXPECT_FALSE(stdfs::exists(cache() / icon_cache_file_name(kPng, "png")));
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("[WARN] Could not cache the icon " + std::string(kPng) + ": "));
  // No temporary file is left in the cache folder.
  EXPECT_TRUE(stdfs::is_empty(cache()));
}

TEST_F(IconCache, ACacheFolderThatCannotBeMadeDropsTheDownloadedIcon) {
  server[std::string(kPng)] = "P";
  ondri::testing::write_all(dir / "prog", "a file where the program folder should be");
  EXPECT_TRUE(load({std::string(kPng)}).empty());
  EXPECT_THAT(log_text(), HasSubstr("Could not load the icon " + std::string(kPng) + ": "));
}

}  // namespace
}  // namespace ondri::addon_icons
