// Keeps the window "main" on its monitor's work area at start.
#pragma once

#include <optional>

#include "framework/window.hpp"

namespace ondri::lib::shell {

struct Placement {
  std::optional<framework::Size> resize;  // when larger than the work area
  framework::Size fitted;
};

// The fitted size (the outer size cut to the work area) and whether to resize.
Placement fit_to_work_area(const framework::WorkArea& area, framework::Size outer);
// The top-left corner clamped so that a window of `fitted` size lies inside.
framework::Position clamp_into_work_area(const framework::WorkArea& area, framework::Size fitted,
                                         framework::Position position);

// Resizes, then moves, the window; every failure is a warning, never fatal.
void place_on_work_area(framework::Window& window);

}  // namespace ondri::lib::shell
