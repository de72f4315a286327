#include "lib/shell/config.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace ondri::lib::shell {
namespace {

constexpr const char* kBuiltInUpdateKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQUZGMkM0NjEzMTI4MDhENgpSV1RXQ0NneFljVHly"
    "MVB3TVhZNzhialNMcTZRYVRHbitjZjE3NEZEV0hxUytHdnZwYlRDamxIRgo=";

std::string update_pubkey() {
  std::string configured = ONDRI_UPDATE_PUBKEY;
  return configured.empty() ? kBuiltInUpdateKey : configured;
}

std::string build_document() {
  const std::string backend = ONDRI_BACKEND_DOMAIN;
  const std::string csp = "default-src 'self'; img-src 'self' data: blob: https://*." + backend +
                          "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
                          "connect-src 'self' https://*." + backend;
  nlohmann::ordered_json doc = {
      {"productName", "Ondri"},
      {"version", ONDRI_VERSION},
      {"identifier", "app.ondri.desktop"},
      {"build", {{"frontendDist", "../web/dist"}}},
      {"app",
       {{"windows", nlohmann::ordered_json::array({{{"title", "Ondri"},
                                                    {"width", 1280},
                                                    {"height", 800},
                                                    {"minWidth", 1024},
                                                    {"minHeight", 640},
                                                    {"center", true},
                                                    {"decorations", false},
                                                    {"shadow", true}}})},
        {"security", {{"csp", csp}}}}},
      {"plugins",
       {{"deep-link", {{"desktop", {{"schemes", {"ondri"}}}}}},
        {"updater",
         {{"pubkey", update_pubkey()},
          {"endpoints", {std::string(ONDRI_UPDATE_SITE) + "/latest.json"}}}}}},
  };
  return doc.dump(2);
}

}  // namespace

std::string_view embedded_app_config() {
  static const std::string text = build_document();
  return text;
}

bool updater_configured(std::string_view config_text) {
  auto doc = nlohmann::json::parse(config_text, nullptr, false);
  if (doc.is_discarded()) return false;
  const auto ptr = nlohmann::json::json_pointer("/plugins/updater");
  return doc.contains(ptr) && doc.at(ptr).is_object();
}

framework::AppConfig app_config_from(std::string_view config_text) {
  framework::AppConfig c;
  c.permissions = framework::PermissionSets::defaults();
  auto doc = nlohmann::json::parse(config_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return c;
  auto text = [](const nlohmann::json& obj, const char* key, std::string fallback = {}) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
  };
  c.product_name = text(doc, "productName", "Ondri");
  c.version = text(doc, "version");
  c.identifier = text(doc, "identifier");
  const auto windows = nlohmann::json::json_pointer("/app/windows");
  if (doc.contains(windows) && doc.at(windows).is_array()) {
    for (const auto& w : doc.at(windows)) {
      framework::WindowSettings s;
      s.label = text(w, "label", "main");
      s.title = text(w, "title");
      s.width = w.value("width", 800);
      s.height = w.value("height", 600);
      s.min_width = w.value("minWidth", 0);
      s.min_height = w.value("minHeight", 0);
      s.center = w.value("center", false);
      s.decorations = w.value("decorations", true);
      s.resizable = w.value("resizable", true);
      s.visible = w.value("visible", true);
      s.shadow = w.value("shadow", true);
      s.url = "/index.html";
      c.windows.push_back(std::move(s));
    }
  }
  const auto csp = nlohmann::json::json_pointer("/app/security/csp");
  if (doc.contains(csp) && doc.at(csp).is_string()) c.csp = doc.at(csp).get<std::string>();
  const auto schemes = nlohmann::json::json_pointer("/plugins/deep-link/desktop/schemes");
  if (doc.contains(schemes) && doc.at(schemes).is_array())
    for (const auto& s : doc.at(schemes))
      if (s.is_string()) c.deep_link_schemes.push_back(s.get<std::string>());
  if (updater_configured(config_text)) {
    const auto& u = doc.at(nlohmann::json::json_pointer("/plugins/updater"));
    framework::UpdaterSettings settings;
    settings.pubkey = text(u, "pubkey");
    auto endpoints = u.find("endpoints");
    if (endpoints != u.end() && endpoints->is_array() && !endpoints->empty() &&
        (*endpoints)[0].is_string())
      settings.endpoint = (*endpoints)[0].get<std::string>();
    // Tests point the updater at a local feed and their own key.
    if (const char* e = std::getenv("ONDRI_UPDATE_ENDPOINT"); e && *e) settings.endpoint = e;
    if (const char* k = std::getenv("ONDRI_UPDATE_PUBKEY"); k && *k) settings.pubkey = k;
    if (const char* p = std::getenv("ONDRI_UPDATE_INSTALL_PATH"); p && *p) settings.install_path = p;
    c.updater = std::move(settings);
  }
  if (const char* d = std::getenv("ONDRI_DATA_DIR"); d && *d) c.data_dir = d;
  return c;
}

std::string battlenet_oauth_host() {
  if (const char* h = std::getenv("ONDRI_BATTLENET_OAUTH_HOST"); h && *h) return h;
  return ONDRI_BATTLENET_OAUTH_HOST;
}

}  // namespace ondri::lib::shell
