// The shape every command handler shares: decode the arguments by key (the
// first bad one ends the call with "invalid args ..."), run the body once on
// the blocking pool, answer its value or its module's error, or the
// command's failed-task error when the body threw.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/commands.hpp"
#include "commands/invocation.hpp"
#include "support/json/json.hpp"
#include "support/json/record_fields.hpp"

namespace ondri::commands {

// Thrown by Args while decoding; turned into the invalid-arguments answer.
struct ArgError {
  std::string key;
  std::string reason;
};

// The call's arguments, read member by member. Keys are exact; members that
// no argument names are ignored. Made while record_argument_keys
// (commands.hpp) runs on this thread, the arguments instead note each key
// read and its type, and give an empty value of that type.
class Args {
 public:
  explicit Args(const Invocation& inv);

  const std::string& command() const { return command_; }

  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  std::optional<bool> opt_flag(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  std::vector<std::uint32_t> u32s(std::string_view key) const;
  // A progress channel the bridge opened for this call.
  std::string channel(std::string_view key) const;

  template <typename F>
  auto record(std::string_view key, F&& decode) const {
    using T = decltype(decode(std::declval<const json::Value&>()));
    if (recording_) {
      note(key, json::TypeName<T>::name());
      return T{};
    }
    const json::Value& v = present(key);
    try {
      return decode(v);
    } catch (const json::DecodeError& e) {
      throw ArgError{std::string(key), e.what()};
    }
  }
  template <typename F>
  auto opt_record(std::string_view key, F&& decode) const
      -> std::optional<decltype(decode(std::declval<const json::Value&>()))> {
    using T = decltype(decode(std::declval<const json::Value&>()));
    if (recording_) {
      note(key, json::TypeName<T>::name() + "?");
      return std::nullopt;
    }
    const json::Value* v = lookup(key);
    if (!v || v->is_null()) return std::nullopt;
    try {
      return decode(*v);
    } catch (const json::DecodeError& e) {
      throw ArgError{std::string(key), e.what()};
    }
  }

 private:
  const json::Value* lookup(std::string_view key) const;  // nullptr: missing
  const json::Value& present(std::string_view key) const;
  void note(std::string_view key, std::string type) const;

  std::vector<ArgKey>* recording_ = nullptr;
  std::string command_;
  bool bytes_payload_ = false;
  std::optional<std::string> parse_error_;
  json::Value args_;
};

std::string invalid_args_text(const ArgError& e, std::string_view command);

// What a failed task answers for one command.
using FailedTask = std::function<Answer(const std::string& failure_text)>;
// An error record with the module's generic code behind a prefix.
template <typename Code>
FailedTask failed_record(Code code, std::string prefix);
FailedTask failed_plain(std::string prefix);
FailedTask failed_success(std::string value_json);

using Body = std::function<Answer()>;
// Decodes on a handler thread: a body to run, or an answer given at once.
using Prepare = std::function<std::variant<Body, Answer>(Args&)>;

// The whole lifecycle of a command that runs a blocking task.
void run_command(Invocation inv, FailedTask failed, Prepare prepare);
// A command that does its short work on the handler thread.
void run_inline(Invocation inv, std::function<Answer(Args&)> work);

}  // namespace ondri::commands

#include "commands/encode.hpp"

namespace ondri::commands {
template <typename Code>
FailedTask failed_record(Code code, std::string prefix) {
  return [code, prefix = std::move(prefix)](const std::string& failure) {
    return error(ErrorRecord<Code>{code, prefix + failure});
  };
}
}  // namespace ondri::commands
