// A windowed program over the framework for the window tests. It shows pages
// from a folder and prints one line per fact on standard output:
//   SETUP, REPORT <text>, SECOND <args as JSON>, NAV <url>, OPEN <url>,
//   CONFIRM <question> [<button>], EXIT
// With --updater FEED KEY INSTALL_PATH the page may use the updater's calls.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "framework/app.hpp"
#include "framework/protocol.hpp"

using namespace ondri::framework;

namespace {

std::mutex out_mutex;
// The lock keeps a line and its newline together when callbacks print from different threads.
// std::endl flushes, so a test reading through a pipe gets the line at once and not when the
// buffer fills.
void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::cout << line << std::endl;
}

// Prints each question ("CONFIRM <question> [<button>]") and gives one answer.
class AnsweringDialogs final : public Dialogs {
 public:
  explicit AnsweringDialogs(bool yes) : yes_(yes) {}
  // Calls `done` before it returns, so the caller must be ready for the answer inside its own
  // call.
  void confirm(std::string question, std::string confirm_label,
               std::function<void(bool)> done) override {
    say("CONFIRM " + question + " [" + confirm_label + "]");
    done(yes_);
  }
  // Both pickers answer at once with nothing chosen: no folder here, an empty list below.
  void pick_folder(std::string, std::filesystem::path,
                   std::function<void(std::optional<std::filesystem::path>)> done) override {
    done(std::nullopt);
  }
  void pick_files(std::string, std::vector<ondri::FileFilter>, bool,
                  std::filesystem::path,
                  std::function<void(std::vector<std::filesystem::path>)> done) override {
    done({});
  }

 private:
  bool yes_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string pages, data, identifier = "app.ondri.probe", csp = "default-src 'self'";
  std::string close_guard, answer = "no";
  std::optional<UpdaterSettings> updater;
  // Keeps the program's name first; whatever is not an option of the probe, such as a link,
  // follows it and is passed to app.run.
  std::vector<std::string> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option counts only when its value follows. With --pages as the last word, i + 1 equals
    // argc, so the word ends up in args.
    if (a == "--pages" && i + 1 < argc)
      pages = argv[++i];
    else if (a == "--data" && i + 1 < argc)
      data = argv[++i];
    else if (a == "--identifier" && i + 1 < argc)
      identifier = argv[++i];
    else if (a == "--csp" && i + 1 < argc)
      csp = argv[++i];
    else if (a == "--close-guard" && i + 1 < argc)
      close_guard = argv[++i];
    else if (a == "--answer" && i + 1 < argc)
      answer = argv[++i];
    // --updater FEED KEY INSTALL_PATH
    else if (a == "--updater" && i + 3 < argc) {
      updater = UpdaterSettings{argv[i + 1], argv[i + 2], argv[i + 3]};
      // Leaves i on INSTALL_PATH; the loop's own ++i then steps past it.
      i += 3;
    } else
      args.push_back(a);
  }
  AppConfig config;
  config.product_name = "Probe";
  config.version = "1.6.0";
  config.identifier = identifier;
  config.csp = csp;
  config.data_dir = data;
  config.deep_link_schemes = {"ondri"};
  WindowSettings main;
  main.title = "Probe";
  main.width = 1280;
  main.height = 800;
  main.min_width = 1024;
  main.min_height = 640;
  main.decorations = false;
  config.windows.push_back(main);
  config.updater = updater;

  App app(config, std::make_shared<DirectoryAssets>(pages));
  // A second launch's command line is printed first and then goes through the deep-link handling
  // of this instance.
  app.use_single_instance([](App& a, Handover h) {
    say("SECOND " + nlohmann::json(h.args).dump());
    a.handle_deep_link_args(h.args);
  });
  app.use_deep_link();
  app.use_store();
  app.use_opener();
  app.use_process();
  if (updater) app.use_updater();
  // Only prints the address and reports success, so a test sees what would be opened without a
  // browser starting.
  app.set_url_launcher([](const std::string& url) -> Status {
    say("OPEN " + url);
    return {};
  });
  app.on_setup([](App&) { say("SETUP"); });
  // --answer matters only together with --close-guard, since the answering dialogs are installed
  // here. An answer other than "yes" counts as no.
  if (!close_guard.empty()) {
    app.set_close_guard([close_guard] {
      return std::optional<CloseQuestion>({close_guard, "Stop and close"});
    });
    app.set_dialogs(std::make_shared<AnsweringDialogs>(answer == "yes"));
  }
  // Returns true for a command it takes and false for a name it does not know. Taking a call does
  // not mean having answered it: progress and open_external keep a copy of call.respond and answer
  // later.
  app.on_command([&app](ondri::Invocation& call) {
    // A call without argument text is read as {}, so the defaults given to value() below apply.
    auto call_args = nlohmann::json::parse(call.args_json.value_or("{}"), nullptr, false);
    if (call.name == "echo") {
      call.respond({true, call.args_json.value_or("null")});
      return true;
    }
    if (call.name == "report") {
      say("REPORT " + call_args.value("text", std::string()));
      call.respond({true, "null"});
      return true;
    }
    if (call.name == "fail") {
      call.respond({false, R"({"code":"bad","message":"it failed"})"});
      return true;
    }
    if (call.name == "drop") return true;  // takes the call and loses its responder
    if (call.name == "twice") {
      call.respond({true, "1"});
      call.respond({true, "2"});
      return true;
    }
    if (call.name == "progress") {
      std::string channel = call_args.value("onProgress", std::string());
      // Sends "1" to "5" and only then answers, so a test can check that order. The channel and
      // the responder are copied because `call` is a reference, and the thread may run on after
      // this handler has returned.
      std::thread([&app, channel, respond = call.respond] {
        for (int i = 1; i <= 5; ++i) app.send_channel(channel, std::to_string(i));
        respond({true, "\"done\""});
      }).detach();
      return true;
    }
    if (call.name == "emit") {
      // A missing payload is a null JSON value, which dump turns into the text null.
      app.emit(call_args.value("event", std::string("probe")),
               call_args.value("payload", nlohmann::json()).dump());
      call.respond({true, "null"});
      return true;
    }
    if (call.name == "open_external") {
      std::string url = call_args.value("url", std::string());
      // The answer is given inside the posted task, so the page hears of the window only once
      // create_window has succeeded or failed.
      app.post([&app, url, respond = call.respond] {
        WindowSettings w;
        w.label = "external";
        w.title = "External";
        w.width = 520;
        w.height = 720;
        w.visible = false;
        w.external = true;
        w.url = url;
        // Prints each address it is asked about and answers false for those that start with ondri:
        // in lower case.
        auto made = app.create_window(w, [](const std::string& target) {
          say("NAV " + target);
          return !target.starts_with("ondri:");
        });
        respond({made.has_value(), made ? "null" : json_string(made.error())});
      });
      return true;
    }
    return false;
  });
  // run gives an exit code or an error text; EXIT is printed in both cases, so a test can wait for
  // it.
  auto result = app.run(args);
  say("EXIT");
  if (!result) {
    std::cerr << result.error() << "\n";
    return 1;
  }
  return *result;
}
