// The GTK 3 / WebKitGTK 4.1 backend of the application: the loop, windows
// with web views, the asset scheme, the bridge's transport and the exit
// sequence.
#include <dlfcn.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sodium.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "framework/app.hpp"
#include "framework/gtk/app_impl.hpp"
#include "framework/links.hpp"
#include "framework/paths.hpp"
#include "framework/protocol.hpp"
#include "framework/store.hpp"
#include "framework/updater/updater.hpp"
#include "support/log/log.hpp"

namespace ondri::framework {

bool is_app_url(std::string_view url) {
  const std::string_view origin = kAssetOrigin;
  return url.starts_with(origin) && (url.size() == origin.size() || url[origin.size()] == '/');
}

namespace {

std::shared_ptr<spdlog::logger> logger() { return ondri::log::module("framework"); }

// Milliseconds since the kernel started this process (its start time is kept
// in clock ticks since boot), so the time before `main` counts too.
long long ms_since_process_start() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const long long now_ms = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
  std::FILE* f = std::fopen("/proc/self/stat", "r");
  if (!f) return -1;
  char buf[1024];
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // The command name may hold spaces and parentheses; fields follow the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  unsigned long long start_ticks = 0;
  int field = 2;
  for (const char* tok = p + 1; *tok; ++tok) {
    if (*tok == ' ') {
      ++field;
      if (field == 22) {
        start_ticks = std::strtoull(tok + 1, nullptr, 10);
        break;
      }
    }
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return -1;
  return now_ms -
         static_cast<long long>(start_ticks * 1000ULL / static_cast<unsigned long long>(ticks));
}

// Without a GPU, GL is a software renderer that costs more than drawing with
// the CPU directly (its start alone delays the first frame by most of a second).
bool has_gpu_render_node() {
  static const bool found = [] {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool any = false;
    while (const char* name = g_dir_read_name(dir))
      if (g_str_has_prefix(name, "renderD")) any = true;
    g_dir_close(dir);
    return any;
  }();
  return found;
}

// Without a GPU this process never draws with GL: the page's frames arrive as
// shared memory and are painted with the CPU. WebKit still opens an EGL display
// here on the first page load, which loads the software GL driver and its
// compiler on the main thread (about 150 ms of the start). libglvnd reads its
// vendor list once, on first use, so reading it while the list is empty leaves
// this process without EGL; the variable is gone again before any helper
// process starts, so the page's process, which needs EGL, finds its driver.
// A vendor choice of the user's own is left alone.
void skip_egl_in_this_process() {
  if (g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES") || g_getenv("__EGL_VENDOR_LIBRARY_DIRS")) return;
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!egl) return;
  using GetDisplay = void* (*)(void*);
  if (auto get_display = reinterpret_cast<GetDisplay>(dlsym(egl, "eglGetDisplay"))) {
    g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent", TRUE);
    (void)get_display(nullptr);
    g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
  }
  dlclose(egl);
}

std::string random_token() {
  unsigned char bytes[16];
  if (sodium_init() >= 0) {
    randombytes_buf(bytes, sizeof bytes);
  } else {
    for (auto& b : bytes) b = static_cast<unsigned char>(g_random_int());
  }
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// The page's transport: a frozen object on the window whose postMessage
// prefixes the per-run token, and the marker that the page runs in the
// desktop application. WebKit's `messageHandlers` object is not the place for
// it: the collector may drop that object and make a new one without anything
// a script added, so the transport keeps its own strong reference to the
// handler and lives on the window, which lasts as long as the page. Only the
// main window's top frame on the program's origin gets this script, so a
// frame or page of another origin cannot produce an accepted message.
std::string bridge_script(const std::string& token) {
  return fmt::format(R"JS((() => {{
  const handlers = window.webkit && window.webkit.messageHandlers;
  const real = handlers && handlers.ondri;
  if (!real) return;
  const post = real.postMessage.bind(real);
  const token = "{}";
  const transport = Object.freeze({{ postMessage: (text) => post(token + String(text)) }});
  Object.defineProperty(window, "__ONDRI_IPC__", {{ value: transport, configurable: false, writable: false }});
  Object.defineProperty(window, "__ONDRI_DESKTOP__", {{ value: true, configurable: false, writable: false }});
}})();)JS",
                     token);
}

