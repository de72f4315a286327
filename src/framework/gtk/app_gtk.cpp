// The GTK 3 / WebKitGTK 4.1 backend of the application: its services, the
// start (with the tuning for machines without a GPU), the loop and the
// calls that carry work to it. Windows, the bridge's transport, the web
// context and the exit sequence have files of their own.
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
#include "framework/own_commands.hpp"
#include "framework/paths.hpp"
#include "framework/protocol.hpp"
#include "framework/store.hpp"
#include "framework/updater/updater.hpp"
#include "support/fs/fs.hpp"
#include "support/log/log.hpp"

namespace ondri::framework {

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

namespace {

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

}  // namespace

App::Impl::Impl(App& owner, AppConfig c, std::shared_ptr<const AssetSource> a)
    : self(owner), config(std::move(c)), assets(std::move(a)), queue([this] { wake(); }) {
  if (!config.permissions.has_set("main")) config.permissions = PermissionSets::defaults();
  outbox->impl = this;
}

App::Impl::~Impl() {
  sync::RecursiveMutexLock lock(outbox->mutex);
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

// ---------------------------------------------------------------- App

App::App(AppConfig config, std::shared_ptr<const AssetSource> assets)
    : impl_(std::make_unique<Impl>(*this, std::move(config), std::move(assets))) {}

App::~App() {
  impl_->owned_threads.stop_and_join();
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
void App::on_main_window_leaving(std::function<void(Window&)> leaving) {
  impl_->main_leaving = std::move(leaving);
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
  // The icon theme's picture of the program, named after its identifier as the package
  // installs it; a copy with no icon installed keeps the toolkit's default.
  if (!d.config.identifier.empty()) gtk_window_set_default_icon_name(d.config.identifier.c_str());
  if (d.config.prefer_dark_theme)
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  if (d.use_store) d.store = std::make_unique<KeyValueStore>(d.data_dir);
  if (d.use_updater && d.config.updater) {
    auto target = d.config.updater->install_path.empty()
                      ? fs::current_executable().value_or(std::filesystem::path())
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
  // Under automation only: SIGUSR2 has the main page's web process collect
  // its JavaScript objects at once (automation_extension.cc), so a test can
  // prove the bridge outlives a collection without waiting for the engine.
  // Not SIGUSR1: JavaScriptCore suspends this process's threads with it for
  // its own collections, and a GLib handler in its place leaves the collector
  // waiting for ever, with the main loop behind it.
  if (d.automation)
    signal_sources.push_back(g_unix_signal_add(
        SIGUSR2,
        [](gpointer user) -> gboolean {
          auto* impl = static_cast<Impl*>(user);
          if (!impl->main_window || !impl->main_window->view_) return G_SOURCE_CONTINUE;
          webkit_web_view_send_message_to_page(
              impl->main_window->view_, webkit_user_message_new("collect-garbage", nullptr),
              nullptr,
              [](GObject* view, GAsyncResult* result, gpointer) {
                GError* error = nullptr;
                if (WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(
                        WEBKIT_WEB_VIEW(view), result, &error)) {
                  g_object_unref(reply);
                  logger()->info("the page's JavaScript objects were collected");
                } else {
                  logger()->warn("no collection of the page's JavaScript objects: {}",
                                 error ? error->message : "no answer");
                  g_clear_error(&error);
                }
              },
              nullptr);
          return G_SOURCE_CONTINUE;
        },
        &d));
  if (!d.windows.empty()) gtk_main();
  for (guint source : signal_sources) g_source_remove(source);

  // Work of the framework's own calls ends before anything it reports to.
  d.owned_threads.stop_and_join();
  // Left over from the loop: answers for pages that are gone.
  d.queue.drain();
  g_clear_object(&d.context);
  g_clear_object(&d.manager);
  // The windows are gone: a launch from now on starts a program of its own
  // instead of handing its command line to this one, which only ends (it
  // may still be stopping jobs).
  if (d.instance) d.instance->release();
  if (d.restart_requested) {
    // Starting again replaces the process, and every thread of it at once.
    if (d.before_restart) d.before_restart();
    logger()->info("the program starts again");
    std::vector<char*> argv;
    for (auto& a : d.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto exe = fs::current_executable().value_or(std::filesystem::path());
    ::execv(exe.c_str(), argv.data());
    return std::unexpected(std::string("restart failed: ") + std::strerror(errno));
  }
  return 0;
}

void App::post(std::function<void()> work) { impl_->queue.post(std::move(work)); }

bool App::run_owned(std::function<void(const std::atomic<bool>& stop)> work) {
  return impl_->owned_threads.start(std::move(work));
}

Status App::run_on_main(std::function<Status()> work) {
  if (on_main_thread()) return work();
  auto promise = std::make_shared<std::promise<Status>>();
  auto future = promise->get_future();
  post([promise, work = std::move(work)] { promise->set_value(work()); });
  return future.get();
}

std::optional<std::filesystem::path> App::pick_folder(std::string title,
                                                      std::filesystem::path start_in) {
  auto promise = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto future = promise->get_future();
  post([this, promise, title = std::move(title), start_in = std::move(start_in)]() mutable {
    if (impl_->quitting || !impl_->dialogs) return promise->set_value(std::nullopt);
    impl_->dialogs->pick_folder(std::move(title), std::move(start_in),
                                [promise](auto path) { promise->set_value(path); });
  });
  return future.get();
}

std::vector<std::filesystem::path> App::pick_files(std::string title,
                                                   std::vector<FileFilter> filters, bool multiple,
                                                   std::filesystem::path start_in) {
  auto promise = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
  auto future = promise->get_future();
  post([this, promise, title = std::move(title), filters = std::move(filters), multiple,
        start_in = std::move(start_in)]() mutable {
    if (impl_->quitting || !impl_->dialogs) return promise->set_value({});
    impl_->dialogs->pick_files(std::move(title), std::move(filters), multiple, std::move(start_in),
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
  const auto executable = fs::current_executable().value_or(std::filesystem::path());
  SchemeRegistration r{executable,
                       impl_->config.identifier,
                       impl_->config.product_name,
                       impl_->config.deep_link_schemes,
                       xdg_data_home(),
                       xdg_config_home()};
  r.write_entry = update_route(install_facts(executable)) == UpdateRoute::self;
  return framework::register_url_schemes(r);
}

Status App::open_url(const std::string& url) { return impl_->open_url(url); }
KeyValueStore* App::store() { return impl_->store.get(); }
Updater* App::updater() { return impl_->updater.get(); }
}  // namespace ondri::framework
