// Program start: the services in their order, the setup step, the command
// dispatcher, the context built on its own thread, then the event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/invocation.hpp"
#include "framework/app.hpp"

namespace ondri::lib::shell {

// What a test may put around the real program: other pages to show, and
// commands answered before the dispatcher sees the call.
struct RunOptions {
  std::shared_ptr<const framework::AssetSource> assets;  // null: the embedded web interface
  std::function<bool(framework::App&, commands::Invocation&)> extra_commands;
};

// Runs the program; returns its exit status.
int run(int argc, char** argv);
int run(std::vector<std::string> args, RunOptions options);

// Registers the scheme, then keeps the window "main" on its work area.
void setup_app(framework::App& app);

// A second launch: its link goes to the deep-link service, then "main" is
// brought to the front.
void on_second_instance(framework::App& app, const framework::Handover& handover);

}  // namespace ondri::lib::shell
