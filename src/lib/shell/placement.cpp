/*
 * Works out where a window fits on the screens, applies that to the real window, and keeps its
 * place in a store between runs. The arithmetic is in functions that take plain values, so it can
 * be tested without a window; place_on_work_area, remember_window_place and restore_window_place
 * do the reading and changing around it. Both ways of placing a window settle the size first,
 * since the range of allowed corners depends on it.
 */
#include "lib/shell/placement.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "support/log/log.hpp"

namespace ondri::lib::shell {

// Each side is cut on its own: 1280x900 on an area of 1366x740 gives 1280x740. `resize` stays
// empty when both sides fit, which spares the window a needless change.
Placement fit_to_work_area(const framework::WorkArea& area, framework::Size outer) {
  Placement p;
  p.fitted = {std::min(outer.width, area.width), std::min(outer.height, area.height)};
  if (outer.width > area.width || outer.height > area.height) p.resize = p.fitted;
  return p;
}

framework::Position clamp_into_work_area(const framework::WorkArea& area, framework::Size fitted,
                                         framework::Position position) {
  // How far the corner may move along one axis. The check before the subtraction keeps the
  // unsigned difference from wrapping when the window is larger than the area, and a distance
  // beyond the int32 range counts as none.
  auto room = [](std::uint32_t total, std::uint32_t used) -> std::int64_t {
    std::uint64_t free = total >= used ? total - used : 0;
    return free > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? 0
               : static_cast<std::int64_t>(free);
  };
  // The upper bound is never below area.x, as std::clamp requires. An area at x 1366, 2560 wide,
  // leaves a window of 1280 a room of 1280, so x may run from 1366 to 2646.
  const std::int64_t max_x =
      std::max<std::int64_t>(area.x, area.x + room(area.width, fitted.width));
  const std::int64_t max_y =
      std::max<std::int64_t>(area.y, area.y + room(area.height, fitted.height));
  auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return static_cast<std::int32_t>(std::clamp(v, lo, hi));
  };
  return {clamp(position.x, area.x, max_x), clamp(position.y, area.y, max_y)};
}

void place_on_work_area(framework::Window& window) {
  auto area = window.monitor_work_area();
  // Two failures in one: the query may fail, or succeed without finding a work area.
  if (!area || !*area) return;
  auto outer = window.outer_size();
  if (!outer) return;
  auto plan = fit_to_work_area(**area, *outer);
  if (plan.resize) {
    if (auto ok = window.set_outer_size(*plan.resize); !ok) {
      log::get("ondri_lib")->warn("could not fit the window to the screen: {}", ok.error());
      return;
    }
  }
  // Read only after the resize, as a change of size may also have moved the window.
  auto position = window.outer_position();
  if (!position) return;
  auto target = clamp_into_work_area(**area, plan.fitted, *position);
  if (target == *position) return;
  if (auto ok = window.set_outer_position(target); !ok)
    log::get("ondri_lib")->warn("could not move the window back onto the screen: {}", ok.error());
}

namespace {

// Shared area in square pixels, 0 when they do not meet. The edges are summed in 64 bits because a
// corner plus a size can exceed 32. A window at (3500, 300) of 1280x800 on an area at (1366, 32)
// of 2560x1408 shares 426 x 800 = 340800.
std::int64_t overlap(const framework::WorkArea& a, const WindowPlace& p) {
  const std::int64_t left = std::max<std::int64_t>(a.x, p.position.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, p.position.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{a.x} + a.width,
                                                    std::int64_t{p.position.x} + p.size.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{a.y} + a.height,
                                                     std::int64_t{p.position.y} + p.size.height);
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

// The right and bottom edges are excluded, so a point on the border of two adjoining areas belongs
// to just one of them.
bool holds(const framework::WorkArea& a, std::int64_t x, std::int64_t y) {
  return x >= a.x && y >= a.y && x < std::int64_t{a.x} + a.width &&
         y < std::int64_t{a.y} + a.height;
}

template <typename T>
std::optional<T> member(const nlohmann::json& value, const char* key) {
  auto it = value.find(key);
  if (it == value.end() || !it->is_number_integer()) return std::nullopt;
  const auto n = it->get<std::int64_t>();
  // Checked before the cast, which would otherwise turn -5 into a huge width. 3000000000 is
  // refused as an int32 corner but would pass as a uint32 size.
  if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(n);
}

}  // namespace

std::optional<WindowPlace> window_place_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto x = member<std::int32_t>(value, "x");
  auto y = member<std::int32_t>(value, "y");
  auto width = member<std::uint32_t>(value, "width");
  auto height = member<std::uint32_t>(value, "height");
  if (!x || !y || !width || !height) return std::nullopt;
  // Unlike the four numbers this one is optional: if missing or not a boolean, it reads as false.
  auto maximized = value.find("maximized");
  return WindowPlace{{*x, *y},
                     {*width, *height},
                     maximized != value.end() && maximized->is_boolean() && maximized->get<bool>()};
}

