/*
 * Checks how an environment becomes a settings record, and how a test's own record stands in for
 * the process's. The parsing cases hand from_environment a lookup over a map, so they need no
 * change to the real environment. The last case instead goes through the state the whole process
 * shares, and leaves it as it found it.
 */
#include "support/settings/settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ondri::settings {
namespace {

using namespace std::chrono_literals;

Lookup from(const std::map<std::string, std::string>& vars) {
  // The lookup keeps its own copy of the map, so a pointer it returns stays good while that lookup
  // lives, even after the caller's map is gone.
  return [vars](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(Settings, EachVariableFillsItsSetting) {
  const Settings s = from_environment(from({
      {"ONDRI_UPDATE_SITE", "https://feed.test"},
      {"ONDRI_BATTLENET_OAUTH_HOST", "oauth.test"},
      {"ONDRI_PROGRAM_DIR", "/opt/ondri"},
      {"ONDRI_CURSEFORGE_API_URL", "https://127.0.0.1:9/"},
      {"ONDRI_DISCORD_WEBHOOK_LEGACY_PREFIX", "https://127.0.0.1:9/hooks/"},
      {"ONDRI_AUTOMATION_SCRIPT", "window.x = 1;"},
  }));
  EXPECT_EQ(s.update_site, "https://feed.test");
  EXPECT_EQ(s.battlenet_oauth_host, "oauth.test");
  EXPECT_EQ(s.program_dir, "/opt/ondri");
  EXPECT_EQ(s.curseforge_api_url, "https://127.0.0.1:9/");
  EXPECT_EQ(s.discord_webhook_legacy_prefix, "https://127.0.0.1:9/hooks/");
  EXPECT_EQ(s.automation_script, "window.x = 1;");
  // From here on the variables are absent from the map: texts stay empty, the flag false and the
  // limit without a value.
  EXPECT_EQ(s.update_pubkey, "");
  EXPECT_EQ(s.discord_webhook_prefix, "");
  EXPECT_FALSE(s.developer_tools);
  EXPECT_FALSE(s.test_http_limit);
}

TEST(Settings, TheCurseForgeKeyLosesTheBlanksAroundIt) {
  EXPECT_EQ(
      from_environment(from({{"ONDRI_CURSEFORGE_API_KEY", "  $2a$10$key \n"}})).curseforge_api_key,
      "$2a$10$key");
  EXPECT_EQ(from_environment(from({})).curseforge_api_key, "");
}

TEST(Settings, DeveloperToolsAreOnWhenTheVariableIsSetAtAll) {
  // Being set is what counts, not the value: an empty text still turns the tools on.
  EXPECT_TRUE(from_environment(from({{"ONDRI_DEVTOOLS", ""}})).developer_tools);
  EXPECT_TRUE(from_environment(from({{"ONDRI_DEVTOOLS", "1"}})).developer_tools);
}

TEST(Settings, TheHttpLimitIsAPositiveWholeNumberOfMilliseconds) {
  // Zero, a negative number, a trailing unit and an empty text must all give no limit, rather than
  // a limit of 0 or the 12 that "12ms" begins with.
  struct Case {
    const char* text;
    std::optional<std::chrono::milliseconds> limit;
  } cases[] = {{"250", 250ms},         {"1", 1ms},        {"0", std::nullopt}, {"-5", std::nullopt},
               {"12ms", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(from_environment(from({{"ONDRI_TEST_HTTP_LIMIT_MS", c.text}})).test_http_limit,
              c.limit)
        << c.text;
}

TEST(Settings, ScopedSettingsAreTheProcesssWhileTheyLive) {
  const auto before = current();
  {
    ScopedSettings outer(Settings{.program_dir = "/outer"});
    EXPECT_EQ(current()->program_dir, "/outer");
    {
      ScopedSettings inner(Settings{.program_dir = "/inner"});
      EXPECT_EQ(current()->program_dir, "/inner");
    }
    EXPECT_EQ(current()->program_dir, "/outer");
  }
  // Compares the pointers, not the contents: the very record that was current before must come
  // back.
  EXPECT_EQ(current(), before);
}

}  // namespace
}  // namespace ondri::settings
