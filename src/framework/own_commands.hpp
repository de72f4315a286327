// The framework's own commands ("window.minimize", "store.get",
// "updater.check", ...), answered for the calling window once its permission
// set has allowed them. They reach the backend only through App and Window,
// so every backend answers them the same way.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "framework/app.hpp"
#include "framework/window.hpp"

namespace ondri::framework {

// The services in use whose commands App does not show by itself; the
// commands of one not in use answer that it is not available.
using OwnRespond = std::function<void(bool ok, std::string json)>;

struct OwnCommandServices {
  bool opener = false;
  bool process = false;
  // Takes the allowed commands of a service that the framework itself does
  // not answer (an application's "app.<name>"); without it they are not found.
  std::function<void(const std::string& cmd, const std::optional<std::string>& args_text,
                     OwnRespond respond)>
      others;
};

// On the main thread. `respond` is called once, at once or later from another
// thread, with the value or the error value as JSON text.
void answer_own_command(App& app, Window& caller, const OwnCommandServices& services,
                        const std::string& cmd, const std::optional<std::string>& args_text,
                        OwnRespond respond);

}  // namespace ondri::framework
