/*
 * Runs a web sign-in in a window of its own and reports how it ended. open_signin checks the
 * address, closes an earlier window with the same label and creates a hidden one, which
 * show_signin and close_signin later find by that label. The navigation handler given at creation
 * waits for an ondri address, reads the status from its query, emits it as an event and closes the
 * window.
 */
#include "lib/shell/signin.hpp"

#include <glib.h>

#include "framework/links.hpp"
#include "framework/protocol.hpp"
#include "lib/shell/config.hpp"

namespace ondri::lib::shell {
namespace {

// Decodes in a single pass, so output is not decoded again: "%2541" gives "%41". A "%" without two
// hex digits after it is kept as it stands.
std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && g_ascii_isxdigit(s[i + 1]) &&
               g_ascii_isxdigit(s[i + 2])) {
      out +=
          static_cast<char>(g_ascii_xdigit_value(s[i + 1]) * 16 + g_ascii_xdigit_value(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::expected<void, std::string> check_signin_url(std::string_view url,
                                                  std::string_view oauth_host) {
  auto scheme = framework::url_scheme(url);
  if (!scheme) return std::unexpected("relative URL without a base");
  GError* error = nullptr;
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) {
    std::string text = error ? error->message : "invalid URL";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  const char* raw_host = g_uri_get_host(uri);
  // Copied because raw_host points into uri, which is released next.
  std::string host = raw_host ? raw_host : "";
  g_uri_unref(uri);
  // Lowercases the URL's side alone, so oauth_host must be given in lower case.
  for (char& c : host) c = g_ascii_tolower(c);
  if (*scheme != "https" || host != oauth_host)
    return std::unexpected("The sign-in URL must point at " + std::string(oauth_host) + ".");
  return {};
}

// The first "status" pair wins: "?a=1&status=ok#x" gives "ok". A bare "status" gives an empty
// string, and a query without one gives "failed".
std::string signin_status(std::string_view url) {
  auto q = url.find('?');
  if (q == std::string_view::npos) return "failed";
  auto query = url.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    auto pair = query.substr(start, end - start);
    if (!pair.empty()) {
      auto eq = pair.find('=');
      auto key = form_decode(pair.substr(0, eq));
      if (key == "status")
        return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    }
    start = end + 1;
  }
  return "failed";
}

std::expected<void, std::string> open_signin(framework::App& app, const std::string& url) {
  // Checked first, so a refused address leaves a sign-in window that is already open untouched.
  if (auto ok = check_signin_url(url, battlenet_oauth_host()); !ok) return ok;
  if (auto* old = app.window(kSigninLabel)) {
    (void)old->close();
  }
  framework::WindowSettings w;
  w.label = std::string(kSigninLabel);
  w.title = "Battle.net sign-in";
  w.width = 520;
  w.height = 720;
  w.center = true;
  w.visible = false;
  w.external = true;
  w.url = url;
  // The handler holds app by reference, so app must outlive the window.
  auto made = app.create_window(
      w, [&app](const std::string& target) { return signin_navigation_handler(app, target); });
  if (!made) return std::unexpected(made.error());
  return {};
}

std::expected<void, std::string> show_signin(framework::App& app) {
  auto* w = app.window(kSigninLabel);
  if (!w) return {};
  if (auto ok = w->show(); !ok) return ok;
  (void)w->focus();
  return {};
}

std::expected<void, std::string> close_signin(framework::App& app) {
  auto* w = app.window(kSigninLabel);
  if (!w) return {};
  return w->close();
}

bool signin_navigation_handler(framework::App& app, const std::string& url) {
  auto scheme = framework::url_scheme(url);
  if (!scheme || *scheme != "ondri") return true;
  app.emit("blizzard-signin-finished",
           "{\"status\":" + framework::json_string(signin_status(url)) + "}");
  if (auto* w = app.window(kSigninLabel)) (void)w->close();
  return false;
}

}  // namespace ondri::lib::shell
