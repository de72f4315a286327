// Inner state of the GTK backend, shared by its files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "framework/app.hpp"
#include "framework/main_queue.hpp"
#include "framework/owned_threads.hpp"
#include "framework/store.hpp"
#include "framework/updater/updater.hpp"
#include "support/log/log.hpp"
#include "support/sync/sync.hpp"

namespace ondri::framework {

// Where answers are posted from, on any thread. Responders share it, so one
// that outlives the application (a worker still holding it at exit) finds
// nothing to send to instead of a destroyed loop.
struct Outbox {
  // Recursive: a post from the main thread may run the queue at once, and an
  // answer dropped there comes back here.
  sync::RecursiveMutex mutex;
  App::Impl* impl ONDRI_GUARDED_BY(mutex) = nullptr;
  void answer(std::int64_t id, std::uint64_t generation, bool ok, std::string json);
};

// The answer of one call from the page: the first response is delivered and
// later ones are dropped; a call whose responders are all gone without a
// response is answered with an error, so no call of the page waits forever.
class Reply {
 public:
  Reply(std::shared_ptr<Outbox> outbox, std::int64_t id, std::uint64_t generation, std::string cmd)
      : outbox_(std::move(outbox)), id_(id), generation_(generation), cmd_(std::move(cmd)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();
  void send(bool ok, std::string json);

 private:
  std::shared_ptr<Outbox> outbox_;
  std::int64_t id_;
  std::uint64_t generation_;
  std::string cmd_;
  std::atomic<bool> answered_{false};
};

class GtkAppWindow final : public Window {
 public:
  GtkAppWindow(App::Impl& app, WindowSettings settings, NavigationHook hook);
  ~GtkAppWindow() override;

  const std::string& label() const override { return settings_.label; }
  Status show() override;
  Status hide() override;
  Status focus() override;
  Status minimize() override;
  Status unminimize() override;
  Status toggle_maximize() override;
  Status close() override;
  Status start_dragging() override;
  Status start_resize_dragging(ResizeEdge edge) override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_visible() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  double scale_factor() const override;
  std::string title() const override;
  std::expected<Size, std::string> outer_size() const override;
  std::expected<Size, std::string> inner_size() const override;
  std::expected<Size, std::string> min_inner_size() const override;
  std::expected<Position, std::string> outer_position() const override;
  Status set_outer_size(Size size) override;
  Status set_outer_position(Position position) override;
  std::expected<std::optional<WorkArea>, std::string> monitor_work_area() const override;
  std::vector<WorkArea> work_areas() const override;
  std::string url() const override;

  App::Impl& app() { return app_; }
  void record_press(const GdkEventButton* event);

  App::Impl& app_;
  WindowSettings settings_;
  NavigationHook hook_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;

  bool have_press_ = false;
  guint press_button_ = 0;
  double press_x_ = 0, press_y_ = 0;
  guint32 press_time_ = 0;

  // Drag and drop of files onto the main view.
  std::vector<std::string> drag_paths_;
  bool drag_inside_ = false;
  bool drag_have_data_ = false;
  bool drag_dropping_ = false;
  int drag_x_ = 0, drag_y_ = 0;
  guint leave_source_ = 0;
  bool closing_ = false;
};

struct App::Impl {
  Impl(App& owner, AppConfig config, std::shared_ptr<const AssetSource> assets);
  ~Impl();

  void wake();
  GtkAppWindow* find(std::string_view label);
  std::expected<Window*, std::string> build_window(WindowSettings settings, NavigationHook hook);
  Status build_context();
  bool decide_navigation(GtkAppWindow& win, const std::string& url, bool new_window);
  void page_committed(GtkAppWindow& win);
  bool sender_trusted(GtkAppWindow& win) const;
  void receive_message(GtkAppWindow& win, const std::string& text);
  // Answers a call that never reaches a command (refused or unreadable).
  void refuse(std::int64_t id, std::string message);
  void deliver(std::uint64_t generation, const std::string& message);
  void send_to_main(const std::string& message);
  // True when the window stays open for now.
  bool window_closing(GtkAppWindow& win);
  void window_destroyed(GtkAppWindow& win);
  void begin_exit();
  Status open_url(const std::string& url);

  App& self;
  AppConfig config;
  std::shared_ptr<const AssetSource> assets;
  MainQueue queue;
  std::thread::id main_thread;
  std::vector<std::string> args;
  std::filesystem::path data_dir;
  std::string token;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();

  bool single_instance = false;
  bool deep_link = false;
  bool use_store = false;
  bool use_opener = false;
  bool use_updater = false;
  bool use_process = false;
  // Lets WebKit's WebDriver drive the main view (tests only).
  bool automation = false;
  // Run at the start of every page of the main view under automation.
  std::string automation_script;
  std::function<void(App&, Handover)> on_second_instance;
  std::function<void(App&)> setup;
  std::function<void()> exit_started;
  std::function<void(Window&)> main_leaving;
  std::function<std::optional<CloseQuestion>()> close_guard;
  std::function<void()> before_restart;
  bool asking_to_close = false;
  CommandHandler command_handler;
  std::shared_ptr<Dialogs> dialogs;
  UrlLauncher launcher;

  std::unique_ptr<SingleInstance> instance;
  std::unique_ptr<KeyValueStore> store;
  std::unique_ptr<Updater> updater;
  std::optional<std::string> current_link;

  WebKitWebsiteDataManager* manager = nullptr;
  WebKitWebContext* context = nullptr;
  // Every open window; a window asked to close gives up its label at once,
  // so a new window may take it while the old one is still going away.
  std::vector<std::unique_ptr<GtkAppWindow>> windows;
  GtkAppWindow* main_window = nullptr;
  bool quitting = false;
  bool restart_requested = false;
  bool first_load_logged = false;

  mutable sync::Mutex channel_mutex;
  std::uint64_t generation ONDRI_GUARDED_BY(channel_mutex) = 0;  // one per page load of "main"
  std::set<std::string> channels ONDRI_GUARDED_BY(channel_mutex);

  // Last, so that it goes first: its threads use everything above.
  OwnedThreads owned_threads;
};

inline std::shared_ptr<spdlog::logger> logger() { return ondri::log::module("framework"); }

// Milliseconds since the kernel started this process, or -1.
long long ms_since_process_start();
// Whether the machine has a GPU to render with (a DRM render node).
bool has_gpu_render_node();

// The per-run token that prefixes every message of the bridge's transport.
std::string random_token();
// Gives the main window's view the bridge: the transport, the link opener's
// clicks, the automation's page script, and the handler of its messages.
void add_bridge(GtkAppWindow& win);

void connect_drag_and_drop(GtkAppWindow& win);
// The mouse's back and forward buttons and the context menu of the main view.
void connect_pointer_extras(GtkAppWindow& win);
// Whether the main view's context menu keeps an entry of WebKit's.
bool context_menu_keeps(WebKitContextMenuAction action, bool editable);
std::shared_ptr<Dialogs> make_gtk_dialogs(App::Impl& app);

}  // namespace ondri::framework
