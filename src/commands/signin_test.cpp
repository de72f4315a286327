/*
 * Checks how redirect addresses are read, through signin_status and the window's payload callback,
 * without opening a window.
 */
#include "commands/signin.hpp"

#include <gtest/gtest.h>

namespace ondri::commands {
namespace {

TEST(Signin, TheStatusIsTheFirstStatusPairOfTheQuery) {
  // The rows tell an empty value from a missing one, let the first of two equal names win, and
  // ignore a pair after the #.
  struct Case {
    const char* url;
    const char* status;
  } cases[] = {
      {"ondri://blizzard?status=success&x=1", "success"},
      {"ondri://blizzard?a=1&status=denied", "denied"},
      {"ondri://blizzard", "failed"},
      {"ondri://blizzard?status=", ""},
      {"ondri://blizzard?status=a+b%21&status=second", "a b!"},
      {"ondri://battlenet?message=x#status=no", "failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(signin_status(c.url), c.status) << c.url;
}

TEST(Signin, TheFinishedEventCarriesTheClaimWhenTheAddressHasOne) {
  auto window = signin_window("https://oauth.battle.net/authorize", "oauth.battle.net");
  // %2B becomes a plus sign and is not decoded again into a space.
  EXPECT_EQ(window.finished_payload("ondri://blizzard?status=signed-in&claim=a%2Bb"),
            R"({"status":"signed-in","claim":"a+b"})");
  EXPECT_EQ(window.finished_payload("ondri://blizzard?status=failed&message=x"),
            R"({"status":"failed"})");
}

}  // namespace
}  // namespace ondri::commands
