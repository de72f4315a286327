// The framework end to end under X: the probe program shows test pages whose
// script calls commands and reports what came back.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "framework/updater/updater.hpp"

#include "framework/probe_process_test.hpp"
#include "framework/release_signing_test.hpp"
#include "framework/test_display.hpp"
#include "support/sync/sync.hpp"
#include "testing/serve.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::framework {
namespace {

using testing::Process;

// Each page loads harness.js (invoke/report/listen helpers) and test.js.
constexpr const char* kHarness = R"JS(
const pending = new Map(); let nextId = 1; const channels = new Map();
window.__ondri_receive = (text) => {
  const m = JSON.parse(text);
  if (typeof m.id === "number") { const p = pending.get(m.id); pending.delete(m.id); if (p) (m.ok ? p.resolve(m.value) : p.reject(m.error)); return; }
  if (typeof m.channel === "string") { const h = channels.get(m.channel); if (h) h(m.message); return; }
  if (typeof m.event === "string") report("EVENT " + m.event + " " + JSON.stringify(m.payload));
};
function invoke(cmd, args) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    window.__ONDRI_IPC__.postMessage(JSON.stringify({ id, cmd, args: args || {} }));
  });
}
function report(text) { return invoke("report", { text: String(text) }); }
async function settle(p) { try { return "ok " + JSON.stringify(await p); } catch (e) { return "err " + JSON.stringify(e); } }
window.addEventListener("DOMContentLoaded", () => window.TEST());
)JS";

// Asks the window titled `title` to close as a window manager's close button
// does. False when no such window is on the display.
bool ask_window_to_close(const std::string& title) {
  // The helper program does the asking, and its exit status carries the answer: 0 becomes true,
  // anything else false. Callers also use that answer as proof that the window still exists.
  Process closer({(testing::build_dir() / "framework_close_window").string(), title}, {});
  return closer.wait() == 0;
}

// Gives each test a temporary directory of its own for pages, data and runtime files. Programs
// started within one test share it, which is what lets a second launch meet the first and a
// restart find earlier storage.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here returns before any directory or page is written, and GoogleTest then leaves the
    // test body out.
    if (!testing::ensure_display()) GTEST_SKIP() << "no X display and no Xvfb";
    runtime_ = dir_.path() / "run";
    std::filesystem::create_directories(runtime_);
    // `replace` sets the mode to exactly 0700, whatever the umask left for group and others; the
    // XDG base directory rules ask this of a runtime directory.
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    dir_.write("pages/harness.js", kHarness);
    // The two scripts are plain blocking ones, so they run in this order: test.js can use
    // `invoke`, `report` and `channels` at its top level, and `window.TEST` is set by the time
    // DOMContentLoaded calls it.
    dir_.write("pages/index.html",
               "<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"/harness.js\">"
               "</script><script src=\"/test.js\"></script></head><body><h1>Test page</h1>"
               "</body></html>");
  }

  // Call this before `start()`, since the page runs its script as soon as it loads. A further call
  // replaces the script for later launches.
  void page(const std::string& test_js) { dir_.write("pages/test.js", test_js); }

  // Launches the probe on this test's directories and returns without waiting for the page; a test
  // waits for a line such as "REPORT ready" before it acts. `extra` goes last on the command line,
  // so it can hold flags or a bare link.
  std::unique_ptr<Process> start(std::vector<std::string> extra = {}, std::string csp = {}) {
    std::vector<std::string> argv = {(testing::build_dir() / "framework_probe").string(), "--pages",
                                     (dir_.path() / "pages").string(), "--data",
                                     (dir_.path() / "data").string()};
    // With no policy given the flag is left out altogether, which differs from handing the probe
    // an empty policy.
    if (!csp.empty()) {
      argv.push_back("--csp");
      argv.push_back(csp);
    }
    for (auto& e : extra) argv.push_back(e);
    // The XDG variables point into the temporary directory, so neither the user's own data nor a
    // program of another test is met. NO_AT_BRIDGE keeps GTK from reaching for the accessibility
    // bus.
    return std::make_unique<Process>(
        argv, std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.string()},
                                                 {"XDG_DATA_HOME", (dir_.path() / "xdg").string()},
                                                 {"NO_AT_BRIDGE", "1"}});
  }

  ondri::testing::TempDir dir_;
  std::filesystem::path runtime_;
};

