// Keeps the window "main" on its monitor's work area at start.
#pragma once

#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "framework/store.hpp"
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

// Where the window "main" was, kept between starts: its outer size and
// corner in physical pixels while it was neither maximised nor minimised,
// and whether it was maximised.
struct WindowPlace {
  framework::Position position;
  framework::Size size;
  bool maximized = false;
  bool operator==(const WindowPlace&) const = default;
};

// The store's record of it; nullopt for anything that is not one.
std::optional<WindowPlace> window_place_from_json(const nlohmann::json& value);
nlohmann::json window_place_json(const WindowPlace& place);

// Where a kept place puts the window now: on the work area that holds the
// middle of it (else the one it overlaps most, else the first), no smaller
// than `min` and no larger than that area, wholly inside it. nullopt without
// any work area or for an empty size.
std::optional<WindowPlace> restored_place(const WindowPlace& saved,
                                          std::span<const framework::WorkArea> areas,
                                          framework::Size min);

// The store file and key the place is kept under.
inline constexpr const char* kWindowPlaceFile = "ondri-window.json";
inline constexpr const char* kWindowPlaceKey = "main";

// Notes the window's place in the store; a maximised window keeps the size
// and corner it had before, so it comes back to them when un-maximised.
void remember_window_place(framework::Window& window, framework::KeyValueStore& store);
// Puts the window where it was at the last end, within today's work areas;
// true when a kept place was applied.
bool restore_window_place(framework::Window& window, framework::KeyValueStore& store);

}  // namespace ondri::lib::shell
