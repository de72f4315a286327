/*
 * Checks the pure part of window placement, with no window or display: how a saved place is fitted
 * to a set of work areas, and how it is written to and read from JSON. Both tests run through
 * tables, and each failure prints its description or JSON text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/store.hpp"
#include "lib/shell/placement.hpp"

namespace ondri::lib::shell {
namespace {

using framework::Position;
using framework::Size;
using framework::WorkArea;

// Two screens side by side: a laptop's on the left, a larger one with a panel
// on the right.
const std::vector<WorkArea> kTwoScreens = {{0, 0, 1366, 740}, {1366, 32, 2560, 1408}};

// The expected corners follow from the room left after sizing. The window at x 3500 has its middle
// at 4140, past the right screen's edge at 3926, yet overlaps that screen alone, so it moves to
// 3926 - 1280 = 2646. The one at (-5000, -5000) overlaps neither, so it goes to the first screen,
// where its height is cut from 800 to 740.
TEST(WindowPlace, ComesBackWithinTodaysWorkAreas) {
  const Size min{1024, 640};
  struct Case {
    const char* what;
    WindowPlace saved;
    std::vector<WorkArea> areas;
    std::optional<WindowPlace> placed;
  } cases[] = {
      {"where it was, on the screen that holds its middle",
       {{1500, 200}, {1280, 800}, false},
       kTwoScreens,
       WindowPlace{{1500, 200}, {1280, 800}, false}},
      {"pushed back inside the panel of its screen",
       {{1400, 0}, {1280, 800}, true},
       kTwoScreens,
       WindowPlace{{1400, 32}, {1280, 800}, true}},
      {"cut to a smaller screen and kept on it",
       {{100, 100}, {1600, 900}, false},
       kTwoScreens,
       WindowPlace{{0, 0}, {1366, 740}, false}},
      {"a screen that is gone: onto the one it overlaps most",
       {{3500, 300}, {1280, 800}, false},
       kTwoScreens,
       WindowPlace{{2646, 300}, {1280, 800}, false}},
      {"nowhere near any screen: onto the first",
       {{-5000, -5000}, {1280, 800}, false},
       kTwoScreens,
       WindowPlace{{0, 0}, {1280, 740}, false}},
      {"never smaller than the window allows",
       {{10, 10}, {300, 200}, false},
       kTwoScreens,
       WindowPlace{{10, 10}, {1024, 640}, false}},
      {"no screen known", {{0, 0}, {1280, 800}, false}, {}, std::nullopt},
      {"an empty size", {{0, 0}, {0, 800}, false}, kTwoScreens, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(restored_place(c.saved, c.areas, min), c.placed) << c.what;
}

TEST(WindowPlace, ReadsBackOnlyWhatItWrote) {
  const WindowPlace place{{-1920, 24}, {1280, 800}, true};
  // The negative x and the set flag make sure that a sign and a true `maximized` survive the round
  // trip.
  EXPECT_EQ(window_place_from_json(window_place_json(place)), place);
  const char* refused[] = {
      R"(null)",
      R"([1, 2, 3, 4])",
      R"({"x": 0, "y": 0, "width": 1280})",
      R"({"x": 0, "y": 0, "width": -5, "height": 800})",
      R"({"x": 0.5, "y": 0, "width": 1280, "height": 800})",
      R"({"x": 3000000000, "y": 0, "width": 1280, "height": 800})",
      R"({"x": "0", "y": 0, "width": 1280, "height": 800})",
  };
  // These texts are all valid JSON, so parse succeeds and the refusal comes from
  // window_place_from_json itself.
  for (const char* text : refused)
    EXPECT_EQ(window_place_from_json(nlohmann::json::parse(text)), std::nullopt) << text;
  // Not maximised unless it says so.
  EXPECT_EQ(
      window_place_from_json(nlohmann::json::parse(R"({"x": 1, "y": 2, "width": 3, "height": 4})")),
      (WindowPlace{{1, 2}, {3, 4}, false}));
}

}  // namespace
}  // namespace ondri::lib::shell
