#include "lib/shell/app_config.hpp"

#include "support/json/json.hpp"

namespace ondri::lib::shell {

// The whole configuration document, compiled in; the program reads no
// configuration file at run time. Three values are settings of the release
// (src/lib/shell/CMakeLists.txt): the update feed's site, the update-signing public
// key and the hosted backend's domain in the content security policy. The
// shell applies their run-time replacements over it (config.hpp).
const std::string_view embedded_app_config =
    R"ondri({
  "$schema": "https://schema.tauri.app/config/2",
  "productName": "Ondri",
  "version": "1.6.0",
  "identifier": "app.ondri.desktop",
  "build": {
    "beforeDevCommand": "npm --prefix web run dev",
    "beforeBuildCommand": "npm --prefix web run build",
    "devUrl": "http://localhost:1420",
    "frontendDist": "../dist"
  },
  "app": {
    "windows": [
      {
        "title": "Ondri",
        "width": 1280,
        "height": 800,
        "minWidth": 1024,
        "minHeight": 560,
        "center": true,
        "decorations": false,
        "shadow": true,
        "backgroundColor": "#111111"
      }
    ],
    "security": {
      "csp": "default-src 'self'; img-src 'self' data: blob: )ondri"
    "https://*." ONDRI_BACKEND_DOMAIN
    R"ondri(; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src )ondri"
    "https://*." ONDRI_BACKEND_DOMAIN R"ondri("
    }
  },
  "plugins": {
    "deep-link": {
      "desktop": {
        "schemes": [
          "ondri"
        ]
      }
    },
    "updater": {
      "pubkey": ")ondri" ONDRI_UPDATE_PUBKEY_TEXT R"ondri(",
      "endpoints": [
        ")ondri" ONDRI_UPDATE_SITE R"ondri(/latest.json"
      ]
    }
  },
  "bundle": {
    "active": true,
    "targets": [
      "nsis"
    ],
    "createUpdaterArtifacts": true,
    "icon": [
      "icons/32x32.png",
      "icons/128x128.png",
      "icons/128x128@2x.png",
      "icons/icon.icns",
      "icons/icon.ico"
    ],
    "windows": {
      "wix": {
        "bannerPath": "installer/banner.bmp",
        "dialogImagePath": "installer/dialog.bmp"
      },
      "nsis": {
        "headerImage": "installer/header.bmp",
        "sidebarImage": "installer/sidebar.bmp",
        "installerIcon": "icons/icon.ico",
        "uninstallerIcon": "icons/icon.ico"
      }
    }
  }
})ondri";

const std::string_view built_battlenet_oauth_host = ONDRI_BATTLENET_OAUTH_HOST;

std::optional<nlohmann::ordered_json> updater_settings(std::string_view config_text) {
  auto parsed = json::parse(config_text);
  if (!parsed) return std::nullopt;
  auto doc = parsed->to_json();
  auto pointer = nlohmann::ordered_json::json_pointer("/plugins/updater");
  if (!doc.contains(pointer)) return std::nullopt;
  const auto& updater = doc.at(pointer);
  if (!updater.is_object()) return std::nullopt;
  return updater;
}

}  // namespace ondri::lib::shell
