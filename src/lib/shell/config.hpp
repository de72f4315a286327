// The framework's form of the program's one configuration document
// (`embedded_app_config`): product, version, identifier, the window
// "main", the security policy, the deep-link scheme, the update feed with its
// signing key, and the permission sets. The build's release settings (update
// feed site, update-signing key, backend domain, Battle.net OAuth host) are in
// the document already (src/lib/CMakeLists.txt declares them); what is applied
// here are their replacements from the process's settings
// (support/settings/settings.hpp).
#pragma once

#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "support/settings/settings.hpp"

namespace ondri::lib::shell {

// Whether the document holds a JSON object at "/plugins/updater" (anything
// else, an unparsable document included, leaves the updater out).
bool updater_configured(std::string_view config_text);

// The one permission set: the window "main" and the 118 framework commands
// its pages may call ("window.close"); no other window has a set.
framework::PermissionSets program_permissions();

// The framework's form of a configuration document with `settings` applied
// (the release settings' replacements, the folders, the developer tools and
// the tests' update feed). `updater` is filled only when `updater_configured`
// holds.
framework::AppConfig app_config_from(std::string_view config_text,
                                     const settings::Settings& settings);

// The program's own: the embedded document with `settings`.
framework::AppConfig program_app_config(const settings::Settings& settings);

// Every source "https://*.<domain>" of `csp` with `domain` replaced by
// `backend_domain`.
std::string with_backend_domain(std::string_view csp, std::string_view backend_domain);

// The one host a Battle.net sign-in address may have: the build's, or its
// replacement from `settings`.
std::string battlenet_oauth_host(const settings::Settings& settings);

}  // namespace ondri::lib::shell
