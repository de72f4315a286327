// The real program with a test script in its page, for the end-to-end tests.
// It runs the program's own start (services, configuration, the dispatcher of
// the 62 commands, the embedded web interface), with two additions: the page
// "/index.html" also loads "/__probe.js", read from the file given with
// --script, and two commands are answered before the dispatcher sees a call:
//   probe_report {text}              prints "REPORT <text>" on standard output
//   probe_progress {onProgress, count}
//                                    a blocking task that sends `count`
//                                    messages 1..count on the channel through
//                                    the command host, then answers "done"
//   probe_worker {path, ms}          starts a job worker that writes
//                                    "<path>.partial", takes `ms` to finish
//                                    whatever the cancel flags say, then
//                                    renames it to `path`; answers null
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "commands/invocation.hpp"
#include "commands/runtime.hpp"
#include "framework/assets.hpp"
#include "lib/shell/embedded_assets.hpp"
#include "lib/shell/run.hpp"
#include "support/jobs/jobs.hpp"

namespace {

using namespace ondri;

// One write per line, so the lines never mix with the log's on the pipe.
void say(const std::string& text) {
  const std::string line = text + "\n";
  [[maybe_unused]] auto n = ::write(1, line.data(), line.size());
}

class ProbeAssets final : public framework::AssetSource {
 public:
  ProbeAssets(std::string script)
      : base_(lib::shell::embedded_web_assets()), script_(std::move(script)) {}

  std::optional<framework::Asset> load(std::string_view path) const override {
    if (path == "/__probe.js") return framework::Asset{script_, "text/javascript"};
    auto asset = base_.load(path);
    if (asset && path == "/index.html") {
      // A classic script in the head runs before the interface's module.
      auto head = asset->bytes.find("<head>");
      if (head != std::string::npos)
        asset->bytes.insert(head + 6, "<script src=\"/__probe.js\"></script>");
    }
    return asset;
  }

 private:
  framework::EmbeddedAssets base_;
  std::string script_;
};

bool probe_commands(framework::App&, commands::Invocation& call) {
  if (call.name != "probe_report" && call.name != "probe_progress" && call.name != "probe_worker")
    return false;
  auto args = nlohmann::json::parse(call.args_json.value_or("{}"), nullptr, false);
  if (!args.is_object()) args = nlohmann::json::object();
  if (call.name == "probe_worker") {
    const std::filesystem::path path = args.value("path", std::string());
    const int ms = args.value("ms", 0);
    auto started = jobs::spawn_worker(
        [path, ms] {
          const auto partial = std::filesystem::path(path.string() + ".partial");
          std::ofstream(partial) << "begun";
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          std::filesystem::rename(partial, path);
        },
        [](std::string) {});
    call.respond({started.has_value(), started ? "null" : nlohmann::json(started.error()).dump()});
    return true;
  }
  if (call.name == "probe_report") {
    say("REPORT " + args.value("text", std::string()));
    call.respond({true, "null"});
    return true;
  }
  const std::string channel = args.value("onProgress", std::string());
  const int count = args.value("count", 0);
  if (!commands::host().has_channel(channel)) {
    call.respond({false, "\"no such channel\""});
    return true;
  }
  commands::spawn_blocking(
      [channel, count] {
        for (int i = 1; i <= count; ++i) commands::host().send_channel(channel, std::to_string(i));
        return commands::Answer{true, "\"done\""};
      },
      [respond = call.respond](commands::TaskOutcome outcome) {
        if (outcome)
          respond(std::move(*outcome));
        else
          respond({false, nlohmann::json(outcome.error()).dump()});
      });
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string script;
  std::vector<std::string> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The flag stays on the command line the program keeps, so that a restart
    // (process.restart) starts the probe again with its script.
    args.push_back(a);
    if (a == "--script" && i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      script.assign(std::istreambuf_iterator<char>(in), {});
      args.push_back(argv[i]);
    }
  }
  lib::shell::RunOptions options;
  options.assets = std::make_shared<ProbeAssets>(std::move(script));
  options.extra_commands = probe_commands;
  return lib::shell::run(std::move(args), std::move(options));
}
