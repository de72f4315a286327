#include "framework/own_commands.hpp"

#include <atomic>
#include <nlohmann/json.hpp>

#include "framework/folder_stamp.hpp"
#include "framework/protocol.hpp"
#include "framework/store.hpp"
#include "framework/updater/updater.hpp"
#include "support/fs/fs.hpp"
#include "support/json/json.hpp"

namespace ondri::framework {
namespace {

using Respond = OwnRespond;
using Json = nlohmann::json;

void answer(const Respond& respond, const Json& value) {
  respond(true, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}
void fail(const Respond& respond, std::string_view message) {
  respond(false, json_string(message));
}

// The framework's commands read their arguments as the program's commands do,
// with the one strict reader: a key given twice is refused, not collapsed.
class FrameworkArgs {
 public:
  FrameworkArgs(const std::optional<std::string>& text, std::string cmd) : cmd_(std::move(cmd)) {
    auto parsed = ondri::json::parse(text.value_or("{}"));
    if (!parsed)
      error_ = "invalid args for command `" + cmd_ + "`: " + parsed.error();
    else if (!parsed->is_object())
      error_ = "invalid args for command `" + cmd_ + "`: expected a map of arguments";
    else
      args_ = std::move(*parsed);
  }
  // The text that refuses the arguments as a whole, or nullopt.
  const std::optional<std::string>& error() const { return error_; }

  // The member `key`, or nullptr; `*bad` is set when it is given twice.
  const ondri::json::Value* find(const char* key, std::string* bad) const {
    if (args_.count(key) > 1) {
      *bad = invalid(key, "duplicate field `" + std::string(key) + "`");
      return nullptr;
    }
    return args_.find(key);
  }
  std::string text(const char* key, bool* ok) const {
    std::string bad;
    const ondri::json::Value* v = find(key, &bad);
    if (!bad.empty() || !v || !v->is_string()) {
      *ok = false;
      return bad.empty() ? invalid(key, "expected a string") : bad;
    }
    return v->as_string();
  }
  std::string invalid(const char* key, const std::string& reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + cmd_ + "`: " + reason;
  }

 private:
  std::string cmd_;
  std::optional<std::string> error_;
  ondri::json::Value args_;
};

// The edges as the page names them, in the order of ResizeEdge.
std::optional<ResizeEdge> resize_edge_named(std::string_view name) {
  static constexpr std::string_view kNames[] = {"north", "northEast", "east", "southEast",
                                                "south", "southWest", "west", "northWest"};
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i] == name) return static_cast<ResizeEdge>(i);
  return std::nullopt;
}

template <typename T>
void answer_result(const Respond& respond, const std::expected<T, std::string>& r) {
  if (!r) return fail(respond, r.error());
  if constexpr (std::is_void_v<T>)
    answer(respond, nullptr);
  else
    answer(respond, Json(*r));
}

// One call of a framework command, as its answering function sees it.
struct OwnCall {
  App& app;
  Window& win;
  const OwnCommandServices& services;
  const std::string& cmd;
  const std::optional<std::string>& args_text;
  const FrameworkArgs& args;
  const Respond& respond;

