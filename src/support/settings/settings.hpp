// Every setting the program takes from its environment, read in one place:
// once per process, into one record, which the modules that use a setting
// ask for instead of reading the environment themselves. Tests put a record
// of their own in place (`ScopedSettings`) rather than change the
// environment of a running process.
//
// The operating system's own variables (HOME, USER, XDG_*, WINEPREFIX,
// DISPLAY) are read by the layers over the system, where they mean what the
// system says: src/platform, src/framework/paths.cpp, src/support/log.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ondri::settings {

// An empty text is a setting not given: the module's own default holds.
struct Settings {
  // Replacements of the build's release settings.
  std::string update_site;           // ONDRI_UPDATE_SITE: the feed is its "/latest.json"
  std::string update_pubkey;         // ONDRI_UPDATE_PUBKEY
  std::string backend_domain;        // ONDRI_BACKEND_DOMAIN
  std::string battlenet_oauth_host;  // ONDRI_BATTLENET_OAUTH_HOST
  std::string product_url;           // ONDRI_PRODUCT_URL
  // ONDRI_CURSEFORGE_API_KEY, blanks around it dropped: the build holds none.
  std::string curseforge_api_key;
  // The game's programs and the program's folders.
  std::string wine_prefixes;     // ONDRI_WINE_PREFIXES: ':'-separated, besides WINEPREFIX
  std::string wine_runner;       // ONDRI_WINE_RUNNER
  std::string file_opener;       // ONDRI_FILE_OPENER
  std::string program_dir;       // ONDRI_PROGRAM_DIR
  std::string data_dir;          // ONDRI_DATA_DIR
  bool developer_tools = false;  // ONDRI_DEVTOOLS set, to anything

  // For tests only: they point the program at local stand-ins of the
  // services it talks to, and several loosen a check it makes on what it is
  // sent. No user needs them.
  std::string test_ca_file;                                  // ONDRI_TEST_CA_FILE
  std::optional<std::chrono::milliseconds> test_http_limit;  // ONDRI_TEST_HTTP_LIMIT_MS
  // ONDRI_TEST_REDIRECT_PEERS: ','-separated "address:port" pairs (IPv6 in
  // brackets) a redirect may lead to although they are local or private.
  std::string test_redirect_peers;
  std::string curseforge_api_url;             // ONDRI_CURSEFORGE_API_URL
  std::string curseforge_media_host;          // ONDRI_CURSEFORGE_MEDIA_HOST
  std::string discord_webhook_prefix;         // ONDRI_DISCORD_WEBHOOK_PREFIX
  std::string discord_webhook_legacy_prefix;  // ONDRI_DISCORD_WEBHOOK_LEGACY_PREFIX
  std::string update_endpoint;                // ONDRI_UPDATE_ENDPOINT
  std::string update_install_path;            // ONDRI_UPDATE_INSTALL_PATH
  // ONDRI_TEST_WEB_CERTIFICATE, "HOST=FILE": the web views accept the server
  // certificate in FILE (PEM) for HOST, as they accept no other of its kind:
  // the loopback backend's, whose CA ONDRI_TEST_CA_FILE names to the core.
  std::string test_web_certificate;
  // ONDRI_AUTOMATION_SCRIPT: under --automation only, a script the main page
  // runs before its own.
  std::string automation_script;
};

// A variable's value, or nullptr when it is not set.
using Lookup = std::function<const char*(const char* name)>;

// The settings `lookup` gives (the process's environment by default).
Settings from_environment(const Lookup& lookup = {});

// The process's settings: the environment's, read at the first call, unless
// a test has put others in place.
std::shared_ptr<const Settings> current();

// Tests: `settings` are the process's while this lives; the earlier ones
// come back after it.
class ScopedSettings {
 public:
  explicit ScopedSettings(Settings settings);
  ~ScopedSettings();
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  std::shared_ptr<const Settings> earlier_;
};

}  // namespace ondri::settings
