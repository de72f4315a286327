// The program's configuration, carried inside it: product, version,
// identifier, the window "main", the security policy, the deep-link scheme,
// the update feed with its signing key, and the permission sets.
#pragma once

#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace ondri::lib::shell {

// The configuration document as JSON text.
std::string_view embedded_app_config();

// Whether the document holds a JSON object at "/plugins/updater" (anything
// else, an unparsable document included, leaves the updater out).
bool updater_configured(std::string_view config_text);

// The framework's form of a configuration document. `updater` is filled only
// when `updater_configured` holds.
framework::AppConfig app_config_from(std::string_view config_text);

// The one host a Battle.net sign-in address may have.
std::string battlenet_oauth_host();

}  // namespace ondri::lib::shell