// Each report is awaited before the next call, so the printed order is the script's order. The
// channel case reads `seen` after the answer has settled: all five messages must therefore have
// arrived before the command's answer, not merely at some time.
TEST_F(WindowTest, PageCallsReachCommandsAndGetTheirAnswers) {
  page(R"JS(window.TEST = async () => {
    await report("marker " + (window.__ONDRI_DESKTOP__ === true));
    await report("echo " + await settle(invoke("echo", { a: 1, s: "é" })));
    await report("error " + await settle(invoke("fail", {})));
    await report("unknown " + await settle(invoke("no_such_command", {})));
    await report("acl " + await settle(invoke("window.set_size", { width: 1 })));
    await report("version " + await settle(invoke("app.version", {})));
    const seen = [];
    channels.set("__channel:9", (m) => seen.push(m));
    const answer = await settle(invoke("progress", { onProgress: "__channel:9" }));
    await report("channel " + JSON.stringify(seen) + " then " + answer);
    await report("done");
  };)JS");
  auto p = start();
  ASSERT_TRUE(p->wait_for("REPORT done"));
  std::vector<std::string> reports;
  // The 7 is the length of "REPORT ". The whole list is compared below, so an extra, missing or
  // reordered report fails as well as a wrong one.
  for (const auto& l : p->lines())
    if (l.starts_with("REPORT ")) reports.push_back(l.substr(7));
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "marker true",
                         R"(echo ok {"a":1,"s":"é"})",
                         R"(error err {"code":"bad","message":"it failed"})",
                         R"(unknown err "Command no_such_command not found")",
                         R"(acl err "Command window.set_size not allowed by ACL")",
                         R"(version ok "1.6.0")",
                         R"(channel [1,2,3,4,5] then ok "done")",
                         "done",
                     }));
}

// Whatever the page posts with an id gets exactly one answer: calls that no
// command reads (unreadable, or not through the bridge's transport) get an
// error, a call whose responder was lost gets one, a second response is dropped.
TEST_F(WindowTest, EveryCallWithAnIdIsAnsweredOnce) {
  // The page waits for an answer to each of its six calls, then for one more
  // round trip: a second answer to any of them would have come before its end.
  page(R"JS(window.TEST = async () => {
    const answers = [];
    let allAnswered;
    const answered = new Promise((resolve) => (allAnswered = resolve));
    const take = window.__ondri_receive;
    window.__ondri_receive = (text) => {
      const m = JSON.parse(text);
      if (m.id >= 100) {
        answers.push(text);
        if (new Set(answers.map((a) => JSON.parse(a).id)).size === 6) allAnswered();
      } else take(text);
    };
    const post = (text) => window.__ONDRI_IPC__.postMessage(text);
    post('{"id":100,"cmd":"echo","cmd":"fail","args":{}}');
    post('{"id":101,"cmd":"echo","args":{"a":[}');
    post('{"id":102,"cmd":"echo","args":{"a":1,"a":2}}');
    post('{"id":103,"cmd":"drop","args":{}}');
    post('{"id":104,"cmd":"twice","args":{}}');
    window.webkit.messageHandlers.ondri.postMessage('{"id":105,"cmd":"echo","args":{}}');
    post('{"id":-1,"cmd":"drop","args":{}}');
    post('{"cmd":"echo","args":{}}');
    // A hang guard only: then the answers so far are reported.
    await Promise.race([answered, new Promise((r) => setTimeout(r, 60000))]);
    await invoke("echo", {});
    answers.sort();
    for (const a of answers) await report(a);
    await report("done");
  };)JS");
  auto p = start();
  // The wait is doubled because the page may itself hold its reports back for up to 60 seconds
  // when an answer is missing.
  ASSERT_TRUE(p->wait_for("REPORT done", 2 * testing::kWait));
  std::vector<std::string> reports;
  for (const auto& l : p->lines())
    if (l.starts_with("REPORT ")) reports.push_back(l.substr(7));
  // Sorting the answers as text puts them in id order, as all six ids have three digits. An id
  // answered twice would show as an extra entry here. The calls with id -1 and with no id add
  // nothing: the page collects ids from 100 up and passes the rest to the harness, which ignores
  // ids it has no promise for.
  EXPECT_EQ(
      reports,
      (std::vector<std::string>{
          R"({"id":100,"ok":false,"error":"Command call refused: the member `cmd` is given twice"})",
          R"({"id":101,"ok":false,"error":"Command call refused: not a JSON object"})",
          // The probe's echo answers the text it was handed, duplicate and all.
          R"({"id":102,"ok":true,"value":{"a":1,"a":2}})",
          R"({"id":103,"ok":false,"error":"Command drop ended without an answer"})",
          R"({"id":104,"ok":true,"value":1})",
          R"({"id":105,"ok":false,"error":"Command call refused: it did not come through the program's bridge"})",
          "done",
      }));
}

