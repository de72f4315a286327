// The Battle.net sign-in window "blizzard-signin": opened hidden on Battle.net's
// own pages, shown on request, and closed when the flow redirects to an
// address of the program's scheme, whose "status" is sent to the page as the
// event "blizzard-signin-finished".
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace ondri::lib::shell {

inline constexpr std::string_view kSigninLabel = "blizzard-signin";

// The address must be https on exactly `oauth_host`; the error is the
// command's message.
std::expected<void, std::string> check_signin_url(std::string_view url,
                                                  std::string_view oauth_host);

// The value of the first "status" pair of the address's query read as form
// data; "failed" without one.
std::string signin_status(std::string_view url);

// Main thread. Each answers the command's message on failure.
std::expected<void, std::string> open_signin(framework::App& app, const std::string& url);
std::expected<void, std::string> show_signin(framework::App& app);
std::expected<void, std::string> close_signin(framework::App& app);

// The window's navigation hook: false refuses the navigation.
bool signin_navigation_handler(framework::App& app, const std::string& url);

}  // namespace ondri::lib::shell
