// The Battle.net sign-in window "blizzard-signin": opened hidden on
// Battle.net's own pages, shown on request, and closed when the flow
// redirects to an address of the program's scheme, whose "status" (and
// "claim", when it has one) is sent to the page as the event
// "blizzard-signin-finished".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/invocation.hpp"

namespace ondri::commands {

inline constexpr std::string_view kSigninLabel = "blizzard-signin";

// The window for the sign-in address `url`, which must be https on exactly
// `oauth_host`.
AuxiliaryWindow signin_window(std::string url, std::string_view oauth_host);

// The value of the first `name` pair of the address's query read as form
// data; nullopt without one.
std::optional<std::string> signin_query_value(std::string_view url, std::string_view name);

// The value of the first "status" pair of the address's query; "failed" without one.
std::string signin_status(std::string_view url);

}  // namespace ondri::commands
