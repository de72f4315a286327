/*
 * Checks that the guard's work runs once on each way out of a scope, be it an early return, the
 * end or an exception, and not at all after cancel().
 */
#include "support/cleanup/cleanup.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <stdexcept>
#include <string>

namespace ondri {
namespace {

// A step with early returns, as the engines write them: `fail_at` names the
// return taken, 0 the end.
std::expected<void, std::string> step(int fail_at, bool keep, int& cleanups) {
  Cleanup count([&] { ++cleanups; });
  if (fail_at == 1) return std::unexpected("first");
  if (fail_at == 2) return std::unexpected("second");
  if (keep) count.cancel();
  return {};
}

TEST(Cleanup, RunsOnEveryReturnUnlessCancelled) {
  // With {1, true, 1} the step returns before it reaches cancel(), so the work still runs; only
  // {0, true, 0} gets that far.
  struct Case {
    int fail_at;
    bool keep;
    int cleanups;
  } cases[] = {{1, true, 1}, {2, true, 1}, {0, false, 1}, {0, true, 0}};
  for (const auto& c : cases) {
    int cleanups = 0;
    (void)step(c.fail_at, c.keep, cleanups);
    EXPECT_EQ(cleanups, c.cleanups) << c.fail_at << " " << c.keep;
  }
}

TEST(Cleanup, RunsWhenAnExceptionLeavesTheScope) {
  int runs = 0;
  try {
    Cleanup guard([&] { ++runs; });
    throw std::runtime_error("thrown");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace ondri
