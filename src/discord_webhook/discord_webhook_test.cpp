/*
 * Tests the release message against golden files, the address check, the refusal of a bad address
 * by both send functions, and the status map. Message tests compare exact text, so a change of key
 * order, spacing or wording fails them. Address tests share a fixture that installs default
 * settings, which fixes the accepted prefixes for their duration.
 */
#include "discord_webhook/discord_webhook.hpp"

#include <gtest/gtest.h>

#include "support/settings/settings.hpp"
#include "testing/locations.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::discord_webhook {
namespace {

// Expected texts are read from the source tree at run time, so the tests need it present. An
// intended change to the message needs the matching golden file changed with it.
std::string golden(std::string_view name) {
  return ondri::testing::read_all(ondri::testing::source_root() / "src/discord_webhook/golden" /
                                  std::string(name));
}

// Sets only the four plain texts; message stays empty and every optional stays unset, so a test
// adds just what it examines.
DiscordRelease base_release() {
  DiscordRelease r;
  r.name = "Pack";
  r.version = "2";
  r.summary = "Notes";
  r.url = "https://ondri.example/p/2";
  return r;
}

TEST(DiscordMessages, MatchTheGoldenTextsByteForByte) {
  DiscordRelease full;
  full.name = " My UI ";
  full.version = " 1.2.0 ";
  full.summary = "  Clean raid frames.  ";
  full.url = "https://ondri.example/p/1";
  full.imageUrl = " https://img.example/1.png ";
  full.authorName = " Ana ";
  full.authorIconUrl = "https://img.example/a.png";
  full.message = " @everyone new UI! ";
  full.allowMentions = true;
  full.gameLabel = " Retail ";
  // Two of the four tags are blank, so the joined field should hold Healer and Raid with a single
  // separator.
  full.tags = std::vector<std::string>{" Healer", "", " ", "Raid "};
  full.addonCount = 12;
  // The quotes and the inner line break must come out escaped in the JSON, while the outer spaces
  // are trimmed.
  full.changelog = " - Fixed \"bars\"\n- Added tabs ";
  EXPECT_EQ(build_discord_release_message(full), golden("release_full.json"));

  // Blank version: the name as given is the title; blank texts count as absent.
  DiscordRelease blank;
  blank.name = " Solo ";
  blank.version = "  ";
  blank.summary = " ";
  blank.url = "";
  blank.message = " \n ";
  blank.imageUrl = "";
  blank.authorName = "  ";
  blank.authorIconUrl = " ";
  blank.gameLabel = "";
  blank.changelog = " ";
  blank.tags = std::vector<std::string>{" ", ""};
  // Zero is a present value, so this release still carries one field, "AddOns needed" with "0",
  // though all its other optional texts are blank.
  blank.addonCount = 0;
  EXPECT_EQ(build_discord_release_message(blank), golden("release_blank.json"));

  EXPECT_EQ(build_discord_release_message(base_release()), golden("release_plain.json"));
  // The connection test's body is a hand-written constant that does not pass through the builder,
  // so it has a golden file of its own.
  EXPECT_EQ(kSendDiscordTestBody, golden("test_message.json"));
}

TEST(DiscordMessages, CutsCountCharactersNotBytes) {
  auto r = base_release();
  std::string long_message;
  for (int i = 0; i < 2500; ++i) long_message += "\xC3\xA9";  // é
  r.message = long_message;
  r.summary = std::string(3000, 'd');
  const std::string text = build_discord_release_message(r);
  // Each é takes two bytes, so 2000 characters are 4000 bytes. The closing quote and comma in the
  // searched text prove that the content stops there.
  EXPECT_NE(text.find("\"content\":\"" + long_message.substr(0, 4000) + "\","), std::string::npos);
  EXPECT_NE(text.find("\"description\":\"" + std::string(2048, 'd') + "\","), std::string::npos);

  // The changelog is inside the cut: 2040 characters, then 8 of the inserted text.
  r.summary = std::string(2040, 's');
  r.changelog = "abc";
  const std::string cut = build_discord_release_message(r);
  // Two line breaks, two asterisks and "What" make the 8 characters. Each line break counts as one
  // in the cut, which runs before JSON escaping writes it as a backslash and an n.
  EXPECT_NE(cut.find("\"description\":\"" + std::string(2040, 's') + "\\n\\n**What\","),
            std::string::npos);
}

class DiscordAddresses : public ::testing::Test {
 protected:
  // Held as a member so that the default settings last for the whole test body.
  settings::ScopedSettings settings_{settings::Settings{}};
};

TEST_F(DiscordAddresses, NeedMoreThanAnAcceptedPrefix) {
  // Scheme 8, host 11 and path 14 make 33; the legacy host is three characters longer.
  EXPECT_EQ(discord_webhook_main_prefix().size(), 33u);
  EXPECT_EQ(discord_webhook_legacy_prefix().size(), 36u);
  struct Case {
    std::string address;
    bool accepted;
  };
  // Matching is byte for byte, so an upper-case scheme and host are refused although they name the
  // same server. The slash after the host is part of the prefix, which keeps out
  // "discord.com.evil.test". "1/./abc" passes because its resolved form still lies below the
  // prefix, while "1/../../../users/@me" climbs three levels and becomes "/users/@me".
  const Case cases[] = {
      {"https://discord.com/api/webhooks/1/abc", true},
      {"  https://discord.com/api/webhooks/1/abc \n", true},
      {"https://discordapp.com/api/webhooks/1/abc", true},
      {"https://discord.com/api/webhooks/", false},
      {"https://discordapp.com/api/webhooks/", false},
      {"HTTPS://DISCORD.COM/api/webhooks/1/abc", false},
      {"http://discord.com/api/webhooks/1/abc", false},
      {"https://discord.com.evil.test/api/webhooks/1/abc", false},
      {"https://evil.test/https://discord.com/api/webhooks/1", false},
      {"", false},
      {"https://discord.com/api/webhooks/1/abc?wait=true", true},
      {"https://discord.com/api/webhooks/1/./abc", true},
      // Another path of the host once the dots are resolved, or once a
      // server decodes what the client passed on.
      {"https://discord.com/api/webhooks/../../x", false},
      {"https://discord.com/api/webhooks/1/../../../users/@me", false},
      {"https://discord.com/api/webhooks/%2e%2e/%2E%2E/x", false},
      {"https://discord.com/api/webhooks/1%2F..%2F..%2Fx", false},
      {"https://discord.com/api/webhooks/1\\..\\..\\x", false},
      {"https://discord.com/api/webhooks/1%5c..%5cx", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_discord_webhook_address(c.address), c.accepted) << c.address;

  // Laid over the fixture's settings for the rest of this test. It replaces the main prefix, so an
  // address on discord.com no longer matches; the legacy prefix keeps its default.
  settings::ScopedSettings local{
      settings::Settings{.discord_webhook_prefix = "https://127.0.0.1:9/api/webhooks/"}};
  EXPECT_TRUE(is_discord_webhook_address("https://127.0.0.1:9/api/webhooks/1/x"));
  EXPECT_FALSE(is_discord_webhook_address("https://discord.com/api/webhooks/1/abc"));
}

// The host "discord.test" matches neither prefix, so both functions must answer invalidUrl.
// Comparing the whole error, not just its code, shows that the address and its token are absent
// from the message.
TEST_F(DiscordAddresses, ARefusedAddressIsNamedNowhereAndNothingIsSent) {
  const std::string secret = "https://discord.test/api/webhooks/1/SECRET-TOKEN";
  auto r = send_discord_release(secret, base_release());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            (DiscordWebhookError{
                DiscordWebhookErrorCode::invalidUrl,
                "That is not a Discord webhook address. Copy it from the channel's "
                "Integrations settings; it starts with https://discord.com/api/webhooks/."}));
  EXPECT_EQ(send_discord_test(secret).error().code, DiscordWebhookErrorCode::invalidUrl);
}

TEST(DiscordAnswers, StatusMap) {
  using C = DiscordWebhookErrorCode;
  const std::string gone =
      "Discord does not accept this webhook any more. It was probably deleted in the channel's "
      "settings.";
  struct Case {
    long status;
    std::optional<DiscordWebhookError> want;
  };
  // 402 sits between two listed statuses and must still get the general text, which shows that
  // 401, 403 and 404 are matched singly and not as a range.
  const Case cases[] = {
      {200, std::nullopt},
      {204, std::nullopt},
      {401, DiscordWebhookError{C::rejected, gone}},
      {403, DiscordWebhookError{C::rejected, gone}},
      {404, DiscordWebhookError{C::rejected, gone}},
      {400, DiscordWebhookError{C::rejected, "Discord refused the message (400)."}},
      {402, DiscordWebhookError{C::rejected, "Discord refused the message (402)."}},
      {302, DiscordWebhookError{C::rejected, "Discord refused the message (302)."}},
      {500, DiscordWebhookError{C::rejected, "Discord refused the message (500)."}},
      {429, DiscordWebhookError{C::rateLimited,
                                "Discord is rate limiting this webhook. Try again in a moment."}},
  };
  // The comparison covers code and message together; a success status must give an empty optional.
  for (const auto& c : cases) EXPECT_EQ(discord_status_error(c.status), c.want) << c.status;
}

}  // namespace
}  // namespace ondri::discord_webhook
