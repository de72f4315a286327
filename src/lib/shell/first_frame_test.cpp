// The program's window from its first frame on: what the X server shows at a
// few points of the window, sampled every few milliseconds from the moment it
// is mapped until the interface has painted, is the dark interface and never
// the toolkit's light grey or the web view's white.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "framework/probe_process_test.hpp"
#include "framework/test_display.hpp"
#include "testing/temp_dir.hpp"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ondri::lib::shell {
namespace {

using namespace std::chrono_literals;

std::optional<Window> find_window(Display* d, Window parent, const char* title) {
  Window root, up, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (std::string(name) == title) found = children[i];
      XFree(name);
    }
    if (!found) found = find_window(d, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

TEST(FirstFrame, TheWindowShowsTheInterfacesBackgroundFromItsFirstFrame) {
  if (!framework::testing::display_is_private()) GTEST_SKIP() << "needs a private X server";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XSetErrorHandler(ignore_errors);  // the window may go while it is read

  ondri::testing::TempDir dir;
  std::filesystem::create_directories(dir / "home/run");
  std::filesystem::permissions(dir / "home/run", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  const auto home = (dir / "home").string();
  framework::testing::Process program({(framework::testing::build_dir() / "ondri").string()},
                                      {{"HOME", home},
                                       {"XDG_RUNTIME_DIR", home + "/run"},
                                       {"XDG_DATA_HOME", home + "/.local/share"},
                                       {"XDG_CONFIG_HOME", home + "/.config"},
                                       {"NO_AT_BRIDGE", "1"},
                                       {"ONDRI_PROGRAM_DIR", (dir / "program").string()}});

  // Colour → when it was first seen, in ms after the window was mapped.
  std::map<unsigned long, long> seen;
  std::optional<std::chrono::steady_clock::time_point> mapped;
  // The program may take minutes to map its window beside other suites on a
  // two-core machine; once it has, six seconds of it are looked at.
  const auto deadline = std::chrono::steady_clock::now() + 240s;
  while (std::chrono::steady_clock::now() < deadline) {
    // The interface paints well within this time on this machine's CPU renderer.
    if (mapped && std::chrono::steady_clock::now() - *mapped > 6s) break;
    auto w = find_window(d, DefaultRootWindow(d), "Ondri");
    XWindowAttributes a{};
    if (!w || !XGetWindowAttributes(d, *w, &a) || a.map_state != IsViewable) {
      std::this_thread::sleep_for(5ms);
      continue;
    }
    if (!mapped) mapped = std::chrono::steady_clock::now();
    const long at = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - *mapped)
                        .count();
    // The sidebar's foot, the footer's middle and the content's right edge.
    const int points[][2] = {
        {8, a.height - 8}, {a.width / 2, a.height - 8}, {a.width - 8, a.height / 2}};
    for (const auto& p : points) {
      XImage* image = XGetImage(d, *w, p[0], p[1], 1, 1, AllPlanes, ZPixmap);
      if (!image) continue;
      seen.emplace(XGetPixel(image, 0, 0) & 0xffffff, at);
      XDestroyImage(image);
    }
    std::this_thread::sleep_for(5ms);
  }
  XCloseDisplay(d);
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0);

  ASSERT_TRUE(mapped) << "the window never appeared";
  ASSERT_FALSE(seen.empty());
  for (const auto& [colour, at] : seen) {
    const unsigned r = (colour >> 16) & 0xff, g = (colour >> 8) & 0xff, b = colour & 0xff;
    EXPECT_LT(std::max({r, g, b}), 0x50u)
        << fmt::format("#{:06X} at {} ms after the window was mapped", colour, at);
  }
}

}  // namespace
}  // namespace ondri::lib::shell
