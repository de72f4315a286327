// Windows with web views in the GTK backend: the window operations, the
// signals of a window and its view, building a window, and which pages a
// view may show.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include "framework/app.hpp"
#include "framework/gtk/app_impl.hpp"
#include "framework/links.hpp"

namespace ondri::framework {

namespace {

// A colour "#rrggbb" (or any form GDK reads); nullopt for an empty or unreadable one.
std::optional<GdkRGBA> parse_colour(const std::string& text) {
  // GDK also reads colour names and "rgb(...)" forms, so a result does not mean that the text was
  // "#rrggbb".
  GdkRGBA rgba;
  if (text.empty() || !gdk_rgba_parse(&rgba, text.c_str())) return std::nullopt;
  return rgba;
}

// The window's frame on screen, decorations included; nullopt before the
// window is realized.
std::optional<GdkRectangle> frame_extents(GtkWindow* window) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gw) return std::nullopt;
  GdkRectangle frame;
  // The rectangle is in logical units; callers multiply it by the scale factor.
  gdk_window_get_frame_extents(gw, &frame);
  return frame;
}

// Where an address leads (scheme, host and port), without the user name,
// path or query, which may carry a secret.
std::string origin_of(const std::string& url) {
  // An address with a user name, port 8443 and a query keeps only scheme, host and ":8443". One
  // without a host, such as about:blank, gives just "about", and GLib reports -1 when no port is
  // written.
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return "an unreadable address";
  std::string out = g_uri_get_scheme(uri);
  if (const char* host = g_uri_get_host(uri)) out += fmt::format("://{}", host);
  if (const int port = g_uri_get_port(uri); port != -1) out += fmt::format(":{}", port);
  g_uri_unref(uri);
  return out;
}

// The session closes its browsing context: the program ends as if its
// window had been closed.
void on_automation_close(WebKitWebView*, gpointer user) {
  auto* impl = static_cast<App::Impl*>(user);
  // Going through close() marks the window as closing, so the close guard does not ask and hold up
  // the session.
  if (impl->main_window) (void)impl->main_window->close();
}

}  // namespace

// ---------------------------------------------------------------- windows

GtkAppWindow::GtkAppWindow(App::Impl& app, WindowSettings settings, NavigationHook hook)
    : app_(app), settings_(std::move(settings)), hook_(std::move(hook)) {}

GtkAppWindow::~GtkAppWindow() = default;