TEST_F(WindowTest, CallsFromAForeignFrameAreRefused) {
  httplib::Server server;
  server.Get("/frame", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<script>const h = window.webkit && window.webkit.messageHandlers && "
        "window.webkit.messageHandlers.ondri; if (h) h.postMessage(JSON.stringify({id: 1, cmd: "
        "'report', args: {text: 'foreign'}}));</script>",
        "text/html");
  });
  // The port is bound before the serving thread starts, because the page's script and the expected
  // log line both need its number.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread t = ondri::testing::serve_in_background(server);
  // A frame of another origin is never loaded into the main view; a blank
  // frame of the page's own has the raw handler but not the page's bridge.
  // The program says when it refused the frame: from then on it never loads,
  // and what the blank frame posted before it has been dealt with.
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  page(
      "window.TEST = () => {"
      " const blank = document.createElement('iframe'); document.body.appendChild(blank);"
      " const raw = blank.contentWindow.webkit.messageHandlers.ondri;"
      " raw.postMessage(JSON.stringify({id: 99, cmd: 'report', args: {text: 'foreign'}}));"
      " const f = document.createElement('iframe');"
      " f.src = '" +
      origin +
      "/frame';"
      " document.body.appendChild(f); };");
  // The policy lets frames from this server through, so it is not the content policy that stops
  // the frame: the refusal has to come from the program's own navigation check.
  auto p = start({}, "default-src 'self'; frame-src http://127.0.0.1:*");
  bool refused = false;
  // Reads the output until the refusal shows or no further line comes. The logged address is the
  // origin without "/frame", hence the match on the end of the line.
  while (auto l = p->line())
    if (l->ends_with("refused a navigation of the main view to " + origin)) {
      refused = true;
      break;
    }
  // The server is stopped and its thread joined before the first ASSERT. A failed ASSERT returns
  // from the test, and destroying a thread that is still joinable would terminate the whole test
  // program.
  server.stop();
  t.join();
  std::string all;
  for (const auto& l : p->lines()) all += l + "\n";
  ASSERT_TRUE(refused) << all;
  // Both frames ask for the same `report` command with the text "foreign", so either of them
  // getting through would print exactly this line.
  for (const auto& l : p->lines()) EXPECT_NE(l, "REPORT foreign");
}

TEST_F(WindowTest, NavigationAwayFromTheProgramIsCancelledAndHttpsGoesToTheBrowser) {
  // The timer belongs to the page that tried to leave. It can fire and report its protocol only if
  // that page is still loaded half a second after the navigation was asked for.
  page(R"JS(window.TEST = async () => {
    await report("start");
    window.location.href = "https://example.com/page";
    setTimeout(() => report("still here " + window.location.protocol), 500);
  };)JS");
  auto p = start();
  ASSERT_TRUE(p->wait_for("REPORT start"));
  EXPECT_TRUE(p->wait_for("OPEN https://example.com/page"));
  EXPECT_TRUE(p->wait_for("REPORT still here ondri-app:"));
}

