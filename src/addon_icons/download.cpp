/*
 * Streams one icon over HTTP, into a file or into the returned string, and accepts it only when
 * its first bytes match the picture type the address's extension names. The sink callbacks run
 * during the transfer and share `refused`, `received` and `start` with the code after it. The
 * signature is checked once the transfer has succeeded.
 */
#include <chrono>

#include <fmt/format.h>

#include "addon_icons/addon_icons.hpp"
#include "support/fs/fs.hpp"
#include "support/http/http.hpp"

namespace ondri::addon_icons {

std::expected<std::string, std::string> download_icon(const std::string& url,
                                                      const std::filesystem::path* into) {
  using namespace std::chrono_literals;
  constexpr std::string_view kTooLarge = "the file is too large to be an icon";
  http::Request request(http::BodyCap{kMaxIconBytes});
  request.url = url;
  request.limits.total = 15s;
  std::optional<std::string> refused;
  std::string bytes;
  std::uint64_t received = 0;
  // The first bytes, to tell a picture of the address's type from anything else.
  std::string start;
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
    // Compares with the room left, not with a sum: `received` stays at or below kMaxIconBytes, so
    // the subtraction cannot wrap. A piece that fills the cap exactly passes.
    if (piece.size() > kMaxIconBytes - received) {
      refused = kTooLarge;
      return std::unexpected(*refused);
    }
    received += piece.size();
    // The signature may arrive split over several pieces, so each adds just what is still missing.
    if (start.size() < kIconSignatureBytes)
      start.append(piece.substr(0, kIconSignatureBytes - start.size()));
    if (!into) bytes.append(piece);
    return {};
  };
  const auto type = accepted_icon_extension(url);
  auto not_a_picture = [&]() -> std::optional<std::string> {
    if (type && is_icon_of_type(start, *type)) return std::nullopt;
    return fmt::format("the file is not a {} picture",
                       type ? type->stored_extension : std::string_view("known"));
  };
  auto fail = [&](const http::Error& e) -> std::unexpected<std::string> {
    // A reason set by the sink goes first, because the client's error would hide why the transfer
    // was stopped.
    if (refused) return std::unexpected(*refused);
    if (e.kind == http::Error::Kind::too_large) return std::unexpected(std::string(kTooLarge));
    return std::unexpected(e.message);
  };
  if (into) {
    auto done = http::download_to_file(request, *into, sink);
    if (!done) return fail(done.error());
    // The body is already on disk by now, so a file of the wrong type has to be removed again.
    if (auto reason = not_a_picture()) {
      (void)fs::remove_file(*into);
      return std::unexpected(*reason);
    }
    return std::string();
  }
  auto head = http::stream(request, sink);
  if (!head) return fail(head.error());
  if (auto reason = not_a_picture()) return std::unexpected(*reason);
  return bytes;
}

}  // namespace ondri::addon_icons
