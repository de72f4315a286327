// Icons downloaded from a loopback stand-in of the media host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addon_icons/addon_icons.hpp"
#include "standin/storage_standin.hpp"
#include "support/http/http.hpp"
#include "support/log/log.hpp"
#include "support/settings/settings.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::addon_icons {
namespace {

using ondri::testing::Answer;
using ondri::testing::StorageStandin;
using ::testing::HasSubstr;

// Sends the log to a temporary folder for one test. The constructor's body runs after `dir_` is
// built, and the destructor's body runs before `dir_` is destroyed, so the log has left the folder
// by the time the folder's owner goes away.
class IconLog : public ::testing::Test {
 protected:
  IconLog() { log::init({.folder = dir_.path() / "logs", .to_stdout = false}); }
  ~IconLog() override { log::init({.folder = std::nullopt, .to_stdout = false}); }
  std::string log_text() const {
    const auto p = dir_.path() / "logs" / std::string(log::kLogFileName);
    return std::filesystem::exists(p) ? ondri::testing::read_all(p) : std::string();
  }
  // An icon that fails is missing from the list and leaves its reason in the log; an error for the
  // whole call fails the test.
  std::vector<AddonIcon> load(const std::vector<std::string>& urls) {
    auto r = load_addon_icons(dir_.path() / "addon-icons", urls);
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::vector<AddonIcon>{};
  }

  // Port 1: nothing listens there.
  settings::ScopedSettings settings_{settings::Settings{.curseforge_media_host = "127.0.0.1:1"}};
  ondri::testing::TempDir dir_;
};

// Bytes that begin as a picture of that type does.
std::string png(std::string_view rest = "DATA") { return "\x89PNG\r\n\x1a\n" + std::string(rest); }

class IconDownloads : public IconLog {
 protected:
  IconDownloads() : standin_({.folder = dir_.path() / "ca"}) {
    http::set_ca_file_for_tests(standin_.ca_file());
    host_.emplace(settings::Settings{
        .curseforge_media_host =
            "127.0.0.1:" + std::to_string(*http::parse_url(standin_.base_url())->port)});
  }
  ~IconDownloads() override { http::set_ca_file_for_tests(std::nullopt); }

  StorageStandin standin_;
  std::optional<settings::ScopedSettings> host_;
};

TEST_F(IconDownloads, AreFetchedOnceWithoutHeadersOfTheirOwnThenServedFromTheCache) {
  standin_.serve("/avatars/1/icon.png", Answer{.body = png()});
  const std::string url = standin_.url("/avatars/1/icon.png?size=64");
  // The cache name is made from the whole address, query included, so the expected entry uses the
  // same string.
  const std::vector<AddonIcon> want{{url, icon_page_address(icon_cache_file_name(url, "png"))}};
  EXPECT_EQ(load({url}), want);
  EXPECT_EQ(load({url}), want);
  const auto seen = standin_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/avatars/1/icon.png?size=64");
  // Exact match: a user agent or accept header added by the client would fail here.
  EXPECT_THAT(seen[0].header_names(), ::testing::ElementsAre("Host"));
  EXPECT_EQ(
      ondri::testing::read_all(dir_.path() / "addon-icons" / icon_cache_file_name(url, "png")),
      png());
}

TEST_F(IconDownloads, RefusalsAndSizeLimits) {
  struct Case {
    const char* name;
    Answer answer;
    std::optional<std::string> reason;  // nothing: delivered
  };
  const std::string too_large = "the file is too large to be an icon";
  // Every address below ends in .gif, so that is the type the bytes must match. The case at the
  // limit has 6 signature bytes plus kMaxIconBytes - 6 filler bytes, exactly the cap. The
  // oversized cases reach the cap by different ways: a declared length is refused at the head,
  // while chunked bodies declare none and are stopped by counting what arrives.
  const Case cases[] = {
      {"404", {.status = 404}, "the server answered 404"},
      {"redirect",
       {.status = 302, .headers = {{"Location", standin_.url("/other.png")}}},
       "the server answered 302"},
      {"at the limit", {.body = "GIF89a" + std::string(kMaxIconBytes - 6, 'g')}, std::nullopt},
      // Kept and shown as image/gif only when the bytes are one.
      {"not a picture", {.body = "<html>hello</html>"}, "the file is not a gif picture"},
      {"a picture of another type", {.body = png()}, "the file is not a gif picture"},
      {"a signature cut short", {.body = "GIF8"}, "the file is not a gif picture"},
      {"declared one past", {.generated_bytes = kMaxIconBytes + 1}, too_large},
      {"declared one past, one byte sent",
       {.body = "x", .declared_length = kMaxIconBytes + 1},
       too_large},
      {"chunked one past", {.generated_bytes = kMaxIconBytes + 1, .chunked = true}, too_large},
      {"endless", {.chunked = true, .endless = true}, too_large},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A path of its own for each case keeps the cache and the log lines of earlier cases from
    // answering for this one.
    const std::string path = "/icons/" + std::to_string(n++) + ".gif";
    standin_.serve(path, c.answer);
    auto icons = load({standin_.url(path)});
    if (!c.reason) {
      ASSERT_EQ(icons.size(), 1u);
      EXPECT_EQ(std::filesystem::file_size(dir_.path() / "addon-icons" /
                                           icon_cache_file_name(standin_.url(path), "gif")),
                kMaxIconBytes);
    } else {
      EXPECT_TRUE(icons.empty());
      // The log grows over the whole loop, so the address in the expected text ties the reason to
      // this case.
      EXPECT_THAT(log_text(),
                  HasSubstr("Could not load the icon " + standin_.url(path) + ": " + *c.reason));
    }
  }
  // The redirect's target was never requested, so the 302 was refused and not followed.
  for (const auto& s : standin_.requests()) EXPECT_NE(s.path, "/other.png");
  // Only the one picture was kept.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "addon-icons"), {}), 1);
}

TEST_F(IconDownloads, AnotherPortOfTheMediaHostIsNeverAsked) {
  standin_.serve("/a.png", Answer{.body = png()});
  // The host is the same and the port is one higher, so the port alone makes this address foreign.
  const std::string other =
      "https://127.0.0.1:" + std::to_string(*http::parse_url(standin_.base_url())->port + 1) +
      "/a.png";
  EXPECT_TRUE(load({other}).empty());
  // The control: the configured port does deliver, so the empty result above is not due to a
  // broken setup.
  EXPECT_EQ(load({standin_.url("/a.png")}).size(), 1u);
  EXPECT_EQ(standin_.requests().size(), 1u);
}

// No stand-in here: nothing listens on the port.
TEST_F(IconLog, AFailureToConnectIsLoggedWithTheClientsReason) {
  // Host and port equal the fixture's media host setting, so the address is accepted and the
  // failure comes from connecting.
  const std::string url = "https://127.0.0.1:1/x.webp";
  EXPECT_TRUE(load({url}).empty());
  // The expected text stops at the colon because the client words the rest.
  EXPECT_THAT(log_text(), HasSubstr("Could not load the icon " + url + ": "));
  // A load that delivered nothing must not leave an empty cache folder behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "addon-icons"));
}

}  // namespace
}  // namespace ondri::addon_icons
