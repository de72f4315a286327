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

}  // namespace ondri::discord_webhook
