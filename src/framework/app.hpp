// The application of the web-view framework: services registered in order,
// windows by label, the command bridge with its events and channels, and the
// event loop on the main thread. The GTK/WebKitGTK backend lives in gtk/.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.hpp"
#include "framework/assets.hpp"
#include "framework/single_instance.hpp"
#include "framework/window.hpp"
#include "invocation/invocation.hpp"

namespace ondri::framework {

class KeyValueStore;
class Updater;

// The origin of the program's own pages.
inline constexpr std::string_view kAssetScheme = "ondri-app";
inline constexpr std::string_view kAssetOrigin = "ondri-app://localhost";

// True when `url` is one of the program's own pages.
bool is_app_url(std::string_view url);

struct UpdaterSettings {
  std::string endpoint;  // the release feed's address
  std::string pubkey;    // minisign public key (the key file, or base64 of it)
  // The file an update replaces; empty means the running executable.
  std::filesystem::path install_path;
};

struct AppConfig {
  std::string product_name = "Ondri";
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  std::string csp;
  std::vector<std::string> deep_link_schemes;
  std::optional<UpdaterSettings> updater;
  PermissionSets permissions;
  // Where the store files and the web views' data live; empty means the
  // user's data folder named after the identifier.
  std::filesystem::path data_dir;
  // The toolkit's own dialogs, pickers and the web view's pop-up lists in the
  // dark variant of the theme, to match a dark page.
  bool prefer_dark_theme = false;
  // The web views' developer tools (the inspector) are on.
  bool developer_tools = false;
  // A server certificate (PEM file) the web views accept for one host, beside
  // the system's trust: a loopback stand-in's under test. Empty: none.
  std::string trusted_host;
  std::filesystem::path trusted_certificate;
};

// Takes a call of a command that is not the framework's own (and answers it
// later) or returns false: "not found". The invocation is the call
// record (invocation/invocation.hpp), handed over as it is.
using CommandHandler = std::function<bool(Invocation&)>;

// Native dialogs, run on the main thread; each calls `done` once, later or at
// once. Tests put a scripted implementation in place of the GTK one.
// What the user is asked before the main window closes from outside the page
// (the window manager's close button or shortcut).
struct CloseQuestion {
  std::string question;
  std::string confirm_label;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A question with the confirming button `confirm_label` and "Cancel";
  // `done(true)` when the user confirms.
  virtual void confirm(std::string question, std::string confirm_label,
                       std::function<void(bool)> done) = 0;
  // Pickers open in `start_in` (the user's home folder when it is empty or
  // not a folder), never on an empty list of recent files.
  virtual void pick_folder(std::string title, std::filesystem::path start_in,
                           std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  virtual void pick_files(std::string title, std::vector<FileFilter> filters, bool multiple,
                          std::filesystem::path start_in,
                          std::function<void(std::vector<std::filesystem::path>)> done) = 0;
};

using UrlLauncher = std::function<Status(const std::string& url)>;

class App {
 public:
  App(AppConfig config, std::shared_ptr<const AssetSource> assets);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Services, registered before `run` in the program's order.
  void use_single_instance(std::function<void(App&, Handover)> on_second_instance);
  void use_deep_link();
  void use_store();
  void use_opener();
  void use_updater();
  void use_process();
  // For end-to-end tests: WebKit's WebDriver may drive the main view. Its
  // session is handed the main window's view for every browsing context it
  // asks for, and closing that context closes the program. `page_script`, when
  // not empty, runs in the main view at the start of every page it loads,
  // before the page's own scripts (a WebDriver client's init script).
  void allow_automation(std::string page_script = {});
  void on_setup(std::function<void(App&)> setup);
  // Runs on the main thread once the program has begun to end (its main
  // window closed, `exit`, or a signal), while the loop still runs.
  void on_exit_started(std::function<void()> started);
  // Called while the main window still stands, each time it is asked to
  // close and once more when the program begins to end with it open (the
  // place to note what it looks like).
  void on_main_window_leaving(std::function<void(Window&)> leaving);
  // Asked on the main thread when the main window is closed from outside the
  // page; with a question the window stays until the user confirms it. The
  // page's own close (window.close) is not asked again.
  void set_close_guard(std::function<std::optional<CloseQuestion>()> guard);
  // Runs once the loop has ended and before the program starts itself again
  // (`restart`, process.restart): the last moment to let running work end.
  void on_before_restart(std::function<void()> before);
  void on_command(CommandHandler handler);

  // Seams: replaced in tests before `run`.
  void set_dialogs(std::shared_ptr<Dialogs> dialogs);
  void set_url_launcher(UrlLauncher launcher);

  // Builds the application and runs the loop until the last window closed.
  // Returns 0 at once in a second launch (after handing its command line to
  // the running instance). `args` is the command line, program path first.
  std::expected<int, std::string> run(std::vector<std::string> args);

  // --- any thread ---
  void post(std::function<void()> work);
  // Emits an event to the window "main".
  void emit(std::string event, std::string payload_json);
  bool has_channel(std::string_view channel_id) const;
  bool send_channel(std::string_view channel_id, std::string message_json);
  // Blocking dialogs for worker threads; the dialog runs on the main loop.
  std::optional<std::filesystem::path> pick_folder(std::string title,
                                                   std::filesystem::path start_in = {});
  std::vector<std::filesystem::path> pick_files(std::string title, std::vector<FileFilter> filters,
                                                bool multiple, std::filesystem::path start_in = {});
  // Runs `work` on the main loop and waits for its result; runs it directly
  // when called on the main thread.
  Status run_on_main(std::function<Status()> work);
  // Runs `work` on a thread the app owns, for work that reports to the app
  // (channels, answers) long after its call: the flag it is handed is raised
  // when the program begins to end, and the thread is joined before `run`
  // returns or the program starts again, so it never outlives the app.
  // `work` must not wait for the main loop. False when the program is ending.
  bool run_owned(std::function<void(const std::atomic<bool>& stop)> work);

  // --- main thread ---
  const AppConfig& config() const;
  const std::filesystem::path& data_dir() const;
  Window* window(std::string_view label);
  std::expected<Window*, std::string> create_window(WindowSettings settings, NavigationHook hook);
  std::optional<std::string> current_deep_link() const;
  // A second launch's command line: makes a link its current one and emits
  // "deep-link://new-url".
  void handle_deep_link_args(const std::vector<std::string>& args);
  Status register_url_schemes();
  Status open_url(const std::string& url);
  KeyValueStore* store();
  Updater* updater();
  // Ends the loop: every window closes and the web views are torn down so
  // that their storage reaches the disk.
  void exit();
  // Like exit, then starts the program again with the same command line.
  void restart();
  bool on_main_thread() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ondri::framework
