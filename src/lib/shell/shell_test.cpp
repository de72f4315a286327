// Program start decisions, window placement and the sign-in window's rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "commands/signin.hpp"
#include "framework/auxiliary_window.hpp"
#include "lib/shell/app_config.hpp"
#include "lib/shell/config.hpp"
#include "lib/shell/placement.hpp"

namespace ondri::lib::shell {
namespace {

// The kind of JSON value at plugins.updater decides: an empty object already counts as configured,
// while null, an array, a string or a boolean does not. A missing key and text that is not JSON
// give false as well, instead of an error. run() starts the updater service on this answer.
TEST(Config, TheUpdaterNeedsAnObjectAtPluginsUpdater) {
  struct Case {
    const char* text;
    bool configured;
  } cases[] = {
      {R"({"plugins":{"updater":{"pubkey":"k"}}})", true},
      {R"({"plugins":{"updater":{}}})", true},
      {R"({"plugins":{"updater":null}})", false},
      {R"({"plugins":{"updater":[1]}})", false},
      {R"({"plugins":{"updater":"on"}})", false},
      {R"({"plugins":{"updater":true}})", false},
      {R"({"plugins":{}})", false},
      {R"({"productName":"Ondri"})", false},
      {"{not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(updater_configured(c.text), c.configured) << c.text;
}

// Built with default settings, so the values come from the embedded document and have to change
// together with it.
TEST(Config, TheEmbeddedDocumentDescribesTheMainWindow) {
  auto c = app_config_from(embedded_app_config, settings::Settings{});
  EXPECT_EQ(c.product_name, "Ondri");
  EXPECT_EQ(c.version, "1.6.0");
  EXPECT_EQ(c.identifier, "app.ondri.desktop");
  // An assertion, because windows[0] is read next and must exist.
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Ondri");
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height),
            std::make_tuple(1280, 800, 1024, 560));
  EXPECT_TRUE(w.center);
  // Without the window manager's frame the page draws the title bar, which is why "main" is
  // granted the close, minimize and drag commands tested below.
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.shadow);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(w.url, "/index.html");
  // The sign-in navigation handler compares against this same scheme, so renaming it here alone
  // would leave the sign-in without an end.
  EXPECT_EQ(c.deep_link_schemes, (std::vector<std::string>{"ondri"}));
  EXPECT_TRUE(c.csp.starts_with("default-src 'self'; img-src 'self' ")) << c.csp;
  EXPECT_NE(c.csp.find("connect-src "), std::string::npos) << c.csp;
  // Stops the test here when there is no updater, since the next checks dereference it.
  ASSERT_TRUE(c.updater);
  EXPECT_TRUE(c.updater->endpoint.starts_with("https://")) << c.updater->endpoint;
  EXPECT_TRUE(c.updater->endpoint.ends_with("/latest.json"));
  EXPECT_EQ(c.updater->pubkey.size(), 152u);
  EXPECT_TRUE(c.permissions.allows("main", "window.close"));
  EXPECT_FALSE(c.permissions.allows("blizzard-signin", "window.close"));
}

// Each setting replaces one part of the document: the site gains "/latest.json" to become the
// endpoint, the key is taken as given, and the domain goes into the content policy.
TEST(Config, ReleaseSettingsReplaceTheDocumentsFeedKeyAndBackend) {
  const auto plain = app_config_from(embedded_app_config, settings::Settings{});
  settings::Settings s;
  s.update_site = "http://127.0.0.1:9";
  s.update_pubkey = "a-test-key";
  s.backend_domain = "backend.test";
  const auto set = app_config_from(embedded_app_config, s);
  ASSERT_TRUE(set.updater);
  EXPECT_EQ(set.updater->endpoint, "http://127.0.0.1:9/latest.json");
  EXPECT_EQ(set.updater->pubkey, "a-test-key");
  // The expected policy comes from the same rewriting function, so this shows that the setting
  // reaches it; the rewriting itself is tested with literal policies below.
  EXPECT_EQ(set.csp, with_backend_domain(plain.csp, "backend.test"));
  EXPECT_NE(set.csp.find("https://*.backend.test"), std::string::npos);
  EXPECT_EQ(set.csp.find("supabase"), std::string::npos) << set.csp;
}

// The key itself comes from the machine at run time (support/settings).
TEST(Config, TheBuildHoldsNoCurseForgeKey) {
  // Searches the raw text of the document, so the field name is found at whatever depth it stands.
  EXPECT_EQ(std::string(embedded_app_config).find("apiKey"), std::string::npos);
}

TEST(Config, OnlyWildcardHttpsSourcesNameTheBackend) {
  struct Case {
    const char* csp;
    const char* expected;
  } cases[] = {
      {"img-src 'self' https://*.old.example; connect-src ipc: https://*.old.example",
       "img-src 'self' https://*.new.test; connect-src ipc: https://*.new.test"},
      {"default-src 'self'", "default-src 'self'"},
      {"img-src https://old.example data:", "img-src https://old.example data:"},
      {"connect-src https://*.old.example;", "connect-src https://*.new.test;"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_backend_domain(c.csp, "new.test"), c.expected);
  // An empty domain means no replacement, so the policy comes back unchanged.
  EXPECT_EQ(with_backend_domain(cases[0].csp, ""), cases[0].csp);
}

// Permission depends on the window label and the command together: "window.close" is granted to
// "main" and refused to the sign-in window. The page may start a drag or a resize, but may not set
// a size or position itself.
TEST(Config, OnlyMainMayCallTheTitleBarsWindowOperationsAndNoMover) {
  const auto sets = program_permissions();
  struct Case {
    const char* label;
    const char* command;
    bool allowed;
  } cases[] = {
      {"main", "window.close", true},
      {"main", "window.minimize", true},
      {"main", "window.toggle_maximize", true},
      {"main", "window.start_dragging", true},
      {"main", "window.start_resize_dragging", true},
      {"main", "fs.folder_stamp", true},
      {"main", "window.is_decorated", true},
      {"main", "opener.open_url", true},
      {"main", "process.restart", true},
      {"main", "store.set", true},
      {"main", "updater.download_and_install", true},
      {"main", "updater.stop", true},
      {"main", "app.curseforge_api_key", true},
      {"main", "window.set_size", false},
      {"main", "window.set_position", false},
      {"main", "window.hide", false},
      {"main", "window.show", false},
      {"main", "process.exit", false},
      {"main", "scan_wow_wtf", false},
      {"blizzard-signin", "window.close", false},
      {"blizzard-signin", "app.version", false},
      {"blizzard-signin", "app.curseforge_api_key", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sets.allows(c.label, c.command), c.allowed) << c.label << " " << c.command;
  // Goes further than the refused rows above: the sign-in label has no permission set at all.
  EXPECT_FALSE(sets.has_set("blizzard-signin"));
}

TEST(Placement, FitsAndMovesTheWindowOntoTheWorkArea) {
  using framework::Position;
  using framework::Size;
  using framework::WorkArea;
  // In the first row the largest x that fits is 1920 - 1280 = 640 and the largest y is 1040 - 800
  // = 240, so {1000, 500} moves to {640, 240}. The third row has a screen left of the origin,
  // where negative positions are valid and x is held at -1920. In the last row just the width
  // shrinks, and y stays at 100.
  struct Case {
    WorkArea area;
    Size outer;
    Position at;
    // Empty when the window already fits, an exact fit included.
    std::optional<Size> resize;
    Position moved;
  } cases[] = {
      {{0, 0, 1920, 1040}, {1280, 800}, {1000, 500}, std::nullopt, {640, 240}},
      {{0, 0, 1366, 728}, {1400, 800}, {0, 0}, Size{1366, 728}, {0, 0}},
      {{-1920, 0, 1920, 1040}, {1280, 800}, {-2000, -50}, std::nullopt, {-1920, 0}},
      {{0, 0, 1920, 1040}, {1920, 1040}, {0, 0}, std::nullopt, {0, 0}},
      {{0, 0, 1920, 1040}, {2000, 800}, {100, 100}, Size{1920, 800}, {0, 100}},
  };
  for (const auto& c : cases) {
    // Fitting comes before clamping, which needs the fitted size: a width of 1400 on an area of
    // 1366 would leave no valid x.
    auto plan = fit_to_work_area(c.area, c.outer);
    EXPECT_EQ(plan.resize, c.resize);
    EXPECT_EQ(clamp_into_work_area(c.area, plan.fitted, c.at), c.moved);
  }
}

// The sign-in window the command asks for, checked as the framework opens it.
TEST(Signin, OnlyHttpsOnTheOAuthHostIsAccepted) {
  const std::string host = "oauth.battle.net";
  const std::string must = "The sign-in URL must point at oauth.battle.net.";
  // Upper case in the host and a port are accepted; plain http, a subdomain, a trailing dot and
  // the host name appearing in the query are refused. An address without a scheme gets an error of
  // its own.
  struct Case {
    const char* url;
    std::optional<std::string> error;
  } cases[] = {
      {"https://oauth.battle.net/authorize?client_id=x", std::nullopt},
      {"https://OAUTH.Battle.NET/authorize", std::nullopt},
      {"https://oauth.battle.net:8443/x", std::nullopt},
      {"http://oauth.battle.net/authorize", must},
      {"https://eu.oauth.battle.net/authorize", must},
      {"https://oauth.battle.net./authorize", must},
      {"https://evil.example/?oauth.battle.net", must},
      {"/authorize?x=1", "relative URL without a base"},
  };
  for (const auto& c : cases) {
    // The window description carries the address, the allowed host and the refusal text, and the
    // framework's check decides from these three.
    const AuxiliaryWindow w = commands::signin_window(c.url, host);
    auto r = framework::check_window_address(w.url, w.allowed_host, w.refusal);
    if (c.error) {
      // An assertion, because r.error() may be read only when r holds an error.
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error(), *c.error) << c.url;
    } else {
      // The streamed message is evaluated only when the expectation fails, so r.error() is not
      // touched on success.
      EXPECT_TRUE(r) << c.url << ": " << r.error();
    }
  }
}

}  // namespace
}  // namespace ondri::lib::shell
