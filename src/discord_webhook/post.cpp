#include "discord_webhook/discord_webhook.hpp"

#include "support/text/text.hpp"

namespace ondri::discord_webhook {

Result<void, DiscordWebhookError> post_discord_webhook(const std::string& webhook_url,
                                                       const std::string&) {
  if (!is_discord_webhook_address(webhook_url)) return std::unexpected(discord_invalid_url_error());
  return std::unexpected(DiscordWebhookError{DiscordWebhookErrorCode::requestFailed,
                                             "Discord messages are not available in this build."});
}

Result<void, DiscordWebhookError> send_discord_release(const std::string& webhook_url,
                                                       const DiscordRelease& release) {
  // The message is built first and dropped when the address is refused.
  const std::string message = build_discord_release_message(release);
  return post_discord_webhook(webhook_url, message);
}

Result<void, DiscordWebhookError> send_discord_test(const std::string& webhook_url) {
  return post_discord_webhook(webhook_url, std::string(kSendDiscordTestBody));
}

}  // namespace ondri::discord_webhook
