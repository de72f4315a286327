/*
 * Checks the embedded configuration document and the reading of its updater section. The tests
 * parse the compiled-in text afresh through document() and compare members with literal values, or
 * with the build's test definitions where a release setting is spliced in. The last test gives
 * updater_settings small texts of its own.
 */
#include "lib/shell/app_config.hpp"

#include <gtest/gtest.h>

#include "support/json/json.hpp"

namespace ondri::lib::shell {
namespace {

using Json = nlohmann::ordered_json;

// A parse failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns
// a value; the caller then gets a null document.
Json document() {
  auto doc = json::parse(embedded_app_config);
  EXPECT_TRUE(doc) << doc.error();
  return doc ? doc->to_json() : Json();
}

TEST(AppConfig, HoldsEveryRunTimeMemberWithItsValue) {
  const Json doc = document();
  struct Case {
    std::string pointer;
    Json expected;
  };
  const Case cases[] = {
      {"/productName", "Ondri"},
      {"/version", "1.6.0"},
      {"/identifier", "app.ondri.desktop"},
      {"/build/frontendDist", "../dist"},
      {"/build/devUrl", "http://localhost:1420"},
      {"/app/windows/0/title", "Ondri"},
      {"/app/windows/0/width", 1280},
      {"/app/windows/0/height", 800},
      {"/app/windows/0/minWidth", 1024},
      {"/app/windows/0/minHeight", 560},
      {"/app/windows/0/center", true},
      {"/app/windows/0/decorations", false},
      {"/app/windows/0/shadow", true},
      // The interface's background, shown until the page paints.
      {"/app/windows/0/backgroundColor", "#111111"},
      {"/plugins/deep-link/desktop/schemes", Json::array({"ondri"})},
      {"/bundle/active", true},
      {"/bundle/createUpdaterArtifacts", true},
      {"/bundle/targets", Json::array({"nsis"})},
  };
  for (const auto& c : cases) {
    const Json::json_pointer ptr(c.pointer);
    // Stops the test at a missing member, because at() would throw on it.
    ASSERT_TRUE(doc.contains(ptr)) << c.pointer;
    EXPECT_EQ(doc.at(ptr), c.expected) << c.pointer;
  }
  // One window, without a label: it takes the label "main".
  EXPECT_EQ(doc["app"]["windows"].size(), 1u);
  EXPECT_FALSE(doc["app"]["windows"][0].contains("label"));
  EXPECT_EQ(doc["bundle"]["icon"].size(), 5u);
  EXPECT_EQ(doc["bundle"]["icon"][4], "icons/icon.ico");
}

TEST(AppConfig, PolicyAdmitsOnlyTheAppAndTheBackend) {
  const std::string csp = document()["app"]["security"]["csp"];
  const std::string backend = "https://*." ONDRI_TEST_BACKEND_DOMAIN;
  const std::string directives[] = {
      "default-src 'self'",
      "img-src 'self' data: blob: " + backend,
      "style-src 'self' 'unsafe-inline'",
      "font-src 'self' data:",
      "connect-src " + backend,
  };
  std::string joined;
  // Joins with "; " between directives only, so the comparison pins their order and spacing, and
  // one additional source fails it.
  for (const auto& d : directives) joined += (joined.empty() ? "" : "; ") + d;
  EXPECT_EQ(csp, joined);
}

TEST(AppConfig, UpdaterTakesItsFeedAndKeyFromTheSettings) {
  const Json doc = document();
  const auto& updater = doc["plugins"]["updater"];
  EXPECT_EQ(updater["endpoints"], Json::array({ONDRI_TEST_UPDATE_SITE "/latest.json"}));
  const std::string key = updater["pubkey"];
  EXPECT_EQ(key.size(), 152u);
  // Reads the section again through the function the program uses, which must yield the same key
  // as the direct lookup.
  auto settings = updater_settings(embedded_app_config);
  ASSERT_TRUE(settings);
  EXPECT_EQ((*settings)["pubkey"], key);
}

TEST(AppConfig, UpdaterOnlyForAnObject) {
  // Covers the three ways to nullopt: a value of another type, an absent member and text that does
  // not parse.
  for (std::string_view text : {R"({"plugins":{"updater":null}})", R"({"plugins":{"updater":[]}})",
                                R"({"plugins":{"updater":"x"}})", R"({"plugins":{"updater":1}})",
                                R"({"plugins":{"updater":true}})", R"({"app":{}})", "{not json"}) {
    EXPECT_FALSE(updater_settings(text)) << text;
  }
  // An empty object is enough: the section's presence decides, not its content.
  EXPECT_TRUE(updater_settings(R"({"plugins":{"updater":{}}})"));
}

}  // namespace
}  // namespace ondri::lib::shell
