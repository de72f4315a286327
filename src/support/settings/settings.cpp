/*
 * Reads the program's settings from environment variables into one immutable snapshot that callers
 * share. current() takes it on first use and returns it from then on, so later changes to the
 * environment go unseen. ScopedSettings puts another snapshot in its place for its own lifetime; a
 * caller already holding a pointer keeps the snapshot it has.
 */
#include "support/settings/settings.hpp"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "support/sync/sync.hpp"

namespace ondri::settings {
namespace {

sync::Mutex g_mutex;
std::shared_ptr<const Settings> g_current ONDRI_GUARDED_BY(g_mutex);

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(std::string s) {
  while (!s.empty() && is_blank(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && is_blank(s[start])) ++start;
  return s.substr(start);
}

// The whole text must be a number above zero: "250" gives 250 ms, while "250ms", "0", "-5" and an
// empty text give no value.
std::optional<std::chrono::milliseconds> positive_ms(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (!end || *end != '\0' || v <= 0) return std::nullopt;
  return std::chrono::milliseconds(v);
}

}  // namespace

Settings from_environment(const Lookup& lookup) {
  // A given lookup replaces the process environment entirely. An unset variable reads as an empty
  // string, the same as one set to nothing.
  auto text = [&](const char* name) {
    const char* v = lookup ? lookup(name) : std::getenv(name);
    return std::string(v ? v : "");
  };
  Settings s;
  s.update_site = text("ONDRI_UPDATE_SITE");
  s.update_pubkey = text("ONDRI_UPDATE_PUBKEY");
  s.backend_domain = text("ONDRI_BACKEND_DOMAIN");
  s.battlenet_oauth_host = text("ONDRI_BATTLENET_OAUTH_HOST");
  s.product_url = text("ONDRI_PRODUCT_URL");
  s.curseforge_api_key = trimmed(text("ONDRI_CURSEFORGE_API_KEY"));
  s.wine_prefixes = text("ONDRI_WINE_PREFIXES");
  s.wine_runner = text("ONDRI_WINE_RUNNER");
  s.file_opener = text("ONDRI_FILE_OPENER");
  s.program_dir = text("ONDRI_PROGRAM_DIR");
  s.data_dir = text("ONDRI_DATA_DIR");
  // Presence alone counts, so "0" or an empty value also turns this on; text() would lose that
  // difference.
  s.developer_tools =
      (lookup ? lookup("ONDRI_DEVTOOLS") : std::getenv("ONDRI_DEVTOOLS")) != nullptr;
  s.test_ca_file = text("ONDRI_TEST_CA_FILE");
  s.test_http_limit = positive_ms(text("ONDRI_TEST_HTTP_LIMIT_MS"));
  s.test_redirect_peers = text("ONDRI_TEST_REDIRECT_PEERS");
  s.curseforge_api_url = text("ONDRI_CURSEFORGE_API_URL");
  s.curseforge_media_host = text("ONDRI_CURSEFORGE_MEDIA_HOST");
  s.discord_webhook_prefix = text("ONDRI_DISCORD_WEBHOOK_PREFIX");
  s.discord_webhook_legacy_prefix = text("ONDRI_DISCORD_WEBHOOK_LEGACY_PREFIX");
  s.update_endpoint = text("ONDRI_UPDATE_ENDPOINT");
  s.update_install_path = text("ONDRI_UPDATE_INSTALL_PATH");
  s.test_web_certificate = text("ONDRI_TEST_WEB_CERTIFICATE");
  s.automation_script = text("ONDRI_AUTOMATION_SCRIPT");
  return s;
}

std::shared_ptr<const Settings> current() {
  sync::MutexLock lock(g_mutex);
  if (!g_current) g_current = std::make_shared<const Settings>(from_environment());
  return g_current;
}

ScopedSettings::ScopedSettings(Settings settings) {
  auto next = std::make_shared<const Settings>(std::move(settings));
  sync::MutexLock lock(g_mutex);
  // The earlier pointer is null if nothing had called current() yet; putting null back makes the
  // next current() read the environment. Nested scopes must end in reverse order.
  earlier_ = std::exchange(g_current, std::move(next));
}

ScopedSettings::~ScopedSettings() {
  sync::MutexLock lock(g_mutex);
  g_current = std::move(earlier_);
}

}  // namespace ondri::settings
