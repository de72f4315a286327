#include "commands/signin.hpp"

#include <gtest/gtest.h>

namespace ondri::commands {
namespace {

TEST(Signin, TheStatusIsTheFirstStatusPairOfTheQuery) {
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

}  // namespace
}  // namespace ondri::commands
