#include <chrono>

#include <fmt/format.h>

#include "addon_icons/addon_icons.hpp"
#include "support/http/http.hpp"

namespace ondri::addon_icons {

std::expected<std::string, std::string> download_icon(const std::string& url) {
  using namespace std::chrono_literals;
  constexpr std::string_view kTooLarge = "the file is too large to be an icon";
  http::Request request;
  request.url = url;
  request.limits.total = 15s;
  std::optional<std::string> refused;
  std::string bytes;
  http::Sink sink;
  sink.on_head = [&](const http::Head& head) -> std::expected<void, std::string> {
    if (!head.success())
      refused = fmt::format("the server answered {}", head.status);
    else if (head.content_length && *head.content_length > kMaxIconBytes)
      refused = kTooLarge;
    if (refused) return std::unexpected(*refused);
    return {};
  };
  sink.on_data = [&](std::string_view piece) -> std::expected<void, std::string> {
    if (piece.size() > kMaxIconBytes - bytes.size()) {
      refused = kTooLarge;
      return std::unexpected(*refused);
    }
    bytes.append(piece);
    return {};
  };
  auto head = http::stream(request, sink);
  if (refused) return std::unexpected(*refused);
  if (!head) return std::unexpected(head.error().message);
  return bytes;
}

}  // namespace ondri::addon_icons
