#include "framework/own_commands.hpp"

#include <atomic>
#include <nlohmann/json.hpp>

#include "framework/folder_stamp.hpp"
#include "framework/protocol.hpp"
#include "framework/store.hpp"
#include "framework/updater/updater.hpp"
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

}  // namespace

void answer_own_command(App& app, Window& win, const OwnCommandServices& services,
                        const std::string& cmd, const std::optional<std::string>& args_text,
                        OwnRespond respond) {
  FrameworkArgs args(args_text, cmd);
  if (args.error()) return fail(respond, *args.error());
  auto status = [&](const Status& s) {
    if (s)
      answer(respond, nullptr);
    else
      fail(respond, s.error());
  };

  if (cmd == "window.minimize") return status(win.minimize());
  if (cmd == "window.toggle_maximize") return status(win.toggle_maximize());
  if (cmd == "window.close") {
    // Answer first: once the window is gone the page cannot hear it.
    answer(respond, nullptr);
    app.post([&app] {
      if (auto* m = app.window("main")) (void)m->close();
    });
    return;
  }
  if (cmd == "window.start_dragging") return status(win.start_dragging());
  if (cmd == "window.start_resize_dragging") {
    bool ok = true;
    std::string name = args.text("edge", &ok);
    if (!ok) return fail(respond, name);
    auto edge = resize_edge_named(name);
    if (!edge) return fail(respond, args.invalid("edge", "unknown edge `" + name + "`"));
    return status(win.start_resize_dragging(*edge));
  }
  if (cmd == "window.is_maximized") return answer(respond, win.is_maximized());
  if (cmd == "window.is_minimized") return answer(respond, win.is_minimized());
  if (cmd == "window.is_focused") return answer(respond, win.is_focused());
  if (cmd == "window.is_visible") return answer(respond, win.is_visible());
  if (cmd == "window.is_decorated") return answer(respond, win.is_decorated());
  if (cmd == "window.internal_toggle_maximize") return status(win.toggle_maximize());
  if (cmd == "window.title") return answer(respond, win.title());
  if (cmd == "window.scale_factor") return answer(respond, win.scale_factor());
  if (cmd == "window.inner_size" || cmd == "window.outer_size") {
    auto s = cmd == "window.inner_size" ? win.inner_size() : win.outer_size();
    if (!s) return fail(respond, s.error());
    return answer(respond, Json{{"width", s->width}, {"height", s->height}});
  }
  if (cmd == "window.inner_position" || cmd == "window.outer_position") {
    auto p = win.outer_position();
    if (!p) return fail(respond, p.error());
    return answer(respond, Json{{"x", p->x}, {"y", p->y}});
  }

  const AppConfig& config = app.config();
  if (cmd == "app.version") return answer(respond, config.version);
  if (cmd == "app.name") return answer(respond, config.product_name);
  if (cmd == "app.identifier") return answer(respond, config.identifier);

  if (cmd == "deep_link.get_current") {
    auto link = app.current_deep_link();
    if (!link) return answer(respond, nullptr);
    return answer(respond, Json::array({*link}));
  }

  if (cmd.starts_with("store.")) {
    KeyValueStore* store = app.store();
    if (!store) return fail(respond, "the key-value store is not available");
    bool ok = true;
    std::string path = args.text("path", &ok);
    if (!ok) return fail(respond, path);
    auto key = [&](bool* good) { return args.text("key", good); };
    if (cmd == "store.load") return answer_result(respond, store->load(path));
    if (cmd == "store.save") return answer_result(respond, store->save(path));
    if (cmd == "store.reload") return answer_result(respond, store->reload(path));
    if (cmd == "store.clear") return answer_result(respond, store->clear(path));
    if (cmd == "store.keys") return answer_result(respond, store->keys(path));
    if (cmd == "store.entries") return answer_result(respond, store->entries(path));
    std::string k = key(&ok);
    if (!ok) return fail(respond, k);
    if (cmd == "store.get") return answer_result(respond, store->get(path, k));
    if (cmd == "store.has") return answer_result(respond, store->has(path, k));
    if (cmd == "store.delete") return answer_result(respond, store->erase(path, k));
    if (cmd == "store.set") {
      std::string bad;
      const ondri::json::Value* v = args.find("value", &bad);
      if (!bad.empty()) return fail(respond, bad);
      return answer_result(respond, store->set(path, k, v ? Json(v->to_json()) : Json()));
    }
  }

  if (cmd == "fs.folder_stamp") {
    bool ok = true;
    std::string path = args.text("path", &ok);
    if (!ok) return fail(respond, path);
    std::string bad;
    const ondri::json::Value* depth = args.find("depth", &bad);
    if (!bad.empty()) return fail(respond, bad);
    if (!depth || !depth->is_unsigned() || depth->as_unsigned() > 64)
      return fail(respond, args.invalid("depth", "expected a number from 0 to 64"));
    const auto levels = static_cast<unsigned>(depth->as_unsigned());
    // A walk of a large tree would hold up the window's loop: it runs apart.
    std::thread([path = std::move(path), levels, respond] {
      auto stamp = folder_stamp(std::filesystem::path(path), levels);
      if (!stamp) return fail(respond, stamp.error());
      if (!*stamp) return answer(respond, nullptr);
      answer(respond, **stamp);
    }).detach();
    return;
  }

  if (cmd == "opener.open_url") {
    if (!services.opener) return fail(respond, "the link opener is not available");
    bool ok = true;
    std::string url = args.text("url", &ok);
    if (!ok) return fail(respond, url);
    return status(app.open_url(url));
  }

  if (cmd == "process.restart") {
    if (!services.process) return fail(respond, "process control is not available");
    answer(respond, nullptr);
    app.post([&app] { app.restart(); });
    return;
  }

  if (cmd == "updater.check" || cmd == "updater.download_and_install") {
    Updater* u = app.updater();
    if (!u) return fail(respond, "the updater is not available");
    std::string channel;
    if (cmd == "updater.download_and_install") {
      bool ok = true;
      channel = args.text("onEvent", &ok);
      if (!ok || !app.has_channel(channel))
        return fail(respond, args.invalid("onEvent", "expected a channel"));
    }
    const bool started = app.run_owned([u, app = &app, channel, respond,
                                        check =
                                            cmd == "updater.check"](const std::atomic<bool>& stop) {
      if (check) {
        auto r = u->check(&stop);
        if (!r) return fail(respond, r.error());
        if (!*r) return answer(respond, nullptr);
        const Release& rel = **r;
        return answer(respond, Json{{"version", rel.version},
                                    {"currentVersion", u->current_version()},
                                    {"date", rel.pub_date.empty() ? Json() : Json(rel.pub_date)},
                                    {"body", rel.notes}});
      }
      auto send = [&](const Json& event) {
        app->send_channel(channel, event.dump(-1, ' ', false, Json::error_handler_t::replace));
      };
      DownloadEvents events;
      events.started = [&](std::optional<std::uint64_t> length) {
        send(
            {{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json()}}}});
      };
      events.progress = [&](std::uint64_t n) {
        send({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
      };
      events.finished = [&] { send({{"event", "Finished"}}); };
      auto r = u->download_and_install(events, &stop);
      if (!r) return fail(respond, r.error());
      answer(respond, nullptr);
    });
    if (!started) fail(respond, "updater: the program is ending");
    return;
  }

  if (services.others) return services.others(cmd, args_text, std::move(respond));
  fail(respond, not_found_text(cmd));
}

}  // namespace ondri::framework
