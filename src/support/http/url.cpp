/*
 * Splits an address into its parts through a libcurl URL handle. parse_url loads the text into the
 * handle, reads the parts one by one through part, and fills the result only after all reads have
 * succeeded. An absent optional part stays distinct from an error, and both the handle and the
 * strings libcurl allocates are released by their unique_ptr owners.
 */
#include "support/http/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace ondri::http {
namespace {

struct UrlHandle {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

struct CurlText {
  void operator()(char* p) const { curl_free(p); }
};

// One part, or nothing when the address has none.
std::expected<std::optional<std::string>, std::string> part(CURLU* h, CURLUPart which) {
  char* raw = nullptr;
  const CURLUcode rc = curl_url_get(h, which, &raw, 0);
  // Takes ownership before the switch, so each return frees the string; a null pointer is simply
  // not passed to the deleter.
  std::unique_ptr<char, CurlText> owned(raw);
  switch (rc) {
    case CURLUE_OK:
      return std::optional<std::string>(raw ? raw : "");
    case CURLUE_NO_USER:
    case CURLUE_NO_PASSWORD:
    case CURLUE_NO_PORT:
    case CURLUE_NO_QUERY:
    case CURLUE_NO_FRAGMENT:
    case CURLUE_NO_OPTIONS:
      return std::optional<std::string>();
    default:
      // A missing host also lands here, so an address without one is an error rather than an empty
      // part.
      return std::unexpected(std::string(curl_url_strerror(rc)));
  }
}

}  // namespace

std::expected<UrlParts, std::string> parse_url(std::string_view url) {
  // c_str() below would end at the NUL, and only the text before it would be parsed.
  if (url.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("the address holds a NUL byte"));
  std::unique_ptr<CURLU, UrlHandle> h(curl_url());
  if (!h) return std::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  const std::string text(url);
  if (const CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(rc)));
  UrlParts out;
  auto scheme = part(h.get(), CURLUPART_SCHEME);
  auto host = part(h.get(), CURLUPART_HOST);
  auto user = part(h.get(), CURLUPART_USER);
  auto password = part(h.get(), CURLUPART_PASSWORD);
  auto options = part(h.get(), CURLUPART_OPTIONS);
  auto port = part(h.get(), CURLUPART_PORT);
  auto path = part(h.get(), CURLUPART_PATH);
  auto query = part(h.get(), CURLUPART_QUERY);
  auto fragment = part(h.get(), CURLUPART_FRAGMENT);
  // Must come before the dereferences below, which need a value in each result.
  for (const auto* p :
       {&scheme, &host, &user, &password, &options, &port, &path, &query, &fragment})
    if (!*p) return std::unexpected(p->error());
  out.scheme = scheme->value_or("");
  out.host = host->value_or("");
  // User "u" with options "AUTH=x" ends up as "u;AUTH=x".
  out.user = *user;
  out.password = *password;
  // Login options (";AUTH=...") belong to the user-info as well.
  if (*options) out.user = out.user.value_or("") + ";" + **options;
  out.port = *port;
  out.path = path->value_or("");
  out.query = *query;
  out.fragment = *fragment;
  return out;
}

}  // namespace ondri::http
