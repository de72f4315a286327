/*
 * Describes the sign-in window and reads the address that ends the flow. The window's
 * finished_payload callback turns that address into JSON, with the status from signin_status and
 * the claim, if present, from signin_query_value.
 */
#include "commands/signin.hpp"

#include "support/json/json.hpp"
#include "support/text/text.hpp"

namespace ondri::commands {
namespace {

std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && text::hex_digit(s[i + 1]) >= 0 &&
               text::hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(text::hex_digit(s[i + 1]) * 16 + text::hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

AuxiliaryWindow signin_window(std::string url, std::string_view oauth_host) {
  AuxiliaryWindow w;
  w.label = std::string(kSigninLabel);
  w.title = "Battle.net sign-in";
  w.width = 520;
  w.height = 720;
  w.url = std::move(url);
  w.allowed_host = std::string(oauth_host);
  w.refusal = "The sign-in URL must point at " + std::string(oauth_host) + ".";
  w.finish_scheme = "ondri";
  w.finished_event = "blizzard-signin-finished";
  // The claim is what the page sends back with its own secret to finish the
  // connection; it goes to the page only, never elsewhere.
  w.finished_payload = [](std::string_view address) {
    std::string payload = "{\"status\":" + json::quote(signin_status(address));
    if (auto claim = signin_query_value(address, "claim"))
      payload += ",\"claim\":" + json::quote(*claim);
    return payload + "}";
  };
  return w;
}

std::optional<std::string> signin_query_value(std::string_view url, std::string_view name) {
  auto q = url.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  auto query = url.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  for (const auto pair : text::split(query, '&')) {
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // Decoding comes after the split, so an escaped & or = stays inside its name or value. A pair
    // without = is all name, with an empty value.
    if (form_decode(pair.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

std::string signin_status(std::string_view url) {
  // Only a missing pair gives "failed"; "status=" gives an empty text.
  return signin_query_value(url, "status").value_or("failed");
}

}  // namespace ondri::commands