// As in the operations below, window_ is null once GTK has destroyed the window, and the caller
// then gets an error instead of a call on a dead widget.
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
  // The window being active is not enough for typing; the view needs the keyboard focus inside it.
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
  // Set before GTK is asked: window_closing() then lets the window go without the guard's
  // question, and find() stops returning it. GTK delivers the delete event from the loop, so the
  // window still exists when this returns.
  closing_ = true;
  gtk_window_close(window_);
  return {};
}
Status GtkAppWindow::start_dragging() {
  if (!window_) return std::unexpected("window is closed");
  // The move starts from the press stored by record_press(); without one there is no button,
  // position or time to hand to the window manager.
  if (!have_press_) return std::unexpected("no pointer button is held");
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_button_), static_cast<gint>(press_x_),
                             static_cast<gint>(press_y_), press_time_);
  return {};
}
Status GtkAppWindow::start_resize_dragging(ResizeEdge edge) {
  if (!window_) return std::unexpected("window is closed");
  if (!have_press_) return std::unexpected("no pointer button is held");
  // A maximised window keeps its size; the window manager would refuse anyway.
  if (gtk_window_is_maximized(window_)) return {};
  // Indexed by the value of ResizeEdge, clockwise from north: 0 is north, 3 is south-east, 7 is
  // north-west. A change to the order of the enum must be made here too.
  static constexpr GdkWindowEdge kEdges[] = {GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_NORTH_EAST,
                                             GDK_WINDOW_EDGE_EAST,  GDK_WINDOW_EDGE_SOUTH_EAST,
                                             GDK_WINDOW_EDGE_SOUTH, GDK_WINDOW_EDGE_SOUTH_WEST,
                                             GDK_WINDOW_EDGE_WEST,  GDK_WINDOW_EDGE_NORTH_WEST};
  gtk_window_begin_resize_drag(window_, kEdges[static_cast<int>(edge)],
                               static_cast<gint>(press_button_), static_cast<gint>(press_x_),
                               static_cast<gint>(press_y_), press_time_);
  return {};
}
bool GtkAppWindow::is_maximized() const { return window_ && gtk_window_is_maximized(window_); }
bool GtkAppWindow::is_minimized() const {
  if (!window_) return false;
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  // The state belongs to the GDK window, which exists only after the window is realized; before
  // that the answer is false.
  return gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED);
}
bool GtkAppWindow::is_visible() const {
  // This is GTK's own visible flag, so a minimized window still counts as visible.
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

// Physical pixels, decorations included: a frame 800 wide at scale 2 gives 1600. Before the window
// is realized there is no frame, and the size without decorations stands in.
std::expected<Size, std::string> GtkAppWindow::outer_size() const {
  if (!window_) return std::unexpected("window is closed");
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  if (auto frame = frame_extents(window_)) {
    return Size{static_cast<std::uint32_t>(frame->width * scale),
                static_cast<std::uint32_t>(frame->height * scale)};
  }
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return Size{static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
}
std::expected<Size, std::string> GtkAppWindow::inner_size() const {
  if (!window_) return std::unexpected("window is closed");
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int w = 0, h = 0;
  // GTK leaves out the decorations drawn by the window manager here, which is the difference from
  // outer_size().
  gtk_window_get_size(window_, &w, &h);
  return Size{static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
}
// Computed from the settings and not from the window, so it also answers after the window is
// closed, then with scale 1.
std::expected<Size, std::string> GtkAppWindow::min_inner_size() const {
  const int scale = window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1;
  return Size{static_cast<std::uint32_t>(settings_.min_width * scale),
              static_cast<std::uint32_t>(settings_.min_height * scale)};
}
std::expected<Position, std::string> GtkAppWindow::outer_position() const {
  if (!window_) return std::unexpected("window is closed");
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // The corner of the frame, not of the content; GTK's own idea of the position is used only
  // before the window is realized.
  if (auto frame = frame_extents(window_)) return Position{frame->x * scale, frame->y * scale};
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return Position{x * scale, y * scale};
}
Status GtkAppWindow::set_outer_size(Size size) {
  if (!window_) return std::unexpected("window is closed");
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // Physical pixels become logical ones, rounded down: 1001 at scale 2 gives 500. A size of 1
  // would give 0, which GTK does not accept, so 1 is the least.
  gtk_window_resize(window_, std::max<int>(1, static_cast<int>(size.width) / scale),
                    std::max<int>(1, static_cast<int>(size.height) / scale));
  return {};
}
Status GtkAppWindow::set_outer_position(Position p) {
  if (!window_) return std::unexpected("window is closed");
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // Division rounds toward zero, so -5 at scale 2 becomes -2; odd physical positions cannot be
  // reached at that scale.
  gtk_window_move(window_, p.x / scale, p.y / scale);
  return {};
}
std::vector<WorkArea> GtkAppWindow::work_areas() const {
  std::vector<WorkArea> out;
  if (!window_) return out;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    // Each monitor is converted with its own scale, which may differ from that of the window.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    out.push_back(WorkArea{r.x * scale, r.y * scale, static_cast<std::uint32_t>(r.width * scale),
                           static_cast<std::uint32_t>(r.height * scale)});
  }
  return out;
}
std::expected<std::optional<WorkArea>, std::string> GtkAppWindow::monitor_work_area() const {
  if (!window_) return std::unexpected("window is closed");
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  // Before the window is realized it is on no monitor, so the primary one is taken, and the first
  // in the list if there is no primary. With no monitor at all the result is an empty optional,
  // not an error.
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
  // WebKit gives null until an address has been loaded; that and a destroyed view both read as an
  // empty string.
  const char* u = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return u ? u : "";
}