TEST_F(WindowTest, ASecondLaunchHandsItsArgumentsOverAndEndsWithZero) {
  page(R"JS(window.TEST = () => report("ready");)JS");
  auto first = start();
  ASSERT_TRUE(first->wait_for("REPORT ready"));
  // Started with the same runtime and data directories while the first still runs, which makes
  // this a second launch rather than an independent program.
  auto second = start({"ondri://ui/some-slug"});
  EXPECT_EQ(second->wait(), 0);
  // A "SETUP" line would mean the second process had begun to set up a program of its own instead
  // of handing over.
  for (const auto& l : second->lines()) EXPECT_NE(l, "SETUP");
  auto handed = first->wait_for("SECOND ");
  ASSERT_TRUE(handed);
  // Only the tail of the argument list is compared. The comma in the pattern requires at least one
  // element before the link, whose text is not checked.
  EXPECT_TRUE(handed->ends_with(R"(,"ondri://ui/some-slug"])")) << *handed;
  // The page registers nothing for this event; the harness reports any event it receives, with its
  // payload as JSON. The payload holds the link alone, without the other arguments.
  EXPECT_TRUE(first->wait_for(R"(REPORT EVENT deep-link://new-url ["ondri://ui/some-slug"])"));
}

TEST_F(WindowTest, TheLaunchLinkIsTheCurrentDeepLink) {
  page(R"JS(window.TEST = async () => {
    await report("current " + await settle(invoke("deep_link.get_current", {})));
  };)JS");
  // The link is on the first launch's own command line, so no event is involved: the page has to
  // ask for it, and gets a list with one element.
  auto p = start({"ondri://p/slug"});
  EXPECT_TRUE(p->wait_for(R"(REPORT current ok ["ondri://p/slug"])"));
}

TEST_F(WindowTest, LocalStorageSurvivesARestart) {
  page(R"JS(window.TEST = async () => {
    const before = localStorage.getItem("ondri.test") || "";
    localStorage.setItem("ondri.test", before + "x");
    await report("value " + localStorage.getItem("ondri.test"));
    await invoke("window.close", {});
  };)JS");
  // The page appends one "x" to what it finds, so the rounds must report "x", "xx" and "xxx". A
  // value lost between runs would show as a single "x" again.
  for (int round = 1; round <= 3; ++round) {
    auto p = start();
    EXPECT_TRUE(p->wait_for("REPORT value " + std::string(round, 'x'))) << "round " << round;
    // Waiting for the exit matters for the next round too: a program still running would be handed
    // the launch instead of a new one starting on the stored data.
    EXPECT_EQ(p->wait(), 0);
  }
}

TEST_F(WindowTest, ClosingMainEndsTheProgramWhileAHiddenWindowIsOpen) {
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<p>outside</p>", "text/html");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread t = ondri::testing::serve_in_background(server);
  page(
      "window.TEST = async () => { await report('opened ' + await settle(invoke('open_external',"
      " { url: 'http://127.0.0.1:" +
      std::to_string(port) +
      "/' })));"
      " await invoke('window.close', {}); };");
  auto p = start();
  EXPECT_TRUE(p->wait_for("REPORT opened ok null"));
  // The page closes just its own window after the outside page has been opened. Nothing closes the
  // other window, so an exit here shows that it does not keep the program alive.
  EXPECT_EQ(p->wait(), 0);
  server.stop();
  t.join();
}

TEST_F(WindowTest, AWindowsNavigationHookSeesRedirectsAndCanRefuseThem) {
  httplib::Server server;
  // The redirect leads to a scheme that no web server answers. The second "NAV" line can thus come
  // only from the hook being asked about the redirect, not from a page having loaded.
  server.Get("/start", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ondri://blizzard?status=success");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread t = ondri::testing::serve_in_background(server);
  const std::string start_url = "http://127.0.0.1:" + std::to_string(port) + "/start";
  page("window.TEST = () => invoke('open_external', { url: '" + start_url + "' });");
  auto p = start();
  EXPECT_TRUE(p->wait_for("NAV " + start_url));
  EXPECT_TRUE(p->wait_for("NAV ondri://blizzard?status=success"));
  server.stop();
  t.join();
}

// A real drag between two programs on the X server: the drag source offers two
// files (one with a space and a non-ASCII letter in its name) and the pointer
// is moved onto the main window with synthetic input.
TEST_F(WindowTest, FilesDraggedOntoTheWindowArriveWithTheirPathsAndPosition) {
  if (!testing::display_is_private())
    GTEST_SKIP() << "moves the pointer: runs on a private X server only";
  // `command -v` gives a non-zero status when the tool is not on the path.
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  // The bytes c3 a9 are "é" in UTF-8. With the space, they check that names survive being encoded
  // for the drag and decoded again.
  const auto first_file = dir_.write("drop/My UI \xc3\xa9.ondri", "x");
  const auto second_file = dir_.write("drop/second.ondri", "y");
  page(R"JS(window.TEST = async () => {
    await report("at " + JSON.stringify(await invoke("window.outer_position", {})));
  };)JS");
  auto p = start();
  auto at = p->wait_for("REPORT at ");
  ASSERT_TRUE(at);
  auto origin = nlohmann::json::parse(at->substr(std::string("REPORT at ").size()));
  // Turns a point inside the window into one on the screen, as xdotool moves in screen
  // coordinates. With the window at (100, 50) the pointer goes to (740, 450), and the page must be
  // told (640, 400).
  const int x = origin.at("x").get<int>() + 640, y = origin.at("y").get<int>() + 400;

  Process source({(testing::build_dir() / "framework_drag_source").string(), first_file.string(),
                  second_file.string()},
                 {{"NO_AT_BRIDGE", "1"}});
  // The source has to be ready before the pointer moves, or the button press would come too early
  // to begin a drag.
  ASSERT_TRUE(source.wait_for("READY"));
  // The button is released only once the window has answered the drag at the
  // final position: a source lets go of a drop its target has not yet
  // accepted, which a busy machine would turn into a leave.
  const std::string prefix = "REPORT EVENT ondri://drag-drop ";
  // Collects the type of each drag event in the order of arrival. The loops below look at the last
  // one, and the checks at the end at the first and last.
  std::vector<std::string> types;
  nlohmann::json drop;
  // Takes the next drag event from the program's output, or nullopt when none comes in time. It
  // also appends the event's type to `types`, so `types.back()` belongs to the event just
  // returned.
  auto next_event = [&](std::chrono::milliseconds timeout) -> std::optional<nlohmann::json> {
    auto line = p->wait_for(prefix, timeout);
    if (!line) return std::nullopt;
    auto event = nlohmann::json::parse(line->substr(prefix.size()));
    types.push_back(event.at("type").get<std::string>());
    return event;
  };
  // The press is followed by small steps because a toolkit takes a press for a drag only after
  // some movement. The path then stops short of the target: for a drop point of (740, 450) it goes
  // through (720, 430) to (735, 445).
  const std::string moves = fmt::format(
      "xdotool mousemove 100 100 sleep 0.2 mousedown 1 sleep 0.1 mousemove 110 110 sleep 0.1 "
      "mousemove 140 140 sleep 0.1 mousemove {} {} sleep 0.3 mousemove {} {}",
      x - 20, y - 20, x - 5, y - 5);
  ASSERT_EQ(std::system(moves.c_str()), 0);
  // Events before the first "enter" are recorded too, so the check that `types` begins with
  // "enter" still catches them.
  while (next_event(std::chrono::seconds(60)))
    if (types.back() == "enter") break;
  ASSERT_FALSE(types.empty()) << "no drag event reached the page";
  ASSERT_EQ(types.back(), "enter");
  const nlohmann::json target = {{"x", 640}, {"y", 400}};
  // A drag source sends the pointer's position on a motion, and drops one that
  // comes while it still waits for the window's answer to the last: on a busy
  // machine the move onto the drop point can be lost. So the pointer steps off
  // and back until the window has seen it there.
  bool over_target = false;
  // At most 30 tries, each ending when the wanted event is seen or two seconds pass without any
  // event.
  for (int attempt = 0; attempt < 30 && !over_target; ++attempt) {
    if (attempt > 0) {
      // Moving the pointer to where it already is makes no motion event in X. One pixel aside and
      // back gives the source a fresh motion to send.
      ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {}", x + 1, y).c_str()), 0);
    }
    ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {}", x, y).c_str()), 0);
    // An event from the side step reports x as 641 and does not match, so the loop reads on until
    // (640, 400) is seen or the events dry up.
    while (auto event = next_event(std::chrono::seconds(2)))
      if (types.back() == "over" && event->at("position") == target) {
        over_target = true;
        break;
      }
  }
  ASSERT_TRUE(over_target) << "the window never saw the pointer at the drop point";
  ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
  // Skips "over" events still queued from the moves. If the drag ended in a "leave" instead, the
  // loop would run into its timeout and the check on the last type would fail.
  while (auto event = next_event(std::chrono::seconds(60)))
    if (types.back() == "drop") {
      drop = *event;
      break;
    }
  ASSERT_FALSE(types.empty()) << "no drag event reached the page";
  EXPECT_EQ(types.front(), "enter");
  ASSERT_EQ(types.back(), "drop");
  // The paths must come as plain file paths, in the order in which the source was given them.
  EXPECT_EQ(drop.at("paths"), nlohmann::json({first_file.string(), second_file.string()}));
  EXPECT_EQ(drop.at("position"), nlohmann::json({{"x", 640}, {"y", 400}}));
  EXPECT_TRUE(source.wait_for("DRAG-END"));
}

TEST_F(WindowTest, AWindowManagersCloseAsksFirstWhileTheGuardHasAQuestion) {
  const std::string question = "A job is still running. Stop it and close?";
  // The page closes the window itself when a second launch hands it a link;
  // that close is not asked.
  page(R"JS(window.TEST = async () => {
    const take = window.__ondri_receive;
    window.__ondri_receive = (text) => {
      if (JSON.parse(text).event === "deep-link://new-url") invoke("window.close", {});
      else take(text);
    };
    await report("ready");
  };)JS");
  // `--answer no` settles the question without a person, so the close that asked it is turned
  // down.
  auto p = start({"--close-guard", question, "--answer", "no"});
  ASSERT_TRUE(p->wait_for("REPORT ready"));
  ASSERT_TRUE(ask_window_to_close("Probe"));
  EXPECT_TRUE(p->wait_for("CONFIRM " + question + " [Stop and close]"));
  // The helper succeeds only if it finds the window, so this second request is itself the check
  // that the first close was turned down.
  ASSERT_TRUE(ask_window_to_close("Probe")) << "the window stayed after the user said no";
  EXPECT_TRUE(p->wait_for("CONFIRM " + question)) << "a second close is asked again";
  // This launch ends at once after handing over its link. The first program's page receives the
  // link as an event and closes its window through the command.
  EXPECT_EQ(start({"ondri://close"})->wait(), 0);
  EXPECT_EQ(p->wait(), 0);
  int asked = 0;
  // Adds one for each line that begins with "CONFIRM ". Two means that both outside requests were
  // asked about and the page's own close was not.
  for (const auto& l : p->lines()) asked += l.starts_with("CONFIRM ");
  EXPECT_EQ(asked, 2);
}

TEST_F(WindowTest, AWindowManagersCloseEndsTheProgramOnceConfirmedOrWhenNothingIsAsked) {
  page(R"JS(window.TEST = () => report("ready");)JS");
  {
    // Each block waits for its program to end before the next begins, so the second start is a
    // launch of its own and not handed to the first.
    auto p = start({"--close-guard", "Stop?", "--answer", "yes"});
    ASSERT_TRUE(p->wait_for("REPORT ready"));
    ASSERT_TRUE(ask_window_to_close("Probe"));
    EXPECT_TRUE(p->wait_for("CONFIRM Stop? [Stop and close]"));
    EXPECT_EQ(p->wait(), 0);
  }
  {
    auto p = start();
    ASSERT_TRUE(p->wait_for("REPORT ready"));
    ASSERT_TRUE(ask_window_to_close("Probe"));
    EXPECT_EQ(p->wait(), 0);
    // Without a guard there is no question to put, so the close has to go through with no
    // "CONFIRM" line at all.
    for (const auto& l : p->lines()) EXPECT_FALSE(l.starts_with("CONFIRM")) << l;
  }
}

// Closing the window while the updater works: the program ends at once and
// cleanly (under the sanitizers, a thread of the updater that outlived the
// program would be found using it), and installs nothing half-way.
class UpdateWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A skip in the base class returns from the base's SetUp only. Without this check the set-up
    // would carry on with no runtime directory or display.
    if (IsSkipped()) return;
    if (!testing::have_minisign()) GTEST_SKIP() << "no minisign";
    key_ = testing::make_signing_key(dir_.path(), "key");
    ASSERT_FALSE(key_.empty());
    release_ = dir_.write("release.bin", "new build");
    // Signs the file as it was just written; changing release.bin later would break the match. The
    // signed comment carries the same version and platform that the feed announces.
    signature_ = testing::sign_release(dir_.path(), "key", release_,
                                       release_comment("1.7.0", platform_key()));
    installed_ = dir_.write("installed/ondri", "old build");
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      {
        sync::MutexLock lock(mutex_);
        // The request is counted before it is held, so `wait_for_feeds` can return while the
        // program is still waiting for the feed.
        ++feeds_;
        seen_.notify_all();
        // Waiting releases the mutex, so the test can go on meanwhile. With `hold_feed_` false the
        // condition already holds and the feed is answered at once; when held, it is let go by
        // TearDown or after 60 seconds.
        lock.wait_for(seen_, std::chrono::seconds(60),
                      [&]() ONDRI_REQUIRES(mutex_) { return !hold_feed_ || ending_; });
      }
      res.set_content(
          testing::feed_document("1.7.0", std::string(platform_key()),
                                 address(slow_ ? "/slow.bin" : "/release.bin"), signature_),
          "application/json");
    });
    server_.Get("/release.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(ondri::testing::read_all(release_), "application/octet-stream");
    });
    server_.Get("/slow.bin", [this](const httplib::Request&, httplib::Response& res) {
      // A download without an end: one chunk of 64 KiB about every 50 ms, roughly 1.25 MiB a
      // second at most. It runs until `ending_` is set or the client has gone, so a test using it
      // is sure to act in mid-download.
      res.set_chunked_content_provider(
          "application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'x');
            sync::MutexLock lock(mutex_);
            lock.wait_for(seen_, std::chrono::milliseconds(50),
                          [&]() ONDRI_REQUIRES(mutex_) { return ending_; });
            // Returning false ends the transfer, either because the test is over or because the
            // chunk could not be written.
            return !ending_ && sink.write(chunk.data(), chunk.size());
          });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Serving starts last, when the handlers are registered and the files and signature they hand
    // out exist.
    thread_ = ondri::testing::serve_in_background(server_);
  }
  // Runs after a skipped SetUp as well, so it must cope with a server that was never started;
  // hence the `joinable` check.
  void TearDown() override {
    {
      sync::MutexLock lock(mutex_);
      // Set before the server is stopped, so that handlers still waiting return. Otherwise the
      // join could last until the feed's 60 seconds are over. Holding the mutex keeps a waiter
      // from missing the change between its check and its sleep.
      ending_ = true;
    }
    seen_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Valid once `port_` has been bound in SetUp; before that it would give port 0.
  std::string address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::unique_ptr<Process> start_with_updater() {
    // The arguments are, in order, the feed's address, the key and the file that an install
    // replaces.
    return start({"--updater", address("/latest.json"), key_, installed_.string()});
  }
  // Waits until `n` feed requests in all have arrived since the test began, not `n` further ones.
  // False after 90 seconds.
  bool wait_for_feeds(int n) {
    sync::MutexLock lock(mutex_);
    return lock.wait_for(seen_, std::chrono::seconds(90),
                         [&]() ONDRI_REQUIRES(mutex_) { return feeds_ >= n; });
  }
  // Nothing but the installed program is left in its folder.
  std::size_t files_beside_the_program() const {
    // Counts the entries of the folder, the program included: 1 is the clean result, and a partial
    // download or a backup left there would make it 2.
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(installed_.parent_path()), {}));
  }

  std::string key_, signature_;
  std::filesystem::path release_, installed_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  sync::Mutex mutex_;
  // Shared by waiters with different conditions: the test waits for `feeds_`, the handlers for
  // `ending_`. That is why it is signalled with notify_all; waking a single waiter could pick one
  // whose condition is still false.
  std::condition_variable seen_;
  int feeds_ ONDRI_GUARDED_BY(mutex_) = 0;
  // Nothing sets this back to false, so a held feed stays held until `ending_` or the handler's
  // time limit.
  bool hold_feed_ ONDRI_GUARDED_BY(mutex_) = false;
  bool slow_ = false;  // read by the server's threads after SetUp only
  bool ending_ ONDRI_GUARDED_BY(mutex_) = false;
};

