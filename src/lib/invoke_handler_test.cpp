#include "lib/invoke_handler.hpp"

#include <gtest/gtest.h>

#include <map>

#include "lib/config.hpp"
#include "support/json/json.hpp"

namespace ondri::lib {
namespace {

TEST(Dispatcher, KnowsSixtyTwoCommandsGroupedByLength) {
  auto table = commands::command_table();
  ASSERT_EQ(table.size(), 62u);
  std::map<std::size_t, int> groups;
  for (const auto& c : table) {
    ++groups[c.name.size()];
    EXPECT_EQ(find_command(c.name), &c) << c.name;
  }
  const std::map<std::size_t, int> expected{{12, 1}, {15, 1}, {16, 4}, {17, 4}, {18, 6}, {19, 1},
                                            {20, 9}, {21, 6}, {22, 5}, {23, 4}, {24, 9}, {25, 4},
                                            {26, 2}, {27, 2}, {29, 1}, {31, 2}, {32, 1}};
  EXPECT_EQ(groups, expected);
}

TEST(Dispatcher, MatchesNamesExactly) {
  EXPECT_NE(find_command("scan_wow_wtf"), nullptr);
  for (std::string_view name : {"Scan_wow_wtf", "scan_wow_wtf ", " scan_wow_wtf", "scan_wow", "",
                                "SCAN_WOW_WTF", "abcdefghijklm", "abcdefghijklmnopqrstuvwxyzabcdefg"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

TEST(Dispatcher, AnUnknownNameIsNotHandledAndNotAnswered) {
  bool answered = false;
  commands::Invocation inv{"Scan_wow_wtf", std::string("{}"), "main",
                           [&](commands::Answer) { answered = true; }};
  EXPECT_FALSE(invoke_handler(std::move(inv)));
  EXPECT_FALSE(answered);
}

TEST(Config, HoldsTheWindowIdentityAndUpdater) {
  auto doc = json::parse(embedded_app_config);
  ASSERT_TRUE(doc);
  auto j = doc->to_json();
  EXPECT_EQ(j["productName"], "Ondri");
  EXPECT_EQ(j["version"], "1.6.0");
  EXPECT_EQ(j["identifier"], "app.ondri.desktop");
  const auto& w = j["app"]["windows"][0];
  EXPECT_EQ(w["width"], 1280);
  EXPECT_EQ(w["minHeight"], 640);
  EXPECT_EQ(w["decorations"], false);
  EXPECT_FALSE(w.contains("label"));
  EXPECT_EQ(j["plugins"]["deep-link"]["desktop"]["schemes"][0], "ondri");
  EXPECT_EQ(j["plugins"]["updater"]["pubkey"].get<std::string>().size(), 152u);
  EXPECT_TRUE(updater_settings(embedded_app_config));
}

TEST(Config, UpdaterOnlyForAnObject) {
  for (std::string_view text : {R"({"plugins":{"updater":null}})", R"({"plugins":{"updater":[]}})",
                                R"({"plugins":{"updater":"x"}})", R"({"app":{}})", "{not json"}) {
    EXPECT_FALSE(updater_settings(text)) << text;
  }
  EXPECT_TRUE(updater_settings(R"({"plugins":{"updater":{}}})"));
}

}  // namespace
}  // namespace ondri::lib