nlohmann::json window_place_json(const WindowPlace& place) {
  return {{"x", place.position.x},
          {"y", place.position.y},
          {"width", place.size.width},
          {"height", place.size.height},
          {"maximized", place.maximized}};
}

std::optional<WindowPlace> restored_place(const WindowPlace& saved,
                                          std::span<const framework::WorkArea> areas,
                                          framework::Size min) {
  if (areas.empty() || saved.size.width == 0 || saved.size.height == 0) return std::nullopt;
  const std::int64_t mid_x = std::int64_t{saved.position.x} + saved.size.width / 2;
  const std::int64_t mid_y = std::int64_t{saved.position.y} + saved.size.height / 2;
  const framework::WorkArea* area = nullptr;
  for (const auto& a : areas)
    if (holds(a, mid_x, mid_y)) {
      area = &a;
      break;
    }
  if (area == nullptr) {
    // Starting from 0 leaves out areas that share nothing with the window; on a tie the earlier
    // area stays.
    std::int64_t best = 0;
    for (const auto& a : areas)
      if (auto o = overlap(a, saved); o > best) best = o, area = &a;
  }
  if (area == nullptr) area = &areas.front();
  auto fit = [](std::uint32_t want, std::uint32_t least, std::uint32_t room) {
    // The area is applied last and so wins over the minimum on a screen smaller than it.
    // std::clamp would not do here, since its lower bound may not exceed its upper one.
    return std::min(std::max(want, least), room);
  };
  WindowPlace out = saved;
  out.size = {fit(saved.size.width, min.width, area->width),
              fit(saved.size.height, min.height, area->height)};
  out.position = clamp_into_work_area(*area, out.size, saved.position);
  return out;
}

void remember_window_place(framework::Window& window, framework::KeyValueStore& store) {
  // Returning here leaves the earlier record as it was.
  if (window.is_minimized()) return;
  WindowPlace place;
  place.maximized = window.is_maximized();
  if (place.maximized) {
    // The maximised size is the screen's: the place to come back to is the one before.
    auto kept = store.get(kWindowPlaceFile, kWindowPlaceKey);
    auto before = kept ? window_place_from_json(*kept) : std::nullopt;
    // With no earlier record there is no normal size to keep, so nothing is stored, not even that
    // the window is maximised.
    if (!before) return;
    place.position = before->position;
    place.size = before->size;
  } else {
    auto size = window.outer_size();
    auto position = window.outer_position();
    if (!size || !position) return;
    place.size = *size;
    place.position = *position;
  }
  auto set = store.set(kWindowPlaceFile, kWindowPlaceKey, window_place_json(place));
  // Saves only if the set worked; otherwise the error of the set is carried on to the warning.
  auto saved = set ? store.save(kWindowPlaceFile) : set;
  if (!saved) log::get("ondri_lib")->warn("could not keep the window's place: {}", saved.error());
}

bool restore_window_place(framework::Window& window, framework::KeyValueStore& store) {
  auto kept = store.get(kWindowPlaceFile, kWindowPlaceKey);
  if (!kept) return false;
  auto saved = window_place_from_json(*kept);
  if (!saved) return false;
  auto areas = window.work_areas();
  // Falls back to the window's own monitor when no list is given; if that is unknown too,
  // restored_place gets an empty list and refuses.
  if (areas.empty()) {
    auto current = window.monitor_work_area();
    if (current && *current) areas.push_back(**current);
  }
  auto min = window.min_inner_size();
  auto place = restored_place(*saved, areas, min.value_or(framework::Size{}));
  if (!place) return false;
  if (auto ok = window.set_outer_size(place->size); !ok) return false;
  // A failure here returns false although the new size is already in place.
  if (auto ok = window.set_outer_position(place->position); !ok) return false;
  // Maximised last, so that the size and corner just set are the ones to return to. The call is a
  // toggle and would undo the state of a window already maximised.
  if (place->maximized && !window.is_maximized()) (void)window.toggle_maximize();
  return true;
}

}  // namespace ondri::lib::shell
