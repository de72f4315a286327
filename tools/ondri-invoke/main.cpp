// ondri-invoke NAME [JSON]
// Prints the answer JSON on standard output; exits 0 for a result, 1 for an
// error answer, 2 for a name that is no command.
#include <cstdio>
#include <future>
#include <string>

#include "commands/invocation.hpp"
#include "headless_host.hpp"
#include "lib/invoke_handler.hpp"
#include "support/log/log.hpp"

int main(int argc, char** argv) {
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

  if (!ondri::lib::invoke_handler(std::move(inv))) {
    ondri::commands::stop_command_runtime();
    std::printf("Command %s not found\n", argv[1]);
    return 2;
  }
  auto result = answer.get();
  ondri::commands::stop_command_runtime();
  std::printf("%s\n", result.json.c_str());
  return result.ok ? 0 : 1;
}