  void status(const Status& s) const {
    if (s)
      answer(respond, nullptr);
    else
      fail(respond, s.error());
  }
  // A call the framework does not answer: the application's own hook takes
  // it, or it is not found.
  void pass_on() const {
    if (services.others) return services.others(cmd, args_text, respond);
    fail(respond, not_found_text(cmd));
  }
};

using Answerer = void (*)(const OwnCall&);

template <Status (Window::*Op)()>
void window_op(const OwnCall& c) {
  c.status((c.win.*Op)());
}

template <typename T, T (Window::*Query)() const>
void window_query(const OwnCall& c) {
  answer(c.respond, (c.win.*Query)());
}

void window_close(const OwnCall& c) {
  // Answer first: once the window is gone the page cannot hear it.
  answer(c.respond, nullptr);
  c.app.post([&app = c.app] {
    if (auto* m = app.window("main")) (void)m->close();
  });
}

void window_start_resize_dragging(const OwnCall& c) {
  bool ok = true;
  std::string name = c.args.text("edge", &ok);
  if (!ok) return fail(c.respond, name);
  auto edge = resize_edge_named(name);
  if (!edge) return fail(c.respond, c.args.invalid("edge", "unknown edge `" + name + "`"));
  c.status(c.win.start_resize_dragging(*edge));
}

void window_size(const OwnCall& c) {
  auto s = c.cmd == "window.inner_size" ? c.win.inner_size() : c.win.outer_size();
  if (!s) return fail(c.respond, s.error());
  answer(c.respond, Json{{"width", s->width}, {"height", s->height}});
}

// The content's position is the window's: the page asks for either.
void window_position(const OwnCall& c) {
  auto p = c.win.outer_position();
  if (!p) return fail(c.respond, p.error());
  answer(c.respond, Json{{"x", p->x}, {"y", p->y}});
}

template <std::string AppConfig::*Member>
void app_setting(const OwnCall& c) {
  answer(c.respond, c.app.config().*Member);
}

void deep_link_get_current(const OwnCall& c) {
  auto link = c.app.current_deep_link();
  if (!link) return answer(c.respond, nullptr);
  answer(c.respond, Json::array({*link}));
}

// Every "store." call names its store by `path`, and most a `key` in it; a
// name the store does not answer has its arguments read all the same before
// it goes on to the application.
void store_command(const OwnCall& c) {
  const Respond& respond = c.respond;
  KeyValueStore* store = c.app.store();
  if (!store) return fail(respond, "the key-value store is not available");
  bool ok = true;
  const std::string path = c.args.text("path", &ok);
  if (!ok) return fail(respond, path);
  const std::string& cmd = c.cmd;
  if (cmd == "store.load") return answer_result(respond, store->load(path));
  if (cmd == "store.save") return answer_result(respond, store->save(path));
  if (cmd == "store.reload") return answer_result(respond, store->reload(path));
  if (cmd == "store.clear") return answer_result(respond, store->clear(path));
  if (cmd == "store.keys") return answer_result(respond, store->keys(path));
  if (cmd == "store.entries") return answer_result(respond, store->entries(path));
  const std::string key = c.args.text("key", &ok);
  if (!ok) return fail(respond, key);
  if (cmd == "store.get") return answer_result(respond, store->get(path, key));
  if (cmd == "store.has") return answer_result(respond, store->has(path, key));
  if (cmd == "store.delete") return answer_result(respond, store->erase(path, key));
  if (cmd != "store.set") return c.pass_on();
  std::string bad;
  const ondri::json::Value* v = c.args.find("value", &bad);
  if (!bad.empty()) return fail(respond, bad);
  answer_result(respond, store->set(path, key, v ? Json(v->to_json()) : Json()));
}

void fs_folder_stamp(const OwnCall& c) {
  bool ok = true;
  std::string path = c.args.text("path", &ok);
  if (!ok) return fail(c.respond, path);
  std::string bad;
  const ondri::json::Value* depth = c.args.find("depth", &bad);
  if (!bad.empty()) return fail(c.respond, bad);
  if (!depth || !depth->is_unsigned() || depth->as_unsigned() > 64)
    return fail(c.respond, c.args.invalid("depth", "expected a number from 0 to 64"));
  const auto levels = static_cast<unsigned>(depth->as_unsigned());
  // A walk of a large tree would hold up the window's loop: it runs apart.
  std::thread([path = std::move(path), levels, respond = c.respond,
               faults = fs::faults::Carried()] {
    fs::faults::Adopt in(faults);
    auto stamp = folder_stamp(std::filesystem::path(path), levels);
    if (!stamp) return fail(respond, stamp.error());
    if (!*stamp) return answer(respond, nullptr);
    answer(respond, **stamp);
  }).detach();
}

void opener_open_url(const OwnCall& c) {
  if (!c.services.opener) return fail(c.respond, "the link opener is not available");
  bool ok = true;
  std::string url = c.args.text("url", &ok);
  if (!ok) return fail(c.respond, url);
  c.status(c.app.open_url(url));
}

void process_restart(const OwnCall& c) {
  if (!c.services.process) return fail(c.respond, "process control is not available");
  answer(c.respond, nullptr);
  c.app.post([&app = c.app] { app.restart(); });
}

void check_for_update(Updater& u, const Respond& respond, const std::atomic<bool>& stop) {
  auto r = u.check(&stop);
  if (!r) return fail(respond, r.error());
  if (!*r) return answer(respond, nullptr);
  const Release& rel = **r;
  // A package-managed program is told so: the page then points at the
  // package manager rather than offering to replace the program.
  answer(respond, Json{{"version", rel.version},
                       {"currentVersion", u.current_version()},
                       {"date", rel.pub_date.empty() ? Json() : Json(rel.pub_date)},
                       {"body", rel.notes},
                       {"packageManaged", u.route() == UpdateRoute::package_manager}});
}

void download_and_install(Updater& u, App& app, const std::string& channel, const Respond& respond,
                          const std::atomic<bool>& stop) {
  auto send = [&](const Json& event) {
    app.send_channel(channel, event.dump(-1, ' ', false, Json::error_handler_t::replace));
  };
  DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> length) {
    send({{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json()}}}});
  };
  events.progress = [&](std::uint64_t n) {
    send({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
  };
  events.finished = [&] { send({{"event", "Finished"}}); };
  auto r = u.download_and_install(events, &stop);
  if (!r) return fail(respond, r.error());
  answer(respond, nullptr);
}

// Both run on a thread of the app's own: a check or a download waits on the
// network, which the window's loop never does.
void updater_command(const OwnCall& c) {
  Updater* u = c.app.updater();
  if (!u) return fail(c.respond, "the updater is not available");
  if (c.cmd == "updater.stop") {
    // The running install answers with its own failure once it has stopped.
    u->stop_install();
    return answer(c.respond, nullptr);
  }
  const bool check = c.cmd == "updater.check";
  std::string channel;
  if (!check) {
    bool ok = true;
    channel = c.args.text("onEvent", &ok);
    if (!ok || !c.app.has_channel(channel))
      return fail(c.respond, c.args.invalid("onEvent", "expected a channel"));
    // A Stop pressed for an earlier install does not stop this one.
    u->allow_install();
  }
  const bool started = c.app.run_owned(
      [u, app = &c.app, channel, respond = c.respond, check](const std::atomic<bool>& stop) {
        if (check) return check_for_update(*u, respond, stop);
        download_and_install(*u, *app, channel, respond, stop);
      });
  if (!started) fail(c.respond, "updater: the program is ending");
}

struct OwnCommand {
  std::string_view name;
  Answerer answer;
};

constexpr OwnCommand kOwnCommands[] = {
    {"window.minimize", window_op<&Window::minimize>},
    {"window.toggle_maximize", window_op<&Window::toggle_maximize>},
    {"window.close", window_close},
    {"window.start_dragging", window_op<&Window::start_dragging>},
    {"window.start_resize_dragging", window_start_resize_dragging},
    {"window.is_maximized", window_query<bool, &Window::is_maximized>},
    {"window.is_minimized", window_query<bool, &Window::is_minimized>},
    {"window.is_focused", window_query<bool, &Window::is_focused>},
    {"window.is_visible", window_query<bool, &Window::is_visible>},
    {"window.is_decorated", window_query<bool, &Window::is_decorated>},
    {"window.internal_toggle_maximize", window_op<&Window::toggle_maximize>},
    {"window.title", window_query<std::string, &Window::title>},
    {"window.scale_factor", window_query<double, &Window::scale_factor>},
    {"window.inner_size", window_size},
    {"window.outer_size", window_size},
    {"window.inner_position", window_position},
    {"window.outer_position", window_position},
    {"app.version", app_setting<&AppConfig::version>},
    {"app.name", app_setting<&AppConfig::product_name>},
    {"app.identifier", app_setting<&AppConfig::identifier>},
    {"deep_link.get_current", deep_link_get_current},
    {"fs.folder_stamp", fs_folder_stamp},
    {"opener.open_url", opener_open_url},
    {"process.restart", process_restart},
    {"updater.check", updater_command},
    {"updater.download_and_install", updater_command},
    {"updater.stop", updater_command},
};

Answerer answerer_of(std::string_view cmd) {
  for (const auto& c : kOwnCommands)
    if (c.name == cmd) return c.answer;
  if (cmd.starts_with("store.")) return store_command;
  return nullptr;
}

}  // namespace

void answer_own_command(App& app, Window& win, const OwnCommandServices& services,
                        const std::string& cmd, const std::optional<std::string>& args_text,
                        OwnRespond respond) {
  FrameworkArgs args(args_text, cmd);
  if (args.error()) return fail(respond, *args.error());
  const OwnCall call{app, win, services, cmd, args_text, args, respond};
  if (Answerer answer_it = answerer_of(cmd)) return answer_it(call);
  call.pass_on();
}

}  // namespace ondri::framework
