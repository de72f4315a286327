// Release notices and the connection test sent to a Discord webhook.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace ondri::discord_webhook {

ONDRI_WIRE_ENUM(DiscordWebhookErrorCode, invalidUrl, rejected, rateLimited, requestFailed);
using DiscordWebhookError = ErrorRecord<DiscordWebhookErrorCode>;

struct DiscordRelease {
  std::string name;
  std::string version;
  std::string summary;
  std::string url;
  std::optional<std::string> imageUrl;
  std::optional<std::string> authorName;
  std::optional<std::string> authorIconUrl;
  std::string message;         // empty when absent
  bool allowMentions = false;  // false when absent
  std::optional<std::string> gameLabel;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::uint32_t> addonCount;
  std::optional<std::string> changelog;
  bool operator==(const DiscordRelease&) const = default;
};

// The webhook message of a release, as JSON text.
std::string build_discord_release_message(const DiscordRelease& release);
// POSTs `message_json` to the webhook after checking its address.
Result<void, DiscordWebhookError> post_discord_webhook(const std::string& webhook_url,
                                                       const std::string& message_json);
// build_discord_release_message, then post_discord_webhook.
Result<void, DiscordWebhookError> send_discord_release(const std::string& webhook_url,
                                                       const DiscordRelease& release);
Result<void, DiscordWebhookError> send_discord_test(const std::string& webhook_url);

// Settings (environment variables, read on every call): the two accepted
// address prefixes, scheme, host and "/api/webhooks/".
//   ONDRI_DISCORD_WEBHOOK_PREFIX         default "https://discord.com/api/webhooks/"
//   ONDRI_DISCORD_WEBHOOK_LEGACY_PREFIX  default "https://discordapp.com/api/webhooks/"
std::string discord_webhook_main_prefix();
std::string discord_webhook_legacy_prefix();

// After trimming Unicode white space: longer than a prefix and beginning with
// it, byte for byte, both as written and as the HTTP client will fetch it
// (dot segments resolved); no '\\' and no percent-encoded '.', '/' or '\\'
// in its path after the prefix.
bool is_discord_webhook_address(std::string_view address);

// The connection test's message.
inline constexpr std::string_view kSendDiscordTestBody =
    R"({"allowed_mentions":{"parse":[]},"content":"Ondri is connected. New releases you publish will be announced here.","username":"Ondri"})";

// The error of Discord's answer status; nothing for 200 to 299.
std::optional<DiscordWebhookError> discord_status_error(long status);
// The refusal of an address that is not a webhook; it names the main prefix
// and never the address.
DiscordWebhookError discord_invalid_url_error();

}  // namespace ondri::discord_webhook