// Reports "downloading" once, at the first progress message, so a test can tell that data is
// flowing. The "install" line follows when the command has been answered.
constexpr const char* kInstallPage = R"JS(window.TEST = async () => {
    let told = false;
    channels.set("__channel:5", (m) => {
      if (!told && m.event === "Progress") { told = true; report("downloading"); }
    });
    await report("ready");
    await report("install " + await settle(invoke("updater.download_and_install",
                                                   { onEvent: "__channel:5" })));
  };)JS";

TEST_F(UpdateWindowTest, ClosingWhileTheFeedIsReadEndsTheProgram) {
  {
    sync::MutexLock lock(mutex_);
    // Set before the program starts, so that its very first feed request is already held.
    hold_feed_ = true;
  }
  page(R"JS(window.TEST = async () => {
    await report("ready");
    await report("check " + await settle(invoke("updater.check", {})));
  };)JS");
  auto p = start_with_updater();
  ASSERT_TRUE(p->wait_for("REPORT ready"));
  // From here on the program has an open request that gets no answer, and the close below arrives
  // in that state. The handler lets go only in TearDown or after its 60 seconds.
  ASSERT_TRUE(wait_for_feeds(1));
  ASSERT_TRUE(ask_window_to_close("Probe"));
  EXPECT_EQ(p->wait(), 0);
  EXPECT_EQ(ondri::testing::read_all(installed_), "old build");
}

