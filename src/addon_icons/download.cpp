#include <chrono>

#include <fmt/format.h>

#include "addon_icons/addon_icons.hpp"
#include "support/http/http.hpp"

namespace ondri::addon_icons {

std::expected<std::string, std::string> download_icon(const std::string& url,
                                                      const std::filesystem::path* into) {
  using namespace std::chrono_literals;
  constexpr std::string_view kTooLarge = "the file is too large to be an icon";
  http::Request request;
  request.url = url;
  request.limits.total = 15s;
  std::optional<std::string> refused;
  std::string bytes;
  std::uint64_t received = 0;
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
    if (piece.size() > kMaxIconBytes - received) {
      refused = kTooLarge;
      return std::unexpected(*refused);
    }
    received += piece.size();
    if (!into) bytes.append(piece);
    return {};
  };
  auto fail = [&](const http::Error& e) -> std::unexpected<std::string> {
    if (refused) return std::unexpected(*refused);
    return std::unexpected(e.message);
  };
  if (into) {
    auto done = http::download_to_file(request, *into, sink);
    if (!done) return fail(done.error());
    return std::string();
  }
  auto head = http::stream(request, sink);
  if (!head) return fail(head.error());
  return bytes;
}

}  // namespace ondri::addon_icons
