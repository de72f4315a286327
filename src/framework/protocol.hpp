// The text protocol between the page and the native side of the bridge. The
// page posts one JSON text per call; everything the native side sends back
// (answers, channel messages, events) is one JSON text handed to the page's
// `window.__ondri_receive`, always on the same ordered path.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondri::framework {

inline constexpr std::string_view kChannelPrefix = "__channel:";

struct InboundCall {
  std::int64_t id = 0;
  std::string cmd;
  // The argument object as compact JSON text; nullopt for a raw byte payload.
  std::optional<std::string> args_json;
  // Channel ids ("__channel:7") named anywhere in the arguments.
  std::vector<std::string> channels;
};

// Parses a posted message. Fails with a short reason when it is no call.
std::expected<InboundCall, std::string> parse_call(std::string_view text);

// `value_or_error_json` is compact JSON text.
std::string answer_message(std::int64_t id, bool ok, std::string_view value_or_error_json);
std::string channel_message(std::string_view channel_id, std::string_view message_json);
std::string event_message(std::string_view event, std::string_view payload_json);

// A JSON string literal for `text` (the framework's own refusal texts).
std::string json_string(std::string_view text);

}  // namespace ondri::framework