TEST_F(UpdateWindowTest, ClosingMidDownloadEndsTheProgramAndInstallsNothing) {
  // Written without the mutex: the server is already running, but no request can come before the
  // program is started below.
  slow_ = true;
  page(kInstallPage);
  auto p = start_with_updater();
  ASSERT_TRUE(p->wait_for("REPORT downloading"));
  ASSERT_TRUE(ask_window_to_close("Probe"));
  EXPECT_EQ(p->wait(), 0);
  EXPECT_EQ(ondri::testing::read_all(installed_), "old build");
  // The unchanged content alone would not show a half-written file lying next to the program; the
  // count does.
  EXPECT_EQ(files_beside_the_program(), 1u);
}

TEST_F(UpdateWindowTest, AStoppedDownloadTellsThePageAndInstallsNothing) {
  slow_ = true;
  // Stops the update from within its own progress callback, and once only, since later progress
  // messages find `stop` set. `settle` turns both outcomes into text, so the final line tells how
  // the install and the stop each ended.
  page(R"JS(window.TEST = async () => {
    let stop = null;
    channels.set("__channel:5", (m) => {
      if (!stop && m.event === "Progress") stop = settle(invoke("updater.stop", {}));
    });
    await report("ready");
    const install = await settle(invoke("updater.download_and_install",
                                        { onEvent: "__channel:5" }));
    await report("install " + install + " stop " + await stop);
  };)JS");
  auto p = start_with_updater();
  // The install must fail with the stop as its reason, while the stop command itself succeeds.
  ASSERT_TRUE(p->wait_for("REPORT install err \"updater: the update was stopped\" stop ok null"));
  EXPECT_EQ(ondri::testing::read_all(installed_), "old build");
  EXPECT_EQ(files_beside_the_program(), 1u);
  // A stopped update leaves the program running, so it still has to be closed like any other.
  ASSERT_TRUE(ask_window_to_close("Probe"));
  EXPECT_EQ(p->wait(), 0);
}

TEST_F(UpdateWindowTest, ClosingAfterTheInstallEndsTheProgramWithTheNewFileInPlace) {
  // With `slow_` left false the feed points to release.bin, the file the signature was made for,
  // so the install can run to its end.
  page(kInstallPage);
  auto p = start_with_updater();
  ASSERT_TRUE(p->wait_for("REPORT install ok null"));
  ASSERT_TRUE(ask_window_to_close("Probe"));
  EXPECT_EQ(p->wait(), 0);
  EXPECT_EQ(ondri::testing::read_all(installed_), "new build");
  // The new build has taken the old one's place under the same name, with neither the download nor
  // a copy of the old file left beside it.
  EXPECT_EQ(files_beside_the_program(), 1u);
}

}  // namespace
}  // namespace ondri::framework
