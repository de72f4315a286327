// The embedded application configuration: product, version, identifier, the
// window "main", the content security policy, the deep-link scheme and the
// updater's feed and public key.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ondri::lib::shell {

extern const std::string_view embedded_app_config;

// The release setting the document has no member for: the one host a
// Battle.net sign-in address may have.
extern const std::string_view built_battlenet_oauth_host;

// The object at "/plugins/updater", or nullopt when the text does not parse
// or holds anything else there (the updater is then not registered).
std::optional<nlohmann::ordered_json> updater_settings(std::string_view config_text);

}  // namespace ondri::lib::shell