// Link clicks that a browser would open elsewhere go to the link opener:
// primary button, not handled by the page, no Meta or Alt, a link with an
// address that targets "_blank" or is clicked with Ctrl or Shift, and a
// scheme of http, https, mailto or tel.
constexpr const char* kLinkClickScript = R"JS((() => {
  const transport = window.__ONDRI_IPC__;
  if (!transport) return;
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href, window.location.href); } catch (e) { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    event.preventDefault();
    transport.postMessage(JSON.stringify({ id: -1, cmd: "opener.open_url", args: { url: url.href } }));
  });
})();)JS";

// A colour "#rrggbb" (or any form GDK reads); nullopt for an empty or unreadable one.
std::optional<GdkRGBA> parse_colour(const std::string& text) {
  GdkRGBA rgba;
  if (text.empty() || !gdk_rgba_parse(&rgba, text.c_str())) return std::nullopt;
  return rgba;
}

// WebDriver's session asks for a browsing context; it gets the main view,
// which was made to be controlled by automation.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer user) {
  auto* impl = static_cast<App::Impl*>(user);
  return impl->main_window ? impl->main_window->view_ : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
  auto* impl = static_cast<App::Impl*>(user);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->config.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(impl->config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
  logger()->info("a WebDriver session drives the main window");
}

// The session closes its browsing context: the program ends as if its
// window had been closed.
void on_automation_close(WebKitWebView*, gpointer user) {
  auto* impl = static_cast<App::Impl*>(user);
  if (impl->main_window) (void)impl->main_window->close();
}

}  // namespace

// ---------------------------------------------------------------- windows

GtkAppWindow::GtkAppWindow(App::Impl& app, WindowSettings settings, NavigationHook hook)
    : app_(app), settings_(std::move(settings)), hook_(std::move(hook)) {}

GtkAppWindow::~GtkAppWindow() = default;

Status GtkAppWindow::show() {
  if (!window_) return std::unexpected("window is closed");
  gtk_widget_show_all(GTK_WIDGET(window_));
  return {};
}
Status GtkAppWindow::hide() {
  if (!window_) return std::unexpected("window is closed");
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}
Status GtkAppWindow::focus() {
  if (!window_) return std::unexpected("window is closed");
  gtk_window_present(window_);
  if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}
Status GtkAppWindow::minimize() {
  if (!window_) return std::unexpected("window is closed");
  gtk_window_iconify(window_);
  return {};
}
Status GtkAppWindow::unminimize() {
  if (!window_) return std::unexpected("window is closed");
  gtk_window_deiconify(window_);
  return {};
}
Status GtkAppWindow::toggle_maximize() {
  if (!window_) return std::unexpected("window is closed");
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
  return {};
}
Status GtkAppWindow::close() {
  if (!window_) return std::unexpected("window is closed");
  closing_ = true;
  gtk_window_close(window_);
  return {};
}
Status GtkAppWindow::start_dragging() {
  if (!window_) return std::unexpected("window is closed");
  if (!have_press_) return std::unexpected("no pointer button is held");
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_button_), static_cast<gint>(press_x_),
                             static_cast<gint>(press_y_), press_time_);
  return {};
}
bool GtkAppWindow::is_maximized() const { return window_ && gtk_window_is_maximized(window_); }
bool GtkAppWindow::is_minimized() const {
  if (!window_) return false;
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  return gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED);
}
bool GtkAppWindow::is_visible() const {
  return window_ && gtk_widget_get_visible(GTK_WIDGET(window_));
}
bool GtkAppWindow::is_focused() const { return window_ && gtk_window_is_active(window_); }
bool GtkAppWindow::is_decorated() const { return window_ && gtk_window_get_decorated(window_); }
double GtkAppWindow::scale_factor() const {
  return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
}
std::string GtkAppWindow::title() const {
  const char* t = window_ ? gtk_window_get_title(window_) : nullptr;
  return t ? t : "";
}

