/*
 * Checks the name lookup against the real command table, and that a refused call neither reports
 * success nor runs its answer callback.
 */
#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ondri::commands {
namespace {

TEST(Dispatcher, KnowsSixtyTwoCommands) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 62u);
  // Comparing addresses also catches a duplicate name: the lookup of the second entry would return
  // the first.
  for (const auto& c : table) EXPECT_EQ(find_command(c.name), &c) << c.name;
}

TEST(Dispatcher, MatchesNamesExactly) {
  EXPECT_NE(find_command("scan_wow_wtf"), nullptr);
  // "Scan_wow_wtf" has the right length of 12, so only the byte comparison can refuse it; the
  // variants with an added space or newline have 13 and fall into another group.
  for (std::string_view name : {"Scan_wow_wtf", "scan_wow_wtf ", " scan_wow_wtf", "scan_wow", "",
                                "SCAN_WOW_WTF", "scan_wow_wtf\n"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

TEST(Dispatcher, NoNameOfAnEmptyLengthGroupIsHandled) {
  for (std::size_t length : {0u, 11u, 13u, 14u, 28u, 30u, 33u, 40u}) {
    std::string name(length, 'a');
    // From 12 up, the name begins with a real command, so length 13 gives "scan_wow_wtfa" and a
    // prefix match would show.
    if (length >= 12) name.replace(0, 12, "scan_wow_wtf");
    EXPECT_EQ(find_command(name), nullptr) << length;
  }
}

// Names come from the page, so any length arrives; one past the longest
// command's is refused before any lookup.
TEST(Dispatcher, ANameLongerThanEveryCommandIsRefused) {
  auto table = command_table();
  const auto longest = std::ranges::max(table, {}, [](const auto& c) { return c.name.size(); });
  // by_length() sizes its array from this constant, so a longer name in the table would index past
  // its end.
  ASSERT_EQ(longest.name.size(), kLongestCommandName);
  for (std::string name : {std::string(longest.name) + "x", std::string(longest.name) + "_",
                           std::string(kLongestCommandName + 1, 'a'), std::string(4096, 'a')}) {
    EXPECT_EQ(find_command(name), nullptr) << name.size();
    bool answered = false;
    EXPECT_FALSE(invoke_handler(
        {name, std::string("{}"), "main", [&](commands::Answer) { answered = true; }}));
    EXPECT_FALSE(answered);
  }
}

TEST(Dispatcher, AnUnknownNameIsNotHandledAndNotAnswered) {
  bool answered = false;
  Invocation inv{"Scan_wow_wtf", std::string("{}"), "main",
                 [&](commands::Answer) { answered = true; }};
  EXPECT_FALSE(invoke_handler(std::move(inv)));
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace ondri::commands
