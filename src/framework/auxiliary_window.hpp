// Windows beside the main one, by label, each showing one outside address
// without the bridge (invocation/auxiliary_window.hpp): the framework opens,
// shows and closes them and keeps their navigation rule.
#pragma once

#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "invocation/auxiliary_window.hpp"

namespace ondri::framework {

// The address must be https on exactly `host` (the host compared without
// letter case); the error is `refusal`, or why the address cannot be read.
Status check_window_address(std::string_view url, std::string_view host, std::string_view refusal);

// Main thread. Opening replaces a window of the same label; showing or
// closing a label without a window does nothing.
Status open_auxiliary_window(App& app, AuxiliaryWindow window);
Status show_auxiliary_window(App& app, std::string_view label);
Status close_auxiliary_window(App& app, std::string_view label);

// The navigation rule `open_auxiliary_window` gives the window: false
// refuses the navigation (the one to the finishing scheme, which ends it).
bool auxiliary_navigation(App& app, const AuxiliaryWindow& window, const std::string& url);

}  // namespace ondri::framework
