/*
 * Turns the configuration document and the process's settings into the framework's AppConfig. The
 * document is read first and the settings are laid over it, an empty setting meaning that the
 * document's or the build's value stays. Permissions come from a fixed table here and not from the
 * document. Members that are absent fall back to defaults, so a sparse document still gives a
 * usable result.
 */
#include "lib/shell/config.hpp"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "lib/shell/app_config.hpp"

namespace ondri::lib::shell {
namespace {

// A member that is absent or not a string gives the fallback instead of an exception.
std::string text(const nlohmann::json& obj, const char* key, std::string fallback = {}) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

// The grants are tied to the label "main", which is also what app_config_from gives a window
// without a label. A window labelled otherwise gets nothing from this table, and a command a page
// newly needs must be added to it.
framework::PermissionSets program_permissions() {
  struct Service {
    const char* name;
    std::initializer_list<const char*> commands;
  };
  // Of the window service the title bar's operations, the drags by its edges
  // and read-only queries: nothing moves, resizes, hides or shows a window from
  // script unless the user's pointer holds it. Of the process service only
  // restart, not exit.
  const Service services[] = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "framework_version", "curseforge_api_key"}},
      {"deep_link", {"get_current"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      // Read-only: the stamp of a folder tree, so that an unchanged tree is not scanned again.
      {"fs", {"folder_stamp"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"store",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
        "reset", "save", "set", "values"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install", "stop"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize"}},
  };
  framework::PermissionSets sets;
  // Each grant is the service and the command joined by a dot: "window" and "close" give
  // "window.close".
  for (const auto& s : services)
    for (const char* c : s.commands) sets.grant("main", std::string(s.name) + "." + c);
  return sets;
}

bool updater_configured(std::string_view config_text) {
  return updater_settings(config_text).has_value();
}

// Walks the policy token by token and copies separators unchanged, so directives keep their order
// and spacing. Only spaces and semicolons separate tokens.
std::string with_backend_domain(std::string_view csp, std::string_view backend_domain) {
  constexpr std::string_view kWildcard = "https://*.";
  std::string out;
  std::size_t i = 0;
  while (i < csp.size()) {
    const char c = csp[i];
    if (c == ' ' || c == ';') {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = csp.find_first_of(" ;", i);
    if (end == std::string_view::npos) end = csp.size();
    const std::string_view source = csp.substr(i, end - i);
    // The whole token is replaced, not just its domain: with "b.test", a source ending in
    // "*.a.test:8443" comes out ending in "*.b.test", without the port. An empty domain leaves the
    // policy as it was.
    if (source.starts_with(kWildcard) && !backend_domain.empty())
      out += std::string(kWildcard) + std::string(backend_domain);
    else
      out += source;
    // Resumes on the separator itself, which the branch above then copies. A token has at least
    // one character here, so the loop always advances.
    i = end;
  }
  return out;
}

framework::AppConfig app_config_from(std::string_view config_text,
                                     const settings::Settings& settings) {
  framework::AppConfig c;
  // Set before parsing, so the early return below still carries the permissions; nothing from the
  // document or the settings is applied in that case.
  c.permissions = program_permissions();
  // The false turns exceptions off: bad text yields a discarded value, which the next line tests.
  auto doc = nlohmann::json::parse(config_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return c;
  c.product_name = text(doc, "productName", "Ondri");
  c.version = text(doc, "version");
  c.identifier = text(doc, "identifier");
  const auto windows = nlohmann::json::json_pointer("/app/windows");
  if (doc.contains(windows) && doc.at(windows).is_array()) {
    for (const auto& w : doc.at(windows)) {
      if (!w.is_object()) continue;
      // The framework's defaults for every member the document leaves out.
      framework::WindowSettings s;
      s.label = text(w, "label", "main");
      s.title = text(w, "title");
      // Unlike text(), value() falls back only when the member is absent; a string where a number
      // belongs would throw. The embedded document gives 1280 here, and 800 is used only without a
      // width.
      s.width = w.value("width", 800);
      s.height = w.value("height", 600);
      s.min_width = w.value("minWidth", 0);
      s.min_height = w.value("minHeight", 0);
      s.center = w.value("center", false);
      s.decorations = w.value("decorations", true);
      s.resizable = w.value("resizable", true);
      s.visible = w.value("visible", true);
      s.shadow = w.value("shadow", true);
      s.background = text(w, "backgroundColor");
      // Fixed for every window, whatever the document says.
      s.url = "/index.html";
      c.windows.push_back(std::move(s));
    }
  }
  const auto csp = nlohmann::json::json_pointer("/app/security/csp");
  if (doc.contains(csp) && doc.at(csp).is_string())
    c.csp = with_backend_domain(doc.at(csp).get<std::string>(), settings.backend_domain);
  const auto schemes = nlohmann::json::json_pointer("/plugins/deep-link/desktop/schemes");
  if (doc.contains(schemes) && doc.at(schemes).is_array())
    for (const auto& s : doc.at(schemes))
      if (s.is_string()) c.deep_link_schemes.push_back(s.get<std::string>());
  // Settings alone never create an updater: without the object in the document, the replacements
  // below are not looked at.
  if (auto updater = updater_settings(config_text)) {
    framework::UpdaterSettings u;
    auto pubkey = updater->find("pubkey");
    if (pubkey != updater->end() && pubkey->is_string()) u.pubkey = pubkey->get<std::string>();
    auto endpoints = updater->find("endpoints");
    // Only the first endpoint is used. The emptiness test must come before the access to element
    // 0.
    if (endpoints != updater->end() && endpoints->is_array() && !endpoints->empty() &&
        (*endpoints)[0].is_string())
      u.endpoint = (*endpoints)[0].get<std::string>();
    // The order from here on sets the precedence: the document's endpoint, then the site with the
    // feed's file name appended, then update_endpoint, which is taken verbatim and wins over both.
    if (!settings.update_site.empty()) u.endpoint = settings.update_site + "/latest.json";
    if (!settings.update_pubkey.empty()) u.pubkey = settings.update_pubkey;
    // Tests point the updater at a local feed and a file of their own.
    if (!settings.update_endpoint.empty()) u.endpoint = settings.update_endpoint;
    if (!settings.update_install_path.empty()) u.install_path = settings.update_install_path;
    c.updater = std::move(u);
  }
  if (!settings.data_dir.empty()) c.data_dir = settings.data_dir;
  c.developer_tools = settings.developer_tools;
  // Splits at the first "=", so the certificate part may contain more of them: "host=abc==" gives
  // "host" and "abc==". Text without "=", or with nothing before it, leaves both fields unset.
  if (auto at = settings.test_web_certificate.find('='); at != std::string::npos && at > 0) {
    c.trusted_host = settings.test_web_certificate.substr(0, at);
    c.trusted_certificate = settings.test_web_certificate.substr(at + 1);
  }
  // The page is dark; the file pickers and the lists of its select boxes follow it.
  c.prefer_dark_theme = true;
  return c;
}

framework::AppConfig program_app_config(const settings::Settings& settings) {
  return app_config_from(embedded_app_config, settings);
}

// Returns a copy, so the result does not depend on how long the settings live.
std::string battlenet_oauth_host(const settings::Settings& settings) {
  const std::string& host = settings.battlenet_oauth_host;
  return host.empty() ? std::string(built_battlenet_oauth_host) : host;
}

}  // namespace ondri::lib::shell
