// The sign-in window under X: a redirect to the program's scheme is refused,
// closes the window and reaches the main page as "blizzard-signin-finished".
// The window is made here as the framework makes it, on a loopback address
// the sign-in's own address check would refuse.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/signin.hpp"
#include "framework/app.hpp"
#include "framework/auxiliary_window.hpp"
#include "framework/test_display.hpp"
#include "testing/serve.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::lib::shell {
namespace {

// The whole exchange runs through the main page: its script posts "ready", the command handler
// then opens the hidden window, and the loopback server answers that window's first request with
// the redirect. The navigation hook turns the redirect into an event, the page's script posts the
// event back as "report", and that command ends the run.
TEST(SigninWindow, ARedirectToTheProgramsSchemeEndsTheSignIn) {
  if (!framework::testing::ensure_display()) GTEST_SKIP() << "no X display and no Xvfb";
  httplib::Server server;
  server.Get("/start", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ondri://blizzard?a=1&status=success");
  });
  // The port is bound before the thread starts serving, so the start address can be built without
  // waiting for the server.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving = ondri::testing::serve_in_background(server);

  ondri::testing::TempDir dir;
  dir.write("pages/index.html", "<!doctype html><script src=\"/t.js\"></script><body>main</body>");
  // Messages without an event name are passed over, so a report stands for an event and not for
  // the answer to a command.
  dir.write("pages/t.js", R"JS(
    window.__ondri_receive = (text) => {
      const m = JSON.parse(text);
      if (m.event) window.__ONDRI_IPC__.postMessage(JSON.stringify(
          { id: 1, cmd: "report", args: { text: m.event + " " + JSON.stringify(m.payload) } }));
    };
    window.addEventListener("DOMContentLoaded", () => window.__ONDRI_IPC__.postMessage(
        JSON.stringify({ id: 2, cmd: "ready", args: {} })));
  )JS");

  framework::AppConfig config;
  config.version = "1.6.0";
  config.identifier = "app.ondri.signin-test";
  config.data_dir = dir / "data";
  config.csp = "default-src 'self'";
  framework::WindowSettings main;
  main.title = "Ondri";
  config.windows.push_back(main);
  framework::App app(config, std::make_shared<framework::DirectoryAssets>(dir / "pages"));

  std::vector<std::string> reports;
  bool window_gone_after_event = false;
  const std::string start = "http://127.0.0.1:" + std::to_string(port) + "/start";
  app.on_command([&](Invocation& call) {
    if (call.name == "ready") {
      const AuxiliaryWindow signin = commands::signin_window(start, "127.0.0.1");
      framework::WindowSettings w;
      w.label = signin.label;
      w.title = signin.title;
      w.width = signin.width;
      w.height = signin.height;
      w.visible = false;
      w.external = true;
      w.url = signin.url;
      // The hook can run after this handler has returned, so it holds its own copy of the window's
      // description; the app is declared outside the run and is taken by reference.
      auto made = app.create_window(w, [&app, signin](const std::string& url) {
        return framework::auxiliary_navigation(app, signin, url);
      });
      EXPECT_TRUE(made);
      call.respond({true, "null"});
      return true;
    }
    if (call.name == "report") {
      reports.push_back(nlohmann::json::parse(call.args_json.value_or("{}")).value("text", ""));
      call.respond({true, "null"});
      // Let the window's close run, then end.
      app.post([&] {
        window_gone_after_event = app.window(commands::kSigninLabel) == nullptr;
        app.exit();
      });
      return true;
    }
    return false;
  });
  auto result = app.run({"ondri-test"});
  // The serving thread ends once the server stops, so the stop must precede the join. Both come
  // before the first ASSERT, which returns on failure and would otherwise destroy a joinable
  // thread and terminate the program.
  server.stop();
  serving.join();
  ASSERT_TRUE(result);
  ASSERT_EQ(reports.size(), 1u);
  // The redirect's query was a=1&status=success; the status pair alone reaches the page.
  EXPECT_EQ(reports[0], R"(blizzard-signin-finished {"status":"success"})");
  EXPECT_TRUE(window_gone_after_event);
}

}  // namespace
}  // namespace ondri::lib::shell
