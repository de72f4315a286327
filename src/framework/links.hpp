// Deep links of the program's URL schemes and the link opener's address rule.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondri::framework {

// The lower-cased scheme of an absolute URL, nullopt when `text` is none.
std::optional<std::string> url_scheme(std::string_view text);

// A launch's command line (program path first) holds a deep link when exactly
// one argument follows and it is an absolute URL of one of `schemes`.
std::optional<std::string> deep_link_from_args(std::span<const std::string> args,
                                               std::span<const std::string> schemes);

struct SchemeRegistration {
  std::filesystem::path executable;
  std::string identifier;    // "app.ondri.desktop": names the .desktop file
  std::string product_name;  // "Ondri"
  std::vector<std::string> schemes;
  std::filesystem::path data_home;    // $XDG_DATA_HOME
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME
  // false for an installed program, whose package ships the entry for every
  // user: a user's own entry of the same name would hide it from the menus.
  bool write_entry = true;
};

// Writes "<identifier>.desktop" into data_home/applications and makes it the
// default handler of each scheme in config_home/mimeapps.list, keeping every
// other line of that file. Stops at the first scheme that fails. Without
// `write_entry` only the list is written, and an entry an earlier standalone
// copy wrote there is taken away.
std::expected<void, std::string> register_url_schemes(const SchemeRegistration& r);

// The link opener opens https addresses only.
std::expected<void, std::string> check_open_url(std::string_view url);

// file:// URIs of a text/uri-list to local paths; other lines are skipped.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace ondri::framework
