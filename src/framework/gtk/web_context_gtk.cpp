// The web context every view shares in the GTK backend: its data and cache
// folders, the program's asset scheme (served to the main view only, with
// the security policy) and WebDriver's automation sessions.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "framework/app.hpp"
#include "framework/assets.hpp"
#include "framework/gtk/app_impl.hpp"
#include "support/fs/fs.hpp"

namespace ondri::framework {

namespace {

// WebDriver's session asks for a browsing context; it gets the main view,
// which was made to be controlled by automation.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer user) {
  auto* impl = static_cast<App::Impl*>(user);
  // Null while there is no main window, for instance after it was destroyed.
  return impl->main_window ? impl->main_window->view_ : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
  auto* impl = static_cast<App::Impl*>(user);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->config.product_name.c_str());
  // Parts that the version text lacks keep their zero: "2.1" is reported as 2.1.0.
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(impl->config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  // The session holds its own reference, so only the local one is dropped here.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
  logger()->info("a WebDriver session drives the main window");
}

// Answers one request for a page, script or image of the program. Each way out finishes the
// request exactly once, with an error or with a response.
void on_asset_request(WebKitURISchemeRequest* request, gpointer user) {
  auto* impl = static_cast<App::Impl*>(user);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // The program's pages are served to the main window only.
  if (!impl->main_window || view != impl->main_window->view_) {
    // WebKit copies the error, so it is freed here after the call.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not allowed");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* raw = webkit_uri_scheme_request_get_path(request);
  // A path that cannot be normalized ends like a missing asset, with "not found"; a request
  // without a path is read as "/".
  auto path = normalize_asset_path(raw ? raw : "/");
  std::optional<Asset> asset;
  if (path && impl->assets) asset = impl->assets->load(*path);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // WebKit reads the stream after this function has returned, so the bytes move to a string on the
  // heap. The GBytes only points into that string and deletes it when its last reference goes.
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  // The response takes ownership of these headers in the call below, which is why they are not
  // released at the end with the other objects.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime.c_str());
  if (!impl->config.csp.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", impl->config.csp.c_str());
  // Makes WebKit keep to the declared type instead of guessing one from the content.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request keeps what it still needs, so the local references can go even though the body may
  // not have been read yet.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

}  // namespace

// Has to succeed before the first window is built, since build_window refuses to work without a
// context. The one failure reported here is a certificate that cannot be read.
Status App::Impl::build_context() {
  auto web_data = data_dir / "webview";
  auto cache = data_dir / "webview-cache";
  // The folders can only be given when the manager is created, and the manager only when the
  // context is created, hence this order.
  manager = webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                            "base-cache-directory", cache.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(manager);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager);
  auto cookie_file = web_data / "cookies.sqlite";
  // Without a storage file WebKit keeps cookies in memory and they are gone when the program ends.
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // The handler gets this object as a plain pointer with no destroy function, so the object must
  // outlive the requests of the context.
  webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(),
                                         on_asset_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Pages of the scheme count as a secure origin, as https pages do; the next call lets
  // cross-origin (CORS) requests use the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(kAssetScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kAssetScheme).c_str());
  // For this one host WebKit accepts exactly the given certificate, even if no known authority
  // signed it. Other hosts keep the normal checks, and without a host the file is not read at all.
  if (!config.trusted_host.empty()) {
    GError* error = nullptr;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_file(config.trusted_certificate.c_str(), &error);
    if (!certificate) {
      // The message is copied before the error that owns it is freed.
      std::string why = error ? error->message : "unreadable";
      if (error) g_error_free(error);
      return std::unexpected("cannot read the certificate " + config.trusted_certificate.string() +
                             ": " + why);
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate,
                                                      config.trusted_host.c_str());
    g_object_unref(certificate);
  }
  if (automation) {
    // The web process's test hooks (automation_extension.cc), built beside
    // the program.
    if (auto exe = fs::current_executable()) {
      // The folder is read when a web process starts, so it must be set before the first view
      // loads a page. If the program's own path is unknown, automation goes on without the
      // extensions.
      const auto extensions = exe->parent_path() / "webkit-extensions";
      webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
    }
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return {};
}
}  // namespace ondri::framework
