#include <chrono>

#include "discord_webhook/discord_webhook.hpp"
#include "support/http/http.hpp"
#include "support/text/text.hpp"

namespace ondri::discord_webhook {
namespace {
// What a webhook's answer may bring beside its head; its body is never read.
constexpr std::uint64_t kDiscordAnswerBytes = 64 * 1024;
}  // namespace

// One POST of 15 seconds at most, no redirect (the address is the secret),
// no retry. Only the status is read: the request ends with the answer's head.
Result<void, DiscordWebhookError> post_discord_webhook(const std::string& webhook_url,
                                                       const std::string& message_json) {
  using namespace std::chrono_literals;
  const std::string_view address = text::trim(webhook_url);
  if (!is_discord_webhook_address(address)) return std::unexpected(discord_invalid_url_error());
  http::Request request(http::BodyCap{kDiscordAnswerBytes});
  request.method = http::Method::post;
  request.url = std::string(address);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = message_json;
  request.limits.total = 15s;
  request.redirects = http::Redirects::none;

  std::optional<int> status;
  http::Sink sink;
  sink.on_head = [&](const http::Head& head) -> std::expected<void, std::string> {
    status = head.status;
    return std::unexpected(std::string("the answer's body is not read"));
  };
  auto head = http::stream(request, sink);
  if (!status) {
    return std::unexpected(DiscordWebhookError{
        DiscordWebhookErrorCode::requestFailed,
        head ? std::string("Discord sent no answer.") : std::move(head.error().message)});
  }
  if (auto e = discord_status_error(*status)) return std::unexpected(std::move(*e));
  return {};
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
