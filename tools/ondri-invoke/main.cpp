// ondri-invoke NAME [JSON]
// Prints the answer JSON on standard output; exits 0 for a result, 1 for an
// error answer, 2 for a name that is no command.
//
// ondri-invoke --session
// Reads one call per line from standard input, "NAME [JSON]", and prints one
// answer line per call, in one process, so jobs started by one call can be
// listed and cancelled by later ones. A line "sleep MS" waits; jobs still
// running at the end of input are stopped, as the program stops them when it
// ends, and waited for while they remove what they had begun to write.
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "commands/dispatch.hpp"
#include "commands/invocation.hpp"
#include "headless_host.hpp"
#include "support/jobs/jobs.hpp"
#include "support/log/log.hpp"

namespace {

// Before the command run time and the job registries go away: a worker still
// running would otherwise meet them destroyed, and leave its partial file.
void stop_running_jobs() {
  ondri::jobs::cancel_all_running_jobs();
  (void)ondri::jobs::wait_for_workers(std::chrono::seconds(30));
}

ondri::commands::Answer call(const std::string& name, const std::string& json, bool& found) {
  std::promise<ondri::commands::Answer> answered;
  auto answer = answered.get_future();
  ondri::commands::Invocation inv;
  inv.name = name;
  inv.args_json = json;
  inv.window_label = "main";
  inv.respond = [&answered](ondri::commands::Answer a) { answered.set_value(std::move(a)); };
  found = ondri::commands::invoke_handler(std::move(inv));
  if (!found) return {};
  return answer.get();
}

int session() {
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const auto space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string json = space == std::string::npos ? "{}" : line.substr(space + 1);
    if (name == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(json == "{}" ? "0" : json)));
      continue;
    }
    bool found = false;
    auto answer = call(name, json, found);
    if (!found) {
      std::printf("Command %s not found\n", name.c_str());
      status = 2;
    } else {
      std::printf("%s\n", answer.json.c_str());
      if (!answer.ok && status == 0) status = 1;
    }
    std::fflush(stdout);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--session") {
    ondri::log::init({.folder = std::nullopt, .to_stdout = false});
    ondri::tools::HeadlessHost host;
    ondri::commands::start_command_runtime(host);
    const int status = session();
    stop_running_jobs();
    ondri::commands::stop_command_runtime();
    return status;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: ondri-invoke NAME [JSON]\n");
    return 64;
  }
  // Standard output carries the answer only; records go to the log file.
  ondri::log::init({.folder = std::nullopt, .to_stdout = false});

  ondri::tools::HeadlessHost host;
  ondri::commands::start_command_runtime(host);

  std::promise<ondri::commands::Answer> answered;
  auto answer = answered.get_future();
  ondri::commands::Invocation inv;
  inv.name = argv[1];
  inv.args_json = argc == 3 ? std::string(argv[2]) : std::string("{}");
  inv.window_label = "main";
  inv.respond = [&answered](ondri::commands::Answer a) { answered.set_value(std::move(a)); };

  if (!ondri::commands::invoke_handler(std::move(inv))) {
    stop_running_jobs();
    ondri::commands::stop_command_runtime();
    std::printf("Command %s not found\n", argv[1]);
    return 2;
  }
  auto result = answer.get();
  std::printf("%s\n", result.json.c_str());
  std::fflush(stdout);
  stop_running_jobs();
  ondri::commands::stop_command_runtime();
  return result.ok ? 0 : 1;
}
