// The framework's form of the program's one configuration document
// (`lib::embedded_app_config`): product, version, identifier, the window
// "main", the security policy, the deep-link scheme, the update feed with its
// signing key, and the permission sets. The build's release settings (update
// feed site, update-signing key, backend domain, Battle.net OAuth host) are in
// the document already (src/lib/CMakeLists.txt declares them); what is applied
// here are their replacements from the environment.
#pragma once

#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace ondri::lib::shell {

// Replacements of the build's release settings; empty keeps the build's.
struct ReleaseSettings {
  std::string update_site;  // the feed is this site's "/latest.json"
  std::string update_pubkey;
  std::string backend_domain;  // replaces the document's backend sources
  std::string battlenet_oauth_host;
};

// The environment's replacements: ONDRI_UPDATE_SITE, ONDRI_UPDATE_PUBKEY,
// ONDRI_BACKEND_DOMAIN, ONDRI_BATTLENET_OAUTH_HOST (empty where unset).
ReleaseSettings release_settings();

// Whether the document holds a JSON object at "/plugins/updater" (anything
// else, an unparsable document included, leaves the updater out).
bool updater_configured(std::string_view config_text);

// The one permission set: the window "main" and the 118 framework commands
// its pages may call ("window.close"); no other window has a set.
framework::PermissionSets program_permissions();

// The framework's form of a configuration document with `settings` applied.
// `updater` is filled only when `updater_configured` holds.
framework::AppConfig app_config_from(std::string_view config_text, const ReleaseSettings& settings);

// The program's own: the embedded document with the release settings.
framework::AppConfig program_app_config();

// Every source "https://*.<domain>" of `csp` with `domain` replaced by
// `backend_domain`.
std::string with_backend_domain(std::string_view csp, std::string_view backend_domain);

// The CurseForge API key of this machine, from ONDRI_CURSEFORGE_API_KEY at run
// time (trimmed; empty when unset). The build holds no key: without one the
// page keeps its catalog features off.
std::string curseforge_api_key_setting();

// The one host a Battle.net sign-in address may have: the build's, or its
// replacement from the environment.
std::string battlenet_oauth_host();

}  // namespace ondri::lib::shell