std::expected<Size, std::string> GtkAppWindow::outer_size() const {
  if (!window_) return std::unexpected("window is closed");
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gw) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    return Size{static_cast<std::uint32_t>(frame.width * scale),
                static_cast<std::uint32_t>(frame.height * scale)};
  }
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return Size{static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
}
std::expected<Size, std::string> GtkAppWindow::inner_size() const {
  if (!window_) return std::unexpected("window is closed");
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return Size{static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
}
std::expected<Size, std::string> GtkAppWindow::min_inner_size() const {
  const int scale = window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1;
  return Size{static_cast<std::uint32_t>(settings_.min_width * scale),
              static_cast<std::uint32_t>(settings_.min_height * scale)};
}
std::expected<Position, std::string> GtkAppWindow::outer_position() const {
  if (!window_) return std::unexpected("window is closed");
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gw) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    return Position{frame.x * scale, frame.y * scale};
  }
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return Position{x * scale, y * scale};
}
Status GtkAppWindow::set_outer_size(Size size) {
  if (!window_) return std::unexpected("window is closed");
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  gtk_window_resize(window_, std::max<int>(1, static_cast<int>(size.width) / scale),
                    std::max<int>(1, static_cast<int>(size.height) / scale));
  return {};
}
Status GtkAppWindow::set_outer_position(Position p) {
  if (!window_) return std::unexpected("window is closed");
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  gtk_window_move(window_, p.x / scale, p.y / scale);
  return {};
}
std::expected<std::optional<WorkArea>, std::string> GtkAppWindow::monitor_work_area() const {
  if (!window_) return std::unexpected("window is closed");
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = gw ? gdk_display_get_monitor_at_window(display, gw)
                           : gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::optional<WorkArea>();
  GdkRectangle r;
  gdk_monitor_get_workarea(monitor, &r);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return std::optional<WorkArea>(WorkArea{r.x * scale, r.y * scale,
                                          static_cast<std::uint32_t>(r.width * scale),
                                          static_cast<std::uint32_t>(r.height * scale)});
}
std::string GtkAppWindow::url() const {
  const char* u = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return u ? u : "";
}

void GtkAppWindow::record_press(const GdkEventButton* event) {
  have_press_ = true;
  press_button_ = event->button;
  press_x_ = event->x_root;
  press_y_ = event->y_root;
  press_time_ = event->time;
}

// ---------------------------------------------------------------- signals

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer user) {
  auto* win = static_cast<GtkAppWindow*>(user);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string target = uri ? uri : "";
  if (!win->app().decide_navigation(*win, target,
                                    type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no window is opened by a page
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer user) {
  if (event->type == GDK_BUTTON_PRESS && event->button == 1)
    static_cast<GtkAppWindow*>(user)->record_press(event);
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user) {
  auto* win = static_cast<GtkAppWindow*>(user);
  if (event == WEBKIT_LOAD_COMMITTED) win->app().page_committed(*win);
  if (event == WEBKIT_LOAD_FINISHED && !win->app().first_load_logged) {
    win->app().first_load_logged = true;
    // The page has loaded; it is on screen once the frames after it have been
    // drawn (a framework may render in a task of its own after the load).
    webkit_web_view_call_async_javascript_function(
        win->view_,
        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));", -1,
        nullptr, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer) {
          logger()->info("the main page was shown {} ms after start", ms_since_process_start());
        },
        nullptr);
  }
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer user) {
  auto* win = static_cast<GtkAppWindow*>(user);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  win->app().receive_message(*win, message);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer user) {
  auto* win = static_cast<GtkAppWindow*>(user);
  return win->app().window_closing(*win) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer user) {
  auto* win = static_cast<GtkAppWindow*>(user);
  win->app().window_destroyed(*win);
}

gboolean on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  logger()->warn("a web view's page process ended ({})", static_cast<int>(reason));
  return FALSE;
}

}  // namespace

// ---------------------------------------------------------------- app

App::Impl::Impl(App& owner, AppConfig c, std::shared_ptr<const AssetSource> a)
    : self(owner), config(std::move(c)), assets(std::move(a)), queue([this] { wake(); }) {
  if (!config.permissions.has_set("main")) config.permissions = PermissionSets::defaults();
  outbox->impl = this;
}