// Keeps what a later start_dragging() or start_resize_dragging() must pass on. The position is
// relative to the screen, as GTK's drag calls expect, and the time lets the window manager match
// the drag to this press.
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
  // A response decision is of another class, so the cast below would be wrong for it; FALSE leaves
  // it to WebKit.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string target = uri ? uri : "";
  // A request without an address is judged as an empty string. After a refusal, TRUE tells WebKit
  // that the decision is made; FALSE lets its default go ahead.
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
  // GDK sends extra events for double and triple presses, and these are not recorded. The handler
  // returns FALSE so that the click still reaches the page.
  if (event->type == GDK_BUTTON_PRESS && event->button == 1)
    static_cast<GtkAppWindow*>(user)->record_press(event);
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user) {
  auto* win = static_cast<GtkAppWindow*>(user);
  // Runs for every page the main view commits to, reloads included, while the log entry below is
  // written for the first finished load only.
  if (event == WEBKIT_LOAD_COMMITTED) win->app().page_committed(*win);
  if (event == WEBKIT_LOAD_FINISHED && !win->app().first_load_logged) {
    // Set before the script starts, because its answer comes later and another load could finish
    // first.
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

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer user) {
  auto* win = static_cast<GtkAppWindow*>(user);
  // TRUE keeps the window open, for instance while the guard's question is shown; FALSE lets GTK
  // destroy it, which leads to on_destroy.
  return win->app().window_closing(*win) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer user) {
  auto* win = static_cast<GtkAppWindow*>(user);
  // Takes the window out of the list and releases it once the loop's queue runs, so the pointer
  // must not be kept after this.
  win->app().window_destroyed(*win);
}

gboolean on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  logger()->warn("a web view's page process ended ({})", static_cast<int>(reason));
  // The event is only logged: the view stays, and no reload is started here.
  return FALSE;
}

}  // namespace

GtkAppWindow* App::Impl::find(std::string_view label) {
  // A window on its way out is passed over, so its label can be used for a new window as soon as
  // close() was called.
  for (auto& w : windows)
    if (w->label() == label && !w->closing_ && w->window_) return w.get();
  return nullptr;
}

