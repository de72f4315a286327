// Addresses as the HTTP client itself reads them. A check of where a request
// goes must parse the address the way the request will, or an address can
// pass the check and be fetched from another host; so the parts come from
// libcurl's own URL parser, never from string rules of our own.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ondri::http {

struct UrlParts {
  std::string scheme;  // lower case, as the parser normalises it
  std::string host;    // as written (IPv6 addresses in brackets)
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> port;  // only when written
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Parses an absolute address (a scheme is required). Fails with the parser's
// reason, which never repeats the address.
std::expected<UrlParts, std::string> parse_url(std::string_view url);

}  // namespace ondri::http
