/*
 * Answers every send with a requestFailed error and ignores the arguments, while the message
 * builder yields an empty JSON object. The three sending functions have the same signatures as
 * those in post.cpp, so one binary can link only one of the two.
 */
#include "discord_webhook/discord_webhook.hpp"

namespace ondri::discord_webhook {

std::string build_discord_release_message(const DiscordRelease&) { return "{}"; }

Result<void, DiscordWebhookError> post_discord_webhook(const std::string&, const std::string&) {
  return std::unexpected(
      unavailable_error(DiscordWebhookErrorCode::requestFailed, "send_discord_release"));
}

Result<void, DiscordWebhookError> send_discord_release(const std::string&, const DiscordRelease&) {
  return std::unexpected(
      unavailable_error(DiscordWebhookErrorCode::requestFailed, "send_discord_release"));
}

Result<void, DiscordWebhookError> send_discord_test(const std::string&) {
  return std::unexpected(
      unavailable_error(DiscordWebhookErrorCode::requestFailed, "send_discord_test"));
}

}  // namespace ondri::discord_webhook