// The order matters: content manager, view, signals, load, then the GTK window around the view.
// The returned pointer is borrowed; the list of windows owns the object until window_destroyed()
// removes it.
std::expected<Window*, std::string> App::Impl::build_window(WindowSettings settings,
                                                            NavigationHook hook) {
  if (!context) return std::unexpected("the application is not running");
  if (find(settings.label))
    return std::unexpected("a window labelled " + settings.label + " exists");
  // The settings are copied, not moved, because the rest of this function still reads them.
  auto owned = std::make_unique<GtkAppWindow>(*this, settings, std::move(hook));
  GtkAppWindow* win = owned.get();
  // A window that shows an outside page is never treated as the main one, even if it is labelled
  // "main".
  const bool is_main = settings.label == "main" && !settings.external;

  win->ucm_ = webkit_user_content_manager_new();
  // The bridge goes into the content manager before anything loads, and only for the main view, so
  // an outside page in another window does not get it here.
  if (is_main) add_bridge(*win);

  // These properties can be set only while the view is being created.
  win->view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", win->ucm_,
                   "is-controlled-by-automation", automation && is_main ? TRUE : FALSE, nullptr));
  // A new widget has a floating reference. Sinking it gives this object a share of its own beside
  // the container's, which window_destroyed() gives up.
  g_object_ref_sink(win->view_);
  // The window and the view show the page's own background from the first
  // frame on, instead of the toolkit's grey and then white until it paints.
  const auto background = parse_colour(settings.background);
  if (background) webkit_web_view_set_background_color(win->view_, &*background);
  WebKitSettings* ws = webkit_web_view_get_settings(win->view_);
  webkit_settings_set_enable_developer_extras(ws, config.developer_tools);
  // Scripts cannot open windows unprompted; a new window asked for by a click is refused in
  // decide_navigation().
  webkit_settings_set_javascript_can_open_windows_automatically(ws, FALSE);
  // Without a GPU render node WebKit is told to draw in software.
  if (!has_gpu_render_node())
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(win->view_, "decide-policy", G_CALLBACK(on_decide_policy), win);
  g_signal_connect(win->view_, "create", G_CALLBACK(on_create), win);
  g_signal_connect(win->view_, "web-process-terminated", G_CALLBACK(on_web_process_gone), win);
  // Only the main view records presses, takes dropped files and has the mouse extras.
  // on_button_press returns FALSE, so the side button handler connected after it sees the same
  // event.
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
  // main_window must be set by now: the asset handler serves only that view, and
  // decide_navigation() applies the stricter rules by comparing with it. For the program's own
  // pages settings.url is just the part after the origin.
  std::string url = settings.external ? settings.url : std::string(kAssetOrigin) + settings.url;
  webkit_web_view_load_uri(win->view_, url.c_str());

  win->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(win->window_, settings.title.c_str());
  if (background) {
    // The view's colour does not cover the window around it, so the window gets the same colour
    // through a style of its own. The provider is added to this window's style context alone and
    // does not touch other windows.
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = fmt::format("window {{ background-color: {}; }}", settings.background);
    if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr))
      gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(win->window_)),
                                     GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference, so this one is dropped whether or not the rule
    // was loaded.
    g_object_unref(css);
  }
  // These sizes are in logical units, unlike those of outer_size() and set_outer_size(), which are
  // scaled.
  gtk_window_set_default_size(win->window_, settings.width, settings.height);
  gtk_window_set_decorated(win->window_, settings.decorations);
  gtk_window_set_resizable(win->window_, settings.resizable);
  // One limit is enough to set the hint; the other is then passed on as zero.
  if (settings.min_width > 0 || settings.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    gtk_window_set_geometry_hints(win->window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (settings.center) gtk_window_set_position(win->window_, GTK_WIN_POS_CENTER);
  if (!is_main && main_window) {
    // find() gives null when the main window is already closing, and the new window then stands
    // alone. Otherwise the window manager keeps it above the main window.
    GtkAppWindow* m = find("main");
    if (m && m->window_) gtk_window_set_transient_for(win->window_, m->window_);
  }

  gtk_container_add(GTK_CONTAINER(win->window_), GTK_WIDGET(win->view_));
  // The delete event comes first and can be refused; destroy follows once the window really goes.
  g_signal_connect(win->window_, "delete-event", G_CALLBACK(on_delete), win);
  g_signal_connect(win->window_, "destroy", G_CALLBACK(on_destroy), win);
  // Moving the owner into the list does not move the window object, so win and the pointers given
  // to the signals stay valid.
  windows.push_back(std::move(owned));
  if (settings.visible)
    gtk_widget_show_all(GTK_WIDGET(win->window_));
  else
    gtk_widget_realize(GTK_WIDGET(win->window_));
  return win;
}

bool App::Impl::decide_navigation(GtkAppWindow& win, const std::string& url, bool new_window) {
  // A new window is refused even for the program's own pages. An https address is refused in the
  // view as well, after it was handed to the browser, and anything else is only logged.
  if (&win == main_window) {
    // The privileged view shows only the program's pages; an outside https
    // address goes to the user's browser instead.
    if (!new_window && is_app_url(url)) return true;
    if (auto scheme = url_scheme(url); scheme && *scheme == "https") {
      if (auto opened = open_url(url); !opened)
        logger()->warn("could not open {}: {}", url, opened.error());
    } else {
      logger()->info("refused a navigation of the main view to {}", origin_of(url));
    }
    return false;
  }
  // Other windows open no further windows either. Their hook decides about each address, and
  // without a hook they may go anywhere.
  if (new_window) return false;
  if (win.hook_) return win.hook_(url);
  return true;
}
}  // namespace ondri::framework
