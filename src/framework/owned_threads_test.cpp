/*
 * Checks that a set of owned threads ends as a whole: stop_and_join raises the flag that the work
 * polls, waits until each thread has wound down and lets nothing start afterwards, while an
 * exception in one piece of work leaves the others alone.
 */
#include "framework/owned_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace ondri::framework {
namespace {

using namespace std::chrono_literals;

TEST(OwnedThreads, StopRaisesTheFlagAndJoinsEveryThreadBeforeItReturns) {
  OwnedThreads owned;
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(owned.start([&](const std::atomic<bool>& stop) {
      while (!stop.load()) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(20ms);  // work that takes a moment to wind down
      ++ended;
    }));
  owned.stop_and_join();
  // A stop that did not join would get here during the 20 ms wind-down, with ended still below 3.
  EXPECT_EQ(ended.load(), 3);
  // Nothing starts once the end has begun.
  EXPECT_FALSE(owned.start([&](const std::atomic<bool>&) { ++ended; }));
  EXPECT_EQ(ended.load(), 3);
}

TEST(OwnedThreads, AThrowEndsOnlyItsOwnWork) {
  OwnedThreads owned;
  std::atomic<bool> ran{false};
  // An exception that leaves a thread's function ends the whole process, so it must be caught
  // around the work.
  ASSERT_TRUE(owned.start([](const std::atomic<bool>&) { throw std::runtime_error("x"); }));
  ASSERT_TRUE(owned.start([&](const std::atomic<bool>&) { ran = true; }));
  owned.stop_and_join();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(owned.count(), 0u);
}

}  // namespace
}  // namespace ondri::framework
