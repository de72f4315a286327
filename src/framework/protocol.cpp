#include "framework/protocol.hpp"

#include <nlohmann/json.hpp>

namespace ondri::framework {
namespace {

void collect_channels(const nlohmann::json& v, std::vector<std::string>& out) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s.starts_with(kChannelPrefix) && s.size() > kChannelPrefix.size()) out.push_back(s);
  } else if (v.is_structured()) {
    for (const auto& child : v) collect_channels(child, out);
  }
}

}  // namespace

std::expected<InboundCall, std::string> parse_call(std::string_view text) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected("not a JSON object");
  auto id = doc.find("id");
  if (id == doc.end() || !id->is_number_integer()) return std::unexpected("no numeric id");
  auto cmd = doc.find("cmd");
  if (cmd == doc.end() || !cmd->is_string()) return std::unexpected("no command name");
  InboundCall call;
  call.id = id->get<std::int64_t>();
  call.cmd = cmd->get<std::string>();
  auto bytes = doc.find("bytes");
  if (bytes != doc.end() && bytes->is_boolean() && bytes->get<bool>()) return call;
  auto args = doc.find("args");
  if (args == doc.end() || args->is_null()) {
    call.args_json = "{}";
  } else {
    collect_channels(*args, call.channels);
    call.args_json = args->dump();
  }
  return call;
}

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string answer_message(std::int64_t id, bool ok, std::string_view value_or_error_json) {
  std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":" + (ok ? "true" : "false");
  out += ok ? ",\"value\":" : ",\"error\":";
  out += value_or_error_json.empty() ? std::string_view("null") : value_or_error_json;
  out += '}';
  return out;
}

std::string channel_message(std::string_view channel_id, std::string_view message_json) {
  std::string out = "{\"channel\":" + json_string(channel_id) + ",\"message\":";
  out += message_json.empty() ? std::string_view("null") : message_json;
  out += '}';
  return out;
}

std::string event_message(std::string_view event, std::string_view payload_json) {
  std::string out = "{\"event\":" + json_string(event) + ",\"payload\":";
  out += payload_json.empty() ? std::string_view("null") : payload_json;
  out += '}';
  return out;
}

}  // namespace ondri::framework
