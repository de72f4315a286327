// The program end to end under X: the real start, configuration, dispatcher
// and embedded web interface, driven by a script in the page (the shell
// probe), and the real executable for a second launch.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <random>

#include <fmt/format.h>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/probe_process_test.hpp"
#include "framework/test_display.hpp"
#include "support/zip/zip.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::lib::shell {
namespace {

using framework::testing::build_dir;
using framework::testing::Process;
using nlohmann::json;

// How long one step of a window program (its page shown, a call answered, its
// end) may take before it counts as hung. Beside other suites on a two-core
// machine, under the sanitizers, a page can take minutes to show; each wait
// ends as soon as its line comes, so the room costs nothing when all is well.
constexpr std::chrono::milliseconds kHang = std::chrono::minutes(4);

// Runs before the interface's own module. Answers of the script's calls (ids
// from 1e9 up) and messages of its channels are kept from the interface;
// events are reported and passed on. `window.__probe_ready` runs once the
// interface has rendered into #root.
constexpr const char* kPrelude = R"JS(
const handler = window.__ONDRI_IPC__;
const say = (text) => handler.postMessage(JSON.stringify({ id: -1, cmd: "probe_report", args: { text } }));
let app = null;
const waiting = new Map();
const mine = new Set();
let nextId = 1000000000;
let nextChannel = 900000;
const receive = (text) => {
  const m = JSON.parse(text);
  if (typeof m.id === "number" && waiting.has(m.id)) {
    const done = waiting.get(m.id);
    waiting.delete(m.id);
    done(m);
    return;
  }
  if (typeof m.channel === "string" && mine.has(m.channel)) {
    say("CHANNEL " + m.channel + " " + JSON.stringify(m.message));
    return;
  }
  if (typeof m.event === "string") say("EVENT " + m.event + " " + JSON.stringify(m.payload));
  if (app) app(text);
};
Object.defineProperty(window, "__ondri_receive", { configurable: true, get: () => receive, set: (f) => { app = f; } });
const call = (cmd, args) => new Promise((resolve) => {
  const id = nextId++;
  waiting.set(id, resolve);
  handler.postMessage(JSON.stringify({ id, cmd, args }));
});
const channel = () => { const id = "__channel:" + nextChannel++; mine.add(id); return id; };
const ready = () => {
  const root = document.getElementById("root");
  if (root && root.children.length > 0) {
    say("READY " + document.title);
    if (window.__probe_ready) window.__probe_ready();
  } else {
    setTimeout(ready, 50);
  }
};
window.addEventListener("DOMContentLoaded", ready);
)JS";

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!framework::testing::ensure_display()) GTEST_SKIP() << "no X display and no Xvfb";
    std::filesystem::create_directories(dir / "home/run");
    std::filesystem::permissions(dir / "home/run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }

  std::map<std::string, std::string> env() const {
    const auto home = (dir / "home").string();
    return {{"HOME", home},
            {"XDG_RUNTIME_DIR", home + "/run"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"NO_AT_BRIDGE", "1"},
            {"ONDRI_PROGRAM_DIR", (dir / "program").string()},
            // A port that refuses: the page's update check never leaves the machine.
            {"ONDRI_UPDATE_ENDPOINT", "http://127.0.0.1:9/latest.json"},
            {"ONDRI_CURSEFORGE_API_KEY", "key-of-this-machine"}};
  }

  // The shell probe with `body` after the prelude.
  std::unique_ptr<Process> probe(const std::string& body, std::vector<std::string> args = {}) {
    const auto script = dir.write("script-" + std::to_string(++scripts_) + ".js",
                                  std::string("(() => {") + kPrelude + body + "\n})();");
    std::vector<std::string> argv = {(build_dir() / "shell_probe").string(), "--script",
                                     script.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(argv, env());
  }

  std::unique_ptr<Process> program(std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {(build_dir() / "ondri").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(argv, env());
  }

  // The reports of `p` that begin with `prefix`, prefix removed.
  static std::vector<std::string> reports(const Process& p, const std::string& prefix) {
    std::vector<std::string> out;
    const std::string full = "REPORT " + prefix;
    for (const auto& l : p.lines())
      if (l.starts_with(full)) out.push_back(l.substr(full.size()));
    return out;
  }

  // Reads until a line holding `text`.
  static bool wait_for_text(Process& p, const std::string& text) {
    while (auto l = p.line(kHang))
      if (l->find(text) != std::string::npos) return true;
    return false;
  }

  // The "STARTED …" report of a script that starts a job once its page is up.
  // The page is waited for first, so that a slow start is told from a job
  // that never answers.
  static std::optional<std::string> wait_started(Process& p) {
    if (!p.wait_for("REPORT READY", kHang)) {
      ADD_FAILURE() << "the page was not shown";
      return std::nullopt;
    }
    auto started = p.wait_for("REPORT STARTED ", kHang);
    if (!started) ADD_FAILURE() << "the job did not report started";
    return started;
  }

  // A game folder whose backup takes a while (about a second) to write:
  // 64 MiB of incompressible SavedVariables.
  void write_big_game() {
    std::filesystem::create_directories(dir / "game/Interface/AddOns");
    std::mt19937_64 random(7);
    std::string block(1 << 20, '\0');
    for (int f = 0; f < 4; ++f) {
      auto path = dir.write(fmt::format("game/WTF/Account/ACC/SavedVariables/Big{}.lua", f), "");
      std::ofstream out(path, std::ios::binary);
      for (int mb = 0; mb < 16; ++mb) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
          const std::uint64_t v = random();
          std::memcpy(block.data() + i, &v, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
  }

  ondri::testing::TempDir dir;

 private:
  int scripts_ = 0;
};

TEST_F(Program, PageCallsReachTheProgramsCommandsAndGetTheirAnswers) {
  dir.write("game/WTF/Account/ACC/SavedVariables/Gadget.lua", "Gadget = {}");
  dir.write("game/WTF/Account/ACC/Realm/Hero/SavedVariables/Gadget.lua", "Gadget = {}");
  const json plan = json::array({
      json::array({"clients", "list_running_wow_clients", json::object()}),
      json::array({"scan", "scan_wow_wtf", {{"gamePath", (dir / "game").string()}}}),
      json::array({"missing", "scan_wow_wtf", json::object()}),
      json::array({"mistyped", "scan_wow_wtf", {{"gamePath", 3}}}),
      json::array({"unknown", "no_such_command", json::object()}),
      json::array({"refused", "window.set_size", {{"width", 10}, {"height", 10}}}),
      json::array({"allowed", "window.is_decorated", json::object()}),
      json::array({"key", "app.curseforge_api_key", json::object()}),
  });
  auto p = probe("const plan = " + plan.dump() + R"JS(;
window.__probe_ready = async () => {
  for (const [label, cmd, args] of plan) say("ANSWER " + label + " " + JSON.stringify(await call(cmd, args)));
  say("ANSWER progress " + JSON.stringify(await call("probe_progress", { onProgress: channel(), count: 5 })));
  say("DONE");
  await call("window.close", {});
};)JS");
  ASSERT_TRUE(p->wait_for("REPORT DONE", kHang)) << "the page never finished";
  EXPECT_EQ(p->wait(), 0);

  auto ready = reports(*p, "READY ");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_TRUE(ready[0].ends_with("Ondri")) << ready[0];

  std::map<std::string, json> answers;
  for (const auto& a : reports(*p, "ANSWER ")) {
    auto space = a.find(' ');
    answers[a.substr(0, space)] = json::parse(a.substr(space + 1));
  }
  auto error = [&](const char* label) { return answers[label].value("error", json()); };
  EXPECT_EQ(answers["clients"].value("ok", false), true) << answers["clients"];
  EXPECT_TRUE(answers["clients"]["value"].is_array());
  ASSERT_EQ(answers["scan"].value("ok", false), true) << answers["scan"];
  const auto& scan = answers["scan"]["value"];
  EXPECT_EQ(scan["characterProfiles"]["totalCharacterCount"], 1);
  EXPECT_EQ(scan["characterProfiles"]["accounts"][0]["accountName"], "ACC");
  EXPECT_EQ(scan["savedVariables"]["totalFileCount"], 2);
  EXPECT_EQ(error("missing"),
            "invalid args `gamePath` for command `scan_wow_wtf`: command scan_wow_wtf missing "
            "required key gamePath");
  EXPECT_EQ(error("mistyped"),
            "invalid args `gamePath` for command `scan_wow_wtf`: invalid type: integer `3`, "
            "expected a string");
  EXPECT_EQ(error("unknown"), "Command no_such_command not found");
  EXPECT_EQ(error("refused"), "Command window.set_size not allowed by ACL");
  EXPECT_EQ(answers["allowed"].value("ok", false), true) << answers["allowed"];
  EXPECT_EQ(answers["allowed"]["value"], false);
  EXPECT_EQ(answers["key"].value("value", json()), "key-of-this-machine") << answers["key"];

  // The progress messages, in order, all before the answer of their call.
  std::vector<std::string> tail;
  for (const auto& l : p->lines())
    if (l.starts_with("REPORT CHANNEL ") || l.starts_with("REPORT ANSWER progress"))
      tail.push_back(l.substr(7));
  ASSERT_EQ(tail.size(), 6u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(tail[i], "CHANNEL __channel:900000 " + std::to_string(i + 1));
  EXPECT_TRUE(tail[5].starts_with("ANSWER progress")) << tail[5];
  EXPECT_EQ(json::parse(tail[5].substr(16))["value"], "done");
}

TEST_F(Program, ASecondLaunchHandsItsLinkToTheRunningProgramAndEndsWithZero) {
  auto first = probe("");
  ASSERT_TRUE(first->wait_for("REPORT READY", kHang));
  auto second = program({"ondri://open?from=second"});
  EXPECT_EQ(second->wait(kHang), 0);
  auto event = first->wait_for("REPORT EVENT deep-link://new-url", kHang);
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, R"(REPORT EVENT deep-link://new-url ["ondri://open?from=second"])");
  // A launch with two arguments holds no link: handed over, no event.
  auto third = program({"ondri://a", "ondri://b"});
  EXPECT_EQ(third->wait(kHang), 0);
  first->send_signal(SIGTERM);
  EXPECT_EQ(first->wait(kHang), 0);
  EXPECT_EQ(reports(*first, "EVENT deep-link://new-url").size(), 1u);
}

TEST_F(Program, TheProgramShowsItsPageAndASecondLaunchEndsWithZero) {
  auto first = program();
  ASSERT_TRUE(wait_for_text(*first, "the main page was shown"));
  auto second = program();
  EXPECT_EQ(second->wait(kHang), 0);
  first->send_signal(SIGTERM);
  EXPECT_EQ(first->wait(kHang), 0);
}

// A player who ran an earlier build from its build folder: its restore
// points and packages beside the executable are in the data folder once the
// program has started, and a fresh build folder loses none of them.
TEST_F(Program, RestorePointsAnEarlierBuildKeptBesideItAreInTheDataFolderAfterItsStart) {
  const auto old_build = dir / "old-build";
  std::filesystem::create_directories(old_build);
  std::filesystem::copy_file(build_dir() / "ondri", old_build / "ondri");
  std::filesystem::permissions(old_build / "ondri", std::filesystem::perms::owner_all);
  const std::string point = "Backups/_retail_-0123456789abcdef/Files/ondri-backup-1-files.zip";
  const std::string package = "Exports/_retail_-0123456789abcdef/mine.ondri";
  dir.write("old-build/" + point, "a restore point");
  dir.write("old-build/" + package, "a package");
  auto environment = env();
  environment["ONDRI_PROGRAM_DIR"] = "";  // not given: the program's own default
  Process first({(old_build / "ondri").string()}, environment);
  ASSERT_TRUE(wait_for_text(first, "the main page was shown"));
  first.send_signal(SIGTERM);
  EXPECT_EQ(first.wait(kHang), 0);
  const auto data = dir / "home/.local/share/app.ondri.desktop";
  EXPECT_EQ(ondri::testing::read_all(data / point), "a restore point");
  EXPECT_EQ(ondri::testing::read_all(data / package), "a package");
  std::filesystem::remove_all(old_build);
  EXPECT_EQ(ondri::testing::read_all(data / point), "a restore point");
}

TEST_F(Program, LocalStorageSurvivesAnEndBySignal) {
  auto first = probe(R"JS(
window.__probe_ready = () => { localStorage.setItem("probe.kept", "kept-value"); say("STORED"); };)JS");
  ASSERT_TRUE(first->wait_for("REPORT STORED", kHang));
  first->send_signal(SIGTERM);
  ASSERT_EQ(first->wait(kHang), 0);

  auto second = probe(R"JS(
window.__probe_ready = () => say("KEPT " + localStorage.getItem("probe.kept"));)JS");
  auto kept = second->wait_for("REPORT KEPT", kHang);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "REPORT KEPT kept-value");
  second->send_signal(SIGTERM);
  EXPECT_EQ(second->wait(kHang), 0);
}

// Ending the program by a signal (a logout) while a backup is being written:
// the job is stopped as its Stop button would stop it, and no half-written
// archive is left among the restore points.
TEST_F(Program, AJobStillRunningAtTheEndIsStoppedAndLeavesNoHalfWrittenArchive) {
  write_big_game();
  const json args = {{"gamePath", (dir / "game").string()}, {"scope", "full"}};
  auto p = probe("const args = " + args.dump() + R"JS(;
window.__probe_ready = async () => { say("STARTED " + JSON.stringify(await call("start_wow_backup", args))); };)JS");
  auto started = wait_started(*p);
  ASSERT_TRUE(started);
  ASSERT_EQ(json::parse(started->substr(15)).value("ok", false), true) << *started;
  p->send_signal(SIGTERM);
  EXPECT_EQ(p->wait(kHang), 0);
  while (p->line(std::chrono::seconds(5))) {
  }

  // Either the backup was stopped and removed what it had written, or it had
  // finished before the signal: whatever is left must be a whole archive. A
  // backup stopped during its walk has made no folder yet, so the program's
  // folder may not be there at all.
  const auto program_dir = dir / "program";
  if (std::filesystem::exists(program_dir)) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(program_dir)) {
      if (!e.is_regular_file()) continue;
      EXPECT_TRUE(zip::Reader::open(e.path())) << "half-written: " << e.path();
    }
  }
  bool stopped = false;
  for (const auto& l : p->lines())
    stopped = stopped || l.find("stopping the running jobs") != std::string::npos;
  EXPECT_TRUE(stopped) << "the backup was not running any more when the signal arrived";
}

// Restarting into an installed update replaces the process, and every thread
// of it at once. A job worker still ending (a cancelled import rolling back
// takes its time) is waited for first: here one that needs two seconds, far
// longer than the window takes to close, finishes its file before the program
// starts again, and the program comes back.
TEST_F(Program, ARestartWaitsForTheJobWorkersAndComesBack) {
  const auto done = dir.path() / "worker-done";
  const json args = {{"path", done.string()}, {"ms", 2000}};
  auto p = probe("const args = " + args.dump() + R"JS(;
window.__probe_ready = async () => {
  if (localStorage.getItem("restarted") === "yes") { say("BACK"); return; }
  localStorage.setItem("restarted", "yes");
  say("STARTED " + JSON.stringify(await call("probe_worker", args)));
  await call("process.restart", {});
};)JS");
  auto started = wait_started(*p);
  ASSERT_TRUE(started);
  ASSERT_EQ(json::parse(started->substr(15)).value("ok", false), true) << *started;
  ASSERT_TRUE(p->wait_for("REPORT BACK", kHang));
  EXPECT_TRUE(std::filesystem::exists(done)) << "the worker was cut off by the restart";
  EXPECT_FALSE(std::filesystem::exists(done.string() + ".partial"));
  p->send_signal(SIGTERM);
  EXPECT_EQ(p->wait(kHang), 0);
}

}  // namespace
}  // namespace ondri::lib::shell
