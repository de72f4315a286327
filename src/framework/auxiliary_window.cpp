/*
 * Opens, shows and closes labelled side windows and watches where they navigate. Opening checks
 * the address, closes a window already under that label and creates the new one hidden, so a later
 * show call has to reveal it. The settings live on inside the navigation hook, which emits the
 * finishing event and closes the window once the page heads for the finishing scheme.
 */
#include "framework/auxiliary_window.hpp"

#include <glib.h>

#include <memory>

#include "framework/links.hpp"

namespace ondri::framework {

Status check_window_address(std::string_view url, std::string_view host, std::string_view refusal) {
  auto scheme = url_scheme(url);
  if (!scheme) return std::unexpected("relative URL without a base");
  GError* error = nullptr;
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) {
    std::string text = error ? error->message : "invalid URL";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  const char* raw_host = g_uri_get_host(uri);
  std::string found = raw_host ? raw_host : "";
  g_uri_unref(uri);
  // Only the parsed host is lowered, so `host` must be passed in lower case to match.
  for (char& c : found) c = g_ascii_tolower(c);
  if (*scheme != "https" || found != host) return std::unexpected(std::string(refusal));
  return {};
}

Status open_auxiliary_window(App& app, AuxiliaryWindow window) {
  // Checked before anything is closed, so a refused address leaves an existing window of this
  // label open.
  if (auto ok = check_window_address(window.url, window.allowed_host, window.refusal); !ok)
    return ok;
  if (auto* old = app.window(window.label)) (void)old->close();
  WindowSettings w;
  w.label = window.label;
  w.title = window.title;
  w.width = window.width;
  w.height = window.height;
  w.center = true;
  w.visible = false;
  w.external = true;
  w.url = window.url;
  // The hook outlives this call and shares ownership of the rule. The move comes after the last
  // read of `window`.
  auto rule = std::make_shared<const AuxiliaryWindow>(std::move(window));
  auto made = app.create_window(w, [&app, rule](const std::string& target) {
    return auxiliary_navigation(app, *rule, target);
  });
  if (!made) return std::unexpected(made.error());
  return {};
}

Status show_auxiliary_window(App& app, std::string_view label) {
  auto* w = app.window(label);
  if (!w) return {};
  if (auto ok = w->show(); !ok) return ok;
  (void)w->focus();
  return {};
}

Status close_auxiliary_window(App& app, std::string_view label) {
  auto* w = app.window(label);
  if (!w) return {};
  return w->close();
}

bool auxiliary_navigation(App& app, const AuxiliaryWindow& window, const std::string& url) {
  auto scheme = url_scheme(url);
  if (!scheme || *scheme != window.finish_scheme) return true;
  // Without a payload function the event carries JSON null.
  app.emit(window.finished_event, window.finished_payload ? window.finished_payload(url) : "null");
  if (auto* w = app.window(window.label)) (void)w->close();
  return false;
}

}  // namespace ondri::framework
