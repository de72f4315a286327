// The bridge's transport in the GTK backend: the per-run token and the
// scripts that give the main view its transport, the messages that come
// through it, and the answers, events and channel messages that go back to
// the page that asked.
#include <gtk/gtk.h>
#include <sodium.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include "framework/app.hpp"
#include "framework/gtk/app_impl.hpp"
#include "framework/own_commands.hpp"
#include "framework/protocol.hpp"

namespace ondri::framework {

bool is_app_url(std::string_view url) {
  const std::string_view origin = kAssetOrigin;
  return url.starts_with(origin) && (url.size() == origin.size() || url[origin.size()] == '/');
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

namespace {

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

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer user) {
  auto* win = static_cast<GtkAppWindow*>(user);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  win->app().receive_message(*win, message);
}

}  // namespace

void add_bridge(GtkAppWindow& win) {
  const char* allow[] = {"ondri-app://localhost/*", nullptr};
  WebKitUserScript* marker = webkit_user_script_new(
      bridge_script(win.app().token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(win.ucm_, marker);
  webkit_user_script_unref(marker);
  WebKitUserScript* clicks =
      webkit_user_script_new(kLinkClickScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(win.ucm_, clicks);
  webkit_user_script_unref(clicks);
  if (win.app().automation && !win.app().automation_script.empty()) {
    WebKitUserScript* test_script = webkit_user_script_new(
        win.app().automation_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(win.ucm_, test_script);
    webkit_user_script_unref(test_script);
  }
  g_signal_connect(win.ucm_, "script-message-received::ondri", G_CALLBACK(on_script_message), &win);
  webkit_user_content_manager_register_script_message_handler(win.ucm_, "ondri");
}

void App::Impl::page_committed(GtkAppWindow& win) {
  if (&win != main_window) return;
  sync::MutexLock lock(channel_mutex);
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
    sync::MutexLock lock(channel_mutex);
    gen = generation;
    for (auto& c : call->channels) channels.insert(c);
  }
  auto reply = std::make_shared<Reply>(outbox, call->id, gen, call->cmd);
  auto respond = [reply](bool ok, std::string json) { reply->send(ok, std::move(json)); };
  // The application's own commands, and those of a framework service that
  // the framework leaves to it.
  auto to_application = [this, label = win.label()](const std::string& cmd,
                                                    std::optional<std::string> args_json,
                                                    OwnRespond answer) {
    Invocation c{cmd, std::move(args_json), label,
                 [answer](Answer a) { answer(a.ok, std::move(a.json)); }};
    if (!command_handler || !command_handler(c)) answer(false, json_string(not_found_text(cmd)));
  };

  if (is_framework_command(call->cmd)) {
    if (!config.permissions.allows(win.label(), call->cmd)) {
      respond(false, json_string(not_allowed_text(call->cmd)));
      return;
    }
    OwnCommandServices services{
        .opener = use_opener, .process = use_process, .others = to_application};
    answer_own_command(self, win, services, call->cmd, call->args_json, std::move(respond));
    return;
  }
  to_application(call->cmd, std::move(call->args_json), std::move(respond));
}

void App::Impl::refuse(std::int64_t id, std::string message) {
  std::uint64_t gen;
  {
    sync::MutexLock lock(channel_mutex);
    gen = generation;
  }
  outbox->answer(id, gen, false, json_string(message));
}

void Outbox::answer(std::int64_t id, std::uint64_t generation, bool ok, std::string json) {
  if (id < 0) return;  // fire-and-forget calls of the framework's own scripts
  sync::RecursiveMutexLock lock(mutex);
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
    sync::MutexLock lock(channel_mutex);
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

void App::emit(std::string event, std::string payload_json) {
  auto msg = event_message(event, payload_json);
  impl_->queue.post([this, msg = std::move(msg)] { impl_->send_to_main(msg); });
}

bool App::has_channel(std::string_view channel_id) const {
  sync::MutexLock lock(impl_->channel_mutex);
  return impl_->channels.contains(std::string(channel_id));
}

bool App::send_channel(std::string_view channel_id, std::string message_json) {
  std::uint64_t gen;
  {
    sync::MutexLock lock(impl_->channel_mutex);
    if (!impl_->channels.contains(std::string(channel_id))) return false;
    gen = impl_->generation;
  }
  auto msg = channel_message(channel_id, message_json);
  impl_->queue.post([this, gen, msg = std::move(msg)] { impl_->deliver(gen, msg); });
  return true;
}

}  // namespace ondri::framework