App::Impl::~Impl() {
  std::lock_guard lock(outbox->mutex);
  outbox->impl = nullptr;
}

void App::Impl::wake() {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer user) -> gboolean {
        static_cast<Impl*>(user)->queue.drain();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

GtkAppWindow* App::Impl::find(std::string_view label) {
  for (auto& w : windows)
    if (w->label() == label && !w->closing_ && w->window_) return w.get();
  return nullptr;
}

std::expected<Window*, std::string> App::Impl::build_window(WindowSettings settings,
                                                            NavigationHook hook) {
  if (!context) return std::unexpected("the application is not running");
  if (find(settings.label))
    return std::unexpected("a window labelled " + settings.label + " exists");
  auto owned = std::make_unique<GtkAppWindow>(*this, settings, std::move(hook));
  GtkAppWindow* win = owned.get();
  const bool is_main = settings.label == "main" && !settings.external;

  win->ucm_ = webkit_user_content_manager_new();
  if (is_main) {
    const char* allow[] = {"ondri-app://localhost/*", nullptr};
    WebKitUserScript* marker =
        webkit_user_script_new(bridge_script(token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(win->ucm_, marker);
    webkit_user_script_unref(marker);
    WebKitUserScript* clicks =
        webkit_user_script_new(kLinkClickScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(win->ucm_, clicks);
    webkit_user_script_unref(clicks);
    if (automation && !automation_script.empty()) {
      WebKitUserScript* test_script =
          webkit_user_script_new(automation_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
      webkit_user_content_manager_add_script(win->ucm_, test_script);
      webkit_user_script_unref(test_script);
    }
    g_signal_connect(win->ucm_, "script-message-received::ondri", G_CALLBACK(on_script_message),
                     win);
    webkit_user_content_manager_register_script_message_handler(win->ucm_, "ondri");
  }

  win->view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", win->ucm_,
                   "is-controlled-by-automation", automation && is_main ? TRUE : FALSE, nullptr));
  g_object_ref_sink(win->view_);
  // The window and the view show the page's own background from the first
  // frame on, instead of the toolkit's grey and then white until it paints.
  const auto background = parse_colour(settings.background);
  if (background) webkit_web_view_set_background_color(win->view_, &*background);
  WebKitSettings* ws = webkit_web_view_get_settings(win->view_);
  webkit_settings_set_enable_developer_extras(ws, g_getenv("ONDRI_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(ws, FALSE);
  if (!has_gpu_render_node())
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(win->view_, "decide-policy", G_CALLBACK(on_decide_policy), win);
  g_signal_connect(win->view_, "create", G_CALLBACK(on_create), win);
  g_signal_connect(win->view_, "web-process-terminated", G_CALLBACK(on_web_process_gone), win);
  if (is_main) {
    g_signal_connect(win->view_, "button-press-event", G_CALLBACK(on_button_press), win);
    g_signal_connect(win->view_, "load-changed", G_CALLBACK(on_load_changed), win);
    connect_drag_and_drop(*win);
    connect_pointer_extras(*win);
    if (automation) g_signal_connect(win->view_, "close", G_CALLBACK(on_automation_close), this);
  }

  // The page starts loading before the window exists: the web view's helper
  // process is the slowest part of the start, so it is launched first and the
  // window is built while it comes up.
  if (is_main) main_window = win;
  std::string url = settings.external ? settings.url : std::string(kAssetOrigin) + settings.url;
  webkit_web_view_load_uri(win->view_, url.c_str());

  win->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(win->window_, settings.title.c_str());
  if (background) {
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = fmt::format("window {{ background-color: {}; }}", settings.background);
    if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr))
      gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(win->window_)),
                                     GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  gtk_window_set_default_size(win->window_, settings.width, settings.height);
  gtk_window_set_decorated(win->window_, settings.decorations);
  gtk_window_set_resizable(win->window_, settings.resizable);
  if (settings.min_width > 0 || settings.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    gtk_window_set_geometry_hints(win->window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (settings.center) gtk_window_set_position(win->window_, GTK_WIN_POS_CENTER);
  if (!is_main && main_window) {
    GtkAppWindow* m = find("main");
    if (m && m->window_) gtk_window_set_transient_for(win->window_, m->window_);
  }

  gtk_container_add(GTK_CONTAINER(win->window_), GTK_WIDGET(win->view_));
  g_signal_connect(win->window_, "delete-event", G_CALLBACK(on_delete), win);
  g_signal_connect(win->window_, "destroy", G_CALLBACK(on_destroy), win);
  windows.push_back(std::move(owned));
  if (settings.visible)
    gtk_widget_show_all(GTK_WIDGET(win->window_));
  else
    gtk_widget_realize(GTK_WIDGET(win->window_));
  return win;
}

bool App::Impl::decide_navigation(GtkAppWindow& win, const std::string& url, bool new_window) {
  if (&win == main_window) {
    // The privileged view shows only the program's pages; an outside https
    // address goes to the user's browser instead.
    if (!new_window && is_app_url(url)) return true;
    if (auto scheme = url_scheme(url); scheme && *scheme == "https") {
      if (auto opened = open_url(url); !opened)
        logger()->warn("could not open {}: {}", url, opened.error());
    }
    return false;
  }
  if (new_window) return false;
  if (win.hook_) return win.hook_(url);
  return true;
}

void App::Impl::page_committed(GtkAppWindow& win) {
  if (&win != main_window) return;
  std::lock_guard lock(channel_mutex);
  ++generation;
  channels.clear();
}

bool App::Impl::sender_trusted(GtkAppWindow& win) const {
  return &win == main_window && !quitting && is_app_url(win.url());
}

void App::Impl::receive_message(GtkAppWindow& win, const std::string& text) {
  const bool trusted = sender_trusted(win) && text.starts_with(token);
  auto call = parse_call(trusted ? std::string_view(text).substr(token.size()) : text);
  const std::optional<std::int64_t> id =
      call ? std::optional<std::int64_t>(call->id) : call.error().id;
  if (!trusted) {
    logger()->warn("refused a bridge message from {}", win.url());
    if (id) refuse(*id, "Command call refused: it did not come through the program's bridge");
    return;
  }
  if (!call) {
    logger()->warn("dropped a malformed bridge message: {}", call.error().reason);
    if (id) refuse(*id, "Command call refused: " + call.error().reason);
    return;
  }
  std::uint64_t gen;
  {
    std::lock_guard lock(channel_mutex);
    gen = generation;
    for (auto& c : call->channels) channels.insert(c);
  }
  auto reply = std::make_shared<Reply>(outbox, call->id, gen, call->cmd);
  auto respond = [reply](bool ok, std::string json) { reply->send(ok, std::move(json)); };

  if (is_framework_command(call->cmd)) {
    if (!config.permissions.allows(win.label(), call->cmd)) {
      respond(false, json_string(not_allowed_text(call->cmd)));
      return;
    }
    framework_command(win, call->cmd, call->args_json, std::move(respond));
    return;
  }
  Call c{call->cmd, std::move(call->args_json), win.label(), respond};
  if (!command_handler || !command_handler(c))
    respond(false, json_string(not_found_text(call->cmd)));
}

void App::Impl::refuse(std::int64_t id, std::string message) {
  std::uint64_t gen;
  {
    std::lock_guard lock(channel_mutex);
    gen = generation;
  }
  outbox->answer(id, gen, false, json_string(message));
}

void Outbox::answer(std::int64_t id, std::uint64_t generation, bool ok, std::string json) {
  if (id < 0) return;  // fire-and-forget calls of the framework's own scripts
  std::lock_guard lock(mutex);
  if (!impl) return;
  App::Impl* app = impl;
  app->queue.post([app, id, generation, ok, json = std::move(json)] {
    app->deliver(generation, answer_message(id, ok, json));
  });
}

Reply::~Reply() {
  if (!answered_.exchange(true))
    outbox_->answer(id_, generation_, false,
                    json_string("Command " + cmd_ + " ended without an answer"));
}

void Reply::send(bool ok, std::string json) {
  if (answered_.exchange(true)) return;
  outbox_->answer(id_, generation_, ok, std::move(json));
}

void App::Impl::deliver(std::uint64_t gen, const std::string& message) {
  {
    std::lock_guard lock(channel_mutex);
    if (gen != generation) return;  // the page that asked is gone
  }
  send_to_main(message);
}

void App::Impl::send_to_main(const std::string& message) {
  if (!main_window || !main_window->view_ || quitting) return;
  if (!is_app_url(main_window->url())) return;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "m", "s", message.c_str());
  webkit_web_view_call_async_javascript_function(
      main_window->view_, "if (window.__ondri_receive) window.__ondri_receive(m);", -1,
      g_variant_dict_end(&dict), nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool App::Impl::window_closing(GtkAppWindow& win) {
  if (&win != main_window || win.closing_ || quitting || !close_guard) return false;
  if (asking_to_close) return true;
  auto question = close_guard();
  if (!question || !dialogs) return false;
  asking_to_close = true;
  dialogs->confirm(std::move(question->question), std::move(question->confirm_label),
                   [this](bool yes) {
                     asking_to_close = false;
                     // Looked up again: the window may have gone while the question was open.
                     if (yes && !quitting)
                       if (auto* main = find("main")) (void)main->close();
                   });
  return true;
}

void App::Impl::window_destroyed(GtkAppWindow& win) {
  if (win.view_) {
    g_object_unref(win.view_);
    win.view_ = nullptr;
  }
  if (win.ucm_) {
    g_object_unref(win.ucm_);
    win.ucm_ = nullptr;
  }
  win.window_ = nullptr;
  const bool was_main = &win == main_window;
  if (was_main) main_window = nullptr;
  // Keep the object until the loop is idle: a signal handler may still be on
  // the stack that holds it.
  win.closing_ = true;
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->get() != &win) continue;
    auto owned = std::shared_ptr<GtkAppWindow>(std::move(*it));
    windows.erase(it);
    queue.post([owned] {});
    break;
  }
  // Closing the main window ends the program, whatever other window is open
  // (a hidden sign-in window must not keep an invisible process alive).
  if (was_main) begin_exit();
}

void App::Impl::begin_exit() {
  if (quitting) return;
  quitting = true;
  if (exit_started) exit_started();
  std::vector<GtkWindow*> open;
  for (auto& w : windows)
    if (w->window_) open.push_back(w->window_);
  for (GtkWindow* w : open) gtk_widget_destroy(GTK_WIDGET(w));
  // With the views gone, WebKit's helper processes write out what the pages
  // stored; give them a moment before the loop (and the process) ends.
  g_timeout_add(
      400,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

Status App::Impl::open_url(const std::string& url) {
  if (auto ok = check_open_url(url); !ok) return ok;
  if (launcher) return launcher(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "could not open the address";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

// ---------------------------------------------------------------- asset scheme

namespace {

void on_asset_request(WebKitURISchemeRequest* request, gpointer user) {
  auto* impl = static_cast<App::Impl*>(user);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // The program's pages are served to the main window only.
  if (!impl->main_window || view != impl->main_window->view_) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not allowed");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* raw = webkit_uri_scheme_request_get_path(request);
  auto path = normalize_asset_path(raw ? raw : "/");
  std::optional<Asset> asset;
  if (path && impl->assets) asset = impl->assets->load(*path);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime.c_str());
  if (!impl->config.csp.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", impl->config.csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

}  // namespace

Status App::Impl::build_context() {
  auto web_data = data_dir / "webview";
  auto cache = data_dir / "webview-cache";
  manager = webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                            "base-cache-directory", cache.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(manager);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager);
  auto cookie_file = web_data / "cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(),
                                         on_asset_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(kAssetScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kAssetScheme).c_str());
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return {};
}

// ---------------------------------------------------------------- App

App::App(AppConfig config, std::shared_ptr<const AssetSource> assets)
    : impl_(std::make_unique<Impl>(*this, std::move(config), std::move(assets))) {}

App::~App() {
  if (impl_->instance) impl_->instance->release();
}

void App::use_single_instance(std::function<void(App&, Handover)> cb) {
  impl_->single_instance = true;
  impl_->on_second_instance = std::move(cb);
}
void App::use_deep_link() { impl_->deep_link = true; }
void App::use_store() { impl_->use_store = true; }
void App::use_opener() { impl_->use_opener = true; }
void App::use_updater() { impl_->use_updater = true; }
void App::use_process() { impl_->use_process = true; }
void App::allow_automation(std::string page_script) {
  impl_->automation = true;
  impl_->automation_script = std::move(page_script);
}
void App::on_setup(std::function<void(App&)> setup) { impl_->setup = std::move(setup); }
void App::on_exit_started(std::function<void()> started) {
  impl_->exit_started = std::move(started);
}
void App::set_close_guard(std::function<std::optional<CloseQuestion>()> guard) {
  impl_->close_guard = std::move(guard);
}
void App::on_before_restart(std::function<void()> before) {
  impl_->before_restart = std::move(before);
}
void App::on_command(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void App::set_dialogs(std::shared_ptr<Dialogs> dialogs) { impl_->dialogs = std::move(dialogs); }
void App::set_url_launcher(UrlLauncher launcher) { impl_->launcher = std::move(launcher); }

const AppConfig& App::config() const { return impl_->config; }
const std::filesystem::path& App::data_dir() const { return impl_->data_dir; }
bool App::on_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

std::expected<int, std::string> App::run(std::vector<std::string> args) {
  Impl& d = *impl_;
  // Without a GPU, GTK's GL probing at display open and the web view's DMA-BUF
  // renderer each load the software GL stack in this process before the first
  // frame (together about 150 ms of the start). Set before any other thread starts,
  // and never over the user's own choice.
  if (!has_gpu_render_node()) {
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    skip_egl_in_this_process();
  }
  d.args = args;
  d.main_thread = std::this_thread::get_id();
  d.data_dir = d.config.data_dir.empty() ? user_data_dir(d.config.identifier) : d.config.data_dir;
  d.token = random_token();

  if (d.single_instance) {
    auto dir = user_runtime_dir(d.config.identifier);
    if (!dir) return std::unexpected(dir.error());
    std::error_code ec;
    Handover mine{args, std::filesystem::current_path(ec).string()};
    auto acquired = SingleInstance::acquire(*dir, mine);
    if (!acquired) return std::unexpected("single instance: " + acquired.error());
    if (!*acquired) return 0;  // the running instance has the command line now
    d.instance = std::move(*acquired);
    d.instance->serve([this](Handover h) {
      post([this, h = std::move(h)]() mutable {
        if (impl_->on_second_instance && !impl_->quitting)
          impl_->on_second_instance(*this, std::move(h));
      });
    });
  }

  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  if (d.use_store) d.store = std::make_unique<KeyValueStore>(d.data_dir);
  if (d.use_updater && d.config.updater) {
    auto target = d.config.updater->install_path.empty() ? current_executable()
                                                         : d.config.updater->install_path;
    d.updater = std::make_unique<Updater>(d.config.updater->endpoint, d.config.updater->pubkey,
                                          target, d.config.version);
  }
  if (d.deep_link) d.current_link = deep_link_from_args(args, d.config.deep_link_schemes);
  if (!d.dialogs) d.dialogs = make_gtk_dialogs(d);

  if (auto built = d.build_context(); !built) return std::unexpected(built.error());
  for (const auto& w : d.config.windows)
    if (auto made = d.build_window(w, {}); !made) return std::unexpected(made.error());
  if (d.setup) d.setup(*this);
  // A session that ends, or an interrupt, closes the program as its own window
  // would, so the pages' storage still reaches the disk.
  std::vector<guint> signal_sources;
  for (int signum : {SIGTERM, SIGINT, SIGHUP})
    signal_sources.push_back(g_unix_signal_add(
        signum,
        [](gpointer user) -> gboolean {
          static_cast<Impl*>(user)->begin_exit();
          return G_SOURCE_CONTINUE;
        },
        &d));
  if (!d.windows.empty()) gtk_main();
  for (guint source : signal_sources) g_source_remove(source);

  // Left over from the loop: answers for pages that are gone.
  d.queue.drain();
  if (d.context) {
    g_object_unref(d.context);
    d.context = nullptr;
  }
  if (d.manager) {
    g_object_unref(d.manager);
    d.manager = nullptr;
  }
  // The windows are gone: a launch from now on starts a program of its own
  // instead of handing its command line to this one, which only ends (it
  // may still be stopping jobs).
  if (d.instance) d.instance->release();
  if (d.restart_requested) {
    // Starting again replaces the process, and every thread of it at once.
    if (d.before_restart) d.before_restart();
    std::vector<char*> argv;
    for (auto& a : d.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto exe = current_executable();
    ::execv(exe.c_str(), argv.data());
    return std::unexpected(std::string("restart failed: ") + std::strerror(errno));
  }
  return 0;
}

void App::post(std::function<void()> work) { impl_->queue.post(std::move(work)); }

void App::emit(std::string event, std::string payload_json) {
  auto msg = event_message(event, payload_json);
  impl_->queue.post([this, msg = std::move(msg)] { impl_->send_to_main(msg); });
}

bool App::has_channel(std::string_view channel_id) const {
  std::lock_guard lock(impl_->channel_mutex);
  return impl_->channels.contains(std::string(channel_id));
}

bool App::send_channel(std::string_view channel_id, std::string message_json) {
  std::uint64_t gen;
  {
    std::lock_guard lock(impl_->channel_mutex);
    if (!impl_->channels.contains(std::string(channel_id))) return false;
    gen = impl_->generation;
  }
  auto msg = channel_message(channel_id, message_json);
  impl_->queue.post([this, gen, msg = std::move(msg)] { impl_->deliver(gen, msg); });
  return true;
}

Status App::run_on_main(std::function<Status()> work) {
  if (on_main_thread()) return work();
  auto promise = std::make_shared<std::promise<Status>>();
  auto future = promise->get_future();
  post([promise, work = std::move(work)] { promise->set_value(work()); });
  return future.get();
}

std::optional<std::filesystem::path> App::pick_folder(std::string title) {
  auto promise = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto future = promise->get_future();
  post([this, promise, title = std::move(title)]() mutable {
    if (impl_->quitting || !impl_->dialogs) return promise->set_value(std::nullopt);
    impl_->dialogs->pick_folder(std::move(title),
                                [promise](auto path) { promise->set_value(path); });
  });
  return future.get();
}

std::vector<std::filesystem::path> App::pick_files(std::string title,
                                                   std::vector<FileFilter> filters, bool multiple) {
  auto promise = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
  auto future = promise->get_future();
  post([this, promise, title = std::move(title), filters = std::move(filters), multiple]() mutable {
    if (impl_->quitting || !impl_->dialogs) return promise->set_value({});
    impl_->dialogs->pick_files(std::move(title), std::move(filters), multiple,
                               [promise](auto paths) { promise->set_value(std::move(paths)); });
  });
  return future.get();
}

Window* App::window(std::string_view label) {
  auto* w = impl_->find(label);
  return w && w->window_ ? w : nullptr;
}

std::expected<Window*, std::string> App::create_window(WindowSettings settings,
                                                       NavigationHook hook) {
  if (impl_->quitting) return std::unexpected("the application is ending");
  return impl_->build_window(std::move(settings), std::move(hook));
}

std::optional<std::string> App::current_deep_link() const { return impl_->current_link; }

void App::handle_deep_link_args(const std::vector<std::string>& args) {
  if (!impl_->deep_link) return;
  auto link = deep_link_from_args(args, impl_->config.deep_link_schemes);
  if (!link) return;
  impl_->current_link = *link;
  emit("deep-link://new-url", "[" + json_string(*link) + "]");
}

Status App::register_url_schemes() {
  SchemeRegistration r{current_executable(),
                       impl_->config.identifier,
                       impl_->config.product_name,
                       impl_->config.deep_link_schemes,
                       xdg_data_home(),
                       xdg_config_home()};
  return framework::register_url_schemes(r);
}

Status App::open_url(const std::string& url) { return impl_->open_url(url); }
KeyValueStore* App::store() { return impl_->store.get(); }
Updater* App::updater() { return impl_->updater.get(); }
void App::exit() { impl_->begin_exit(); }
void App::restart() {
  impl_->restart_requested = true;
  impl_->begin_exit();
}

}  // namespace ondri::framework
