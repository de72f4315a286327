/*
 * Checks that the command lookup is an exact match on the whole name. The first test walks the
 * command table and looks each entry up again; the others feed in near misses, lengths no command
 * has, and a full invocation with an unknown name.
 */
#include "lib/invoke_handler.hpp"

#include <gtest/gtest.h>

#include <map>

namespace ondri::lib {
namespace {

TEST(Dispatcher, KnowsSixtyTwoCommandsGroupedByLength) {
  auto table = commands::command_table();
  ASSERT_EQ(table.size(), 62u);
  std::map<std::size_t, int> groups;
  for (const auto& c : table) {
    ++groups[c.name.size()];
    // Compares addresses, not names: of two entries sharing a name, one would fail here.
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
                                "SCAN_WOW_WTF", "scan_wow_wtf\n"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

TEST(Dispatcher, NoNameOfAnEmptyLengthGroupIsHandled) {
  for (std::size_t length : {0u, 11u, 13u, 14u, 28u, 30u, 33u, 40u}) {
    std::string name(length, 'a');
    // Keeps the length, so 13 gives "scan_wow_wtfa", a real name with a tail. Without the guard,
    // 11 would grow into the real name.
    if (length >= 12) name.replace(0, 12, "scan_wow_wtf");
    EXPECT_EQ(find_command(name), nullptr) << length;
  }
}

TEST(Dispatcher, AnUnknownNameIsNotHandledAndNotAnswered) {
  bool answered = false;
  commands::Invocation inv{"Scan_wow_wtf", std::string("{}"), "main",
                           [&](commands::Answer) { answered = true; }};
  EXPECT_FALSE(invoke_handler(std::move(inv)));
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace ondri::lib
