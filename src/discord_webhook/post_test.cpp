// Webhook posts against a loopback stand-in of Discord.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discord_webhook/discord_webhook.hpp"
#include "standin/storage_standin.hpp"
#include "support/http/http.hpp"
#include "support/settings/settings.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::discord_webhook {
namespace {

using ondri::testing::Answer;
using ondri::testing::StorageStandin;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class DiscordPosts : public ::testing::Test {
 protected:
  DiscordPosts() : standin_({.folder = dir_.path() / "ca"}) {
    // This setting lives outside the fixture, so the destructor has to clear it or later tests
    // would keep using a CA file from a deleted folder.
    http::set_ca_file_for_tests(standin_.ca_file());
    settings_.emplace(settings::Settings{.discord_webhook_prefix = standin_.url("/api/webhooks/")});
  }
  ~DiscordPosts() override { http::set_ca_file_for_tests(std::nullopt); }
  std::string hook() const { return standin_.url("/api/webhooks/123/TOKEN-abc"); }

  ondri::testing::TempDir dir_;
  StorageStandin standin_;
  std::optional<settings::ScopedSettings> settings_;
};

TEST_F(DiscordPosts, TheTestMessageIsPostedExactlyToTheTrimmedAddress) {
  standin_.script("POST", "/api/webhooks/123/TOKEN-abc", {Answer{.status = 204}});
  // The padding is removed by the trim in post_discord_webhook, which runs before the address
  // check.
  ASSERT_TRUE(send_discord_test("  " + hook() + "\n").has_value());
  const auto seen = standin_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/webhooks/123/TOKEN-abc");
  EXPECT_EQ(seen[0].body, kSendDiscordTestBody);
  // ElementsAre fixes both the set and the order, so a header added by default in the HTTP layer
  // would fail here.
  EXPECT_THAT(seen[0].header_names(), ElementsAre("Host", "Content-Type", "Content-Length"));
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

TEST_F(DiscordPosts, AnAddressThatLeavesThePrefixOnceResolvedIsNeverSent) {
  // Each text starts with the allowed prefix, so comparing raw strings would accept it. Resolved,
  // "1/../../../x" drops "1", "webhooks" and "api" and ends at "/x"; "%2e%2e" counts as ".." in a
  // URL.
  for (const std::string rest : {"../../x", "1/../../../x", "%2e%2e/%2e%2e/x"}) {
    SCOPED_TRACE(rest);
    auto r = send_discord_test(standin_.url("/api/webhooks/") + rest);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, DiscordWebhookErrorCode::invalidUrl);
  }
  EXPECT_TRUE(standin_.requests().empty());
}

TEST_F(DiscordPosts, AReleaseIsPostedAsItsMessage) {
  standin_.script("POST", "/api/webhooks/123/TOKEN-abc", {Answer{.status = 200, .body = "{}"}});
  DiscordRelease r;
  r.name = "My UI";
  r.version = "1.2.0";
  r.summary = "s";
  r.url = "https://ondri.example/p";
  ASSERT_TRUE(send_discord_release(hook(), r).has_value());
  ASSERT_EQ(standin_.requests().size(), 1u);
  // The expected body comes from the same builder, so this checks that the message travels
  // unchanged, not how it is worded.
  EXPECT_EQ(standin_.requests()[0].body, build_discord_release_message(r));
}

TEST_F(DiscordPosts, StatusesMapToErrorsAndRedirectsAreNotFollowed) {
  using C = DiscordWebhookErrorCode;
  struct Case {
    Answer answer;
    C code;
    std::string message;
  };
  const std::string gone =
      "Discord does not accept this webhook any more. It was probably deleted in the channel's "
      "settings.";
  const Case cases[] = {
      {{.status = 404}, C::rejected, gone},
      {{.status = 401}, C::rejected, gone},
      {{.status = 400, .body = R"({"message":"bad"})"},
       C::rejected,
       "Discord refused the message (400)."},
      {{.status = 429},
       C::rateLimited,
       "Discord is rate limiting this webhook. Try again in a moment."},
      {{.status = 307, .headers = {{"Location", standin_.url("/elsewhere")}}},
       C::rejected,
       "Discord refused the message (307)."},
  };
  for (const auto& c : cases) {
    standin_.script("POST", "/api/webhooks/123/TOKEN-abc", {c.answer});
    EXPECT_EQ(send_discord_test(hook()).error(), (DiscordWebhookError{c.code, c.message}));
  }
  // The 307 case points at "/elsewhere" on this same server, so a followed redirect would show up
  // here as a second path.
  for (const auto& s : standin_.requests()) EXPECT_EQ(s.path, "/api/webhooks/123/TOKEN-abc");
}

// No stand-in here: nothing listens on the port.
TEST(DiscordDown, AFailureToSendNamesNeitherTheAddressNorItsToken) {
  // The prefix covers the address used below, so the address check passes and the error comes from
  // the connection attempt.
  settings::ScopedSettings local{
      settings::Settings{.discord_webhook_prefix = "https://127.0.0.1:1/api/webhooks/"}};
  auto r = send_discord_test("https://127.0.0.1:1/api/webhooks/9/TOKEN-secret");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, DiscordWebhookErrorCode::requestFailed);
  EXPECT_FALSE(r.error().message.empty());
  // post_discord_webhook hands on the HTTP layer's message unchanged, so this also holds that
  // layer to leaving the URL out.
  EXPECT_THAT(r.error().message, ::testing::Not(HasSubstr("TOKEN")));
  EXPECT_THAT(r.error().message, ::testing::Not(HasSubstr("webhooks")));
}

}  // namespace
}  // namespace ondri::discord_webhook
