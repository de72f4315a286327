// What a window of the framework can do. Every operation runs on the main
// loop's thread; geometry is in physical pixels (logical pixels times the
// window's scale factor), as the desktop's work area is.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondri::framework {

using Status = std::expected<void, std::string>;

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};

struct WorkArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowSettings {
  std::string label = "main";
  std::string title;
  int width = 800;  // logical pixels of the content
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool center = true;
  bool decorations = true;
  bool resizable = true;
  bool visible = true;
  bool shadow = true;
  // What the window and its web view show before the page has painted
  // ("#rrggbb"); empty keeps the toolkit's colours.
  std::string background;
  // A page of the program's own assets ("/index.html"), or, with `external`,
  // an outside address shown without the bridge.
  std::string url = "/index.html";
  bool external = false;
};

// The edge or corner a resize by the pointer takes hold of.
enum class ResizeEdge { north, northEast, east, southEast, south, southWest, west, northWest };

// Asked before each navigation of a window's main frame (redirects included);
// false cancels it.
using NavigationHook = std::function<bool(const std::string& url)>;

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status focus() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status toggle_maximize() = 0;
  // Asks the window to close; the window is gone once the loop has run.
  virtual Status close() = 0;
  // Begins moving the window with the pointer, from the last button press.
  virtual Status start_dragging() = 0;
  // Begins resizing the window by `edge` with the pointer, from the last
  // button press; the window manager then follows the pointer until release.
  virtual Status start_resize_dragging(ResizeEdge edge) = 0;

  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::string title() const = 0;

  virtual std::expected<Size, std::string> outer_size() const = 0;
  virtual std::expected<Size, std::string> inner_size() const = 0;
  virtual std::expected<Size, std::string> min_inner_size() const = 0;
  virtual std::expected<Position, std::string> outer_position() const = 0;
  virtual Status set_outer_size(Size size) = 0;
  virtual Status set_outer_position(Position position) = 0;
  // nullopt when the window is on no monitor.
  virtual std::expected<std::optional<WorkArea>, std::string> monitor_work_area() const = 0;
  // The work areas of every monitor of the window's display, in the
  // display's order; empty where the backend cannot tell.
  virtual std::vector<WorkArea> work_areas() const { return {}; }

  // The address the window's web view shows.
  virtual std::string url() const = 0;
};

}  // namespace ondri::framework
