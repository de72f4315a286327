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
  // The call's `args` exactly as the page wrote them ("{}" when it gave none),
  // for the command's own strict reader; nullopt for a raw byte payload.
  std::optional<std::string> args_json;
  // Channel ids ("__channel:7") named by a string anywhere in the arguments.
  std::vector<std::string> channels;
};

// A message that is no call. `id` is the call's id when the message carried a
// readable one, so that the page can still be answered.
struct MalformedCall {
  std::optional<std::int64_t> id;
  std::string reason;
};

// Reads a posted message's envelope without building its arguments: the
// members `id`, `cmd` and `bytes` are read, the text of `args` is handed on
// unchanged. The scan keeps no call stack per nesting level, so no message can
// exhaust the stack of the thread that reads it.
std::expected<InboundCall, MalformedCall> parse_call(std::string_view text);

// `value_or_error_json` is compact JSON text.
std::string answer_message(std::int64_t id, bool ok, std::string_view value_or_error_json);
std::string channel_message(std::string_view channel_id, std::string_view message_json);
std::string event_message(std::string_view event, std::string_view payload_json);

// A JSON string literal for `text` (the framework's own refusal texts).
std::string json_string(std::string_view text);

}  // namespace ondri::framework
