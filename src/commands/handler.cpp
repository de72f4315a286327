/*
 * Decodes a command's arguments, runs its work through the runtime and hands the result to the
 * invocation's respond callback. run_command splits the work: prepare, on a handler thread, gives
 * either an immediate answer or a body, and the body goes to the blocking pool. run_inline does
 * everything in one step on the handler thread. While record_argument_keys is active on a thread,
 * both instead run the decoding at once on that thread, only to collect keys, and nothing is
 * posted or answered.
 */
#include "commands/handler.hpp"

#include <fmt/format.h>

#include "commands/runtime.hpp"

namespace ondri::commands {
namespace {

// The keys noted by the arguments made on this thread, while
// record_argument_keys runs.
thread_local std::vector<ArgKey>* t_recording = nullptr;

}  // namespace

// A parse failure is kept rather than thrown, so it surfaces at the first key read and is reported
// under that key.
Args::Args(const Invocation& inv) : recording_(t_recording), command_(inv.name) {
  if (recording_) return;
  if (!inv.args_json) {
    bytes_payload_ = true;
    return;
  }
  auto parsed = json::parse(*inv.args_json);
  if (!parsed) {
    parse_error_ = parsed.error();
  } else {
    args_ = std::move(*parsed);
  }
}

const json::Value* Args::lookup(std::string_view key) const {
  if (bytes_payload_) {
    throw ArgError{std::string(key),
                   fmt::format("command {} expected a value for key {} but the IPC call used a "
                               "bytes payload",
                               command_, key)};
  }
  if (parse_error_) throw ArgError{std::string(key), *parse_error_};
  if (!args_.is_object()) {
    throw ArgError{std::string(key),
                   fmt::format("invalid type: {}, expected a map of arguments", args_.describe())};
  }
  // Checked only for a key that is read: {"a":1,"a":2} fails once a is asked for, instead of one
  // value silently winning.
  if (args_.count(key) > 1)
    throw ArgError{std::string(key), fmt::format("duplicate field `{}`", key)};
  return args_.find(key);
}

// A JSON null counts as present here and goes on to the decoder, while opt_record treats it as
// missing.
const json::Value& Args::present(std::string_view key) const {
  const json::Value* v = lookup(key);
  if (!v) {
    throw ArgError{std::string(key),
                   fmt::format("command {} missing required key {}", command_, key)};
  }
  return *v;
}

void Args::note(std::string_view key, std::string type) const {
  recording_->push_back({std::string(key), std::move(type)});
}

std::string Args::text(std::string_view key) const { return record(key, json::decode_string); }

std::optional<std::string> Args::opt_text(std::string_view key) const {
  return opt_record(key, json::decode_string);
}

std::optional<bool> Args::opt_flag(std::string_view key) const {
  return opt_record(key, json::decode_bool);
}

std::vector<std::string> Args::texts(std::string_view key) const {
  return record(key, json::decode_strings);
}

std::vector<std::uint32_t> Args::u32s(std::string_view key) const {
  return record(key, json::decode_u32s);
}

std::string Args::channel(std::string_view key) const {
  // Has to come before text, which in a recording would note the key under the string type and
  // return an empty id.
  if (recording_) {
    note(key, "channel");
    return {};
  }
  std::string id = text(key);
  if (!runtime_running() || !host().has_channel(id)) {
    throw ArgError{std::string(key),
                   fmt::format("invalid value: string {}, expected a channel opened for this call",
                               json::quote(id))};
  }
  return id;
}

std::string invalid_args_text(const ArgError& e, std::string_view command) {
  return fmt::format("invalid args `{}` for command `{}`: {}", e.key, command, e.reason);
}

FailedTask failed_plain(std::string prefix) {
  return [prefix = std::move(prefix)](const std::string& failure) {
    return error_text(prefix + failure);
  };
}

FailedTask failed_success(std::string value_json) {
  return [value_json = std::move(value_json)](const std::string&) {
    return Answer{true, value_json};
  };
}

namespace {

// Decodes and, on the first bad argument, answers the invalid-args text.
std::optional<std::variant<Body, Answer>> decode(const Invocation& inv, const Prepare& prepare) {
  // args ends with this function while a returned body runs later, so the body must own what was
  // decoded.
  Args args(inv);
  try {
    return prepare(args);
  } catch (const ArgError& e) {
    return std::variant<Body, Answer>(error_text(invalid_args_text(e, inv.name)));
  }
}

}  // namespace

void run_command(Invocation inv, FailedTask failed, Prepare prepare) {
  // Tested on the calling thread, because t_recording is thread-local and a handler on another
  // thread would not see it.
  if (t_recording) {
    Args args(inv);
    try {
      (void)prepare(args);
    } catch (...) {
      // What the empty values make of the decoding after the keys is no
      // part of the keys.
    }
    return;
  }
  auto shared = std::make_shared<Invocation>(std::move(inv));
  post_handler([shared, failed = std::move(failed), prepare = std::move(prepare)]() mutable {
    std::optional<std::variant<Body, Answer>> step;
    try {
      step = decode(*shared, prepare);
    } catch (const std::exception& e) {
      step = std::variant<Body, Answer>(error_text(e.what()));
    } catch (...) {
      // Every call is answered once, even after a fault nobody foresaw.
      step = std::variant<Body, Answer>(error_text(shared->name + " failed."));
    }
    if (auto* answer = std::get_if<Answer>(&*step)) {
      shared->respond(std::move(*answer));
      return;
    }
    spawn_blocking(std::move(std::get<Body>(*step)),
                   [shared, failed = std::move(failed)](TaskOutcome outcome) {
                     // An error Answer returned by the body is still an outcome and goes out
                     // unchanged; failed words only a task that ended without one.
                     shared->respond(outcome ? std::move(*outcome) : failed(outcome.error()));
                   });
  });
}

void run_inline(Invocation inv, std::function<Answer(Args&)> work) {
  if (t_recording) {
    Args args(inv);
    try {
      (void)work(args);
    } catch (...) {
      // As above.
    }
    return;
  }
  auto shared = std::make_shared<Invocation>(std::move(inv));
  post_handler([shared, work = std::move(work)] {
    Answer answer;
    Args args(*shared);
    try {
      answer = work(args);
    } catch (const ArgError& e) {
      // ArgError does not derive from std::exception, so without this clause it would fall to the
      // last one and lose its key and reason.
      answer = error_text(invalid_args_text(e, shared->name));
    } catch (const std::exception& e) {
      answer = error_text(e.what());
    } catch (...) {
      answer = error_text(shared->name + " failed.");
    }
    shared->respond(std::move(answer));
  });
}

std::vector<ArgKey> record_argument_keys(const Command& command) {
  std::vector<ArgKey> keys;
  t_recording = &keys;
  // Declared after keys, so it is destroyed first and clears the pointer before the vector goes,
  // also when the handler throws.
  struct Stop {
    ~Stop() { t_recording = nullptr; }
  } stop;
  command.handler(Invocation{std::string(command.name), "{}", "", [](Answer) {}});
  return keys;
}

}  // namespace ondri::commands
