/*
 * Checks webhook addresses, maps answer statuses to errors and builds the JSON text of a release
 * message. The address check and the invalid-address error read their prefixes from the current
 * settings on every call, so both follow a change of settings. The message builder drops blank
 * optional texts, cuts the long ones by characters and turns the finished object into text as its
 * last step.
 */
#include "discord_webhook/discord_webhook.hpp"

#include <fmt/format.h>

#include "support/http/http.hpp"
#include "support/json/json.hpp"
#include "support/settings/settings.hpp"
#include "support/text/text.hpp"

namespace ondri::discord_webhook {
namespace {

// An empty setting counts as unset, so a prefix can be replaced but not blanked out.
std::string or_default(std::string value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

// The first `n` characters (Unicode scalar values) of valid UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Continuation bytes (10xxxxxx) are skipped, so only the first byte of a character counts and
    // a cut never splits one. With n = 2 and the bytes 61 C3 A9 62, 61 and C3 raise count to 2, A9
    // is skipped, and 62 at index 3 ends the result after three bytes. Text of n characters or
    // fewer is returned whole.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (count++ == n) return std::string(s.substr(0, i));
  }
  return std::string(s);
}

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// An optional text that counts only when it holds more than white space.
std::optional<std::string> present(const std::optional<std::string>& s) {
  if (!s || text::is_blank(*s)) return std::nullopt;
  return trimmed(*s);
}

// Keys go in as inline, name, value to keep the ascending order the message builder relies on.
json::Json field(std::string_view name, std::string value, bool inline_field) {
  json::Json f = json::Json::object();
  f["inline"] = inline_field;
  f["name"] = name;
  f["value"] = std::move(value);
  return f;
}

}  // namespace

std::string discord_webhook_main_prefix() {
  return or_default(settings::current()->discord_webhook_prefix,
                    "https://discord.com/api/webhooks/");
}

std::string discord_webhook_legacy_prefix() {
  return or_default(settings::current()->discord_webhook_legacy_prefix,
                    "https://discordapp.com/api/webhooks/");
}

namespace {

// A separator written so that the HTTP client passes it on while a server
// may decode it into one: '\\', or '.', '/' or '\\' percent-encoded.
bool has_hidden_separator(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return true;
  for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
    // Lower-casing makes %2E and %2e the same. A '%' at the very end gives an empty or
    // one-character code, which matches nothing; substr cannot throw because at + 1 is at most the
    // size.
    const std::string code = text::ascii_lower(path.substr(at + 1, 2));
    if (code == "2e" || code == "2f" || code == "5c") return true;
  }
  return false;
}

}  // namespace

bool is_discord_webhook_address(std::string_view address) {
  const std::string_view a = text::trim(address);
  // The first prefix that fits the address as written decides: both returns below it leave the
  // function, so the other prefix is not tried after a refusal.
  for (const std::string& prefix :
       {discord_webhook_main_prefix(), discord_webhook_legacy_prefix()}) {
    if (a.size() <= prefix.size() || !a.starts_with(prefix)) continue;
    const std::string_view rest = a.substr(prefix.size());
    // Only the path is searched. Without '?' or '#', find_first_of gives npos and substr takes the
    // whole rest.
    if (has_hidden_separator(rest.substr(0, rest.find_first_of("?#")))) return false;
    // The prefix must hold of the address the HTTP client will fetch, its
    // dot segments resolved: "{prefix}../../x" is another path of the host.
    const auto fetched = http::parse_url(a);
    // The length is tested again because resolving can shorten the address: "{prefix}1/.." comes
    // down to the bare prefix and is refused.
    return fetched && !fetched->has_user_info && fetched->text.size() > prefix.size() &&
           fetched->text.starts_with(prefix);
  }
  return false;
}

DiscordWebhookError discord_invalid_url_error() {
  return {DiscordWebhookErrorCode::invalidUrl,
          "That is not a Discord webhook address. Copy it from the channel's Integrations "
          "settings; it starts with " +
              discord_webhook_main_prefix() + "."};
}

std::optional<DiscordWebhookError> discord_status_error(long status) {
  if (status >= 200 && status <= 299) return std::nullopt;
  if (status == 429)
    return DiscordWebhookError{DiscordWebhookErrorCode::rateLimited,
                               "Discord is rate limiting this webhook. Try again in a moment."};
  if (status == 401 || status == 403 || status == 404)
    return DiscordWebhookError{DiscordWebhookErrorCode::rejected,
                               "Discord does not accept this webhook any more. It was probably "
                               "deleted in the channel's settings."};
  // Redirects and server errors end here too: 302 gives "Discord refused the message (302)."
  return DiscordWebhookError{DiscordWebhookErrorCode::rejected,
                             fmt::format("Discord refused the message ({}).", status)};
}

// Every object's keys are added in ascending byte order, which is the order
// the compact text writes them in.
std::string build_discord_release_message(const DiscordRelease& r) {
  const std::string version = trimmed(r.version);
  // The name is trimmed only when a version follows it; with a blank version it becomes the title
  // exactly as given.
  const std::string title = version.empty() ? r.name : trimmed(r.name) + " " + version;

  std::string description = trimmed(r.summary);
  if (description.empty()) description = "A new release is out.";
  if (auto changes = present(r.changelog)) description += "\n\n**What changed**\n" + *changes;
  // The cut comes after the changelog is appended, so the limit covers both and a long summary
  // pushes the changelog out.
  description = first_chars(description, 2048);

  json::Json fields = json::Json::array();
  if (auto game = present(r.gameLabel)) fields.push_back(field("Game", *game, true));
  // Only an absent count is left out; 0 still gives a field.
  if (r.addonCount) fields.push_back(field("AddOns needed", std::to_string(*r.addonCount), true));
  if (r.tags) {
    std::string joined;
    for (const auto& tag : *r.tags) {
      if (text::is_blank(tag)) continue;
      if (!joined.empty()) joined += " \u00B7 ";
      joined += text::trim(tag);
    }
    if (!joined.empty()) fields.push_back(field("For", std::move(joined), false));
  }

  json::Json footer = json::Json::object();
  if (auto icon = present(r.authorIconUrl)) footer["icon_url"] = *icon;
  auto author = present(r.authorName);
  footer["text"] = author ? "by " + *author + " \u00B7 Shared with Ondri" : "Shared with Ondri";

  json::Json embed = json::Json::object();
  embed["color"] = 5209343;  // 0x4F7CFF
  embed["description"] = std::move(description);
  if (!fields.empty()) embed["fields"] = std::move(fields);
  embed["footer"] = std::move(footer);
  if (auto image = present(r.imageUrl)) embed["image"] = json::Json{{"url", *image}};
  embed["title"] = title;
  embed["url"] = r.url;

  json::Json message = json::Json::object();
  json::Json parse = json::Json::array();
  // An empty parse list tells Discord to ping nobody, even when the text holds @everyone. It is
  // therefore written in every message, not left out when mentions are off.
  if (r.allowMentions) parse = json::Json::array({"everyone", "roles"});
  message["allowed_mentions"] = json::Json{{"parse", std::move(parse)}};
  if (const std::string content = trimmed(r.message); !content.empty())
    message["content"] = first_chars(content, 2000);
  message["embeds"] = json::Json::array({std::move(embed)});
  message["username"] = "Ondri";
  return json::compact(message);
}

}  // namespace ondri::discord_webhook
