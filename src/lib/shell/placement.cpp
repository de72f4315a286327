#include "lib/shell/placement.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "support/log/log.hpp"

namespace ondri::lib::shell {

Placement fit_to_work_area(const framework::WorkArea& area, framework::Size outer) {
  Placement p;
  p.fitted = {std::min(outer.width, area.width), std::min(outer.height, area.height)};
  if (outer.width > area.width || outer.height > area.height) p.resize = p.fitted;
  return p;
}

framework::Position clamp_into_work_area(const framework::WorkArea& area, framework::Size fitted,
                                         framework::Position position) {
  auto room = [](std::uint32_t total, std::uint32_t used) -> std::int64_t {
    std::uint64_t free = total >= used ? total - used : 0;
    return free > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? 0
               : static_cast<std::int64_t>(free);
  };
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
  auto position = window.outer_position();
  if (!position) return;
  auto target = clamp_into_work_area(**area, plan.fitted, *position);
  if (target == *position) return;
  if (auto ok = window.set_outer_position(target); !ok)
    log::get("ondri_lib")->warn("could not move the window back onto the screen: {}", ok.error());
}

}  // namespace ondri::lib::shell
