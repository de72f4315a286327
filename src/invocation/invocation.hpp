// One call of a program command as the window framework hands it over and
// the command layer answers it: one invocation in, exactly one answer out.
// Neither side needs the other for these records.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondri {

// One answer of one call. `json` is compact JSON text: the success value when
// `ok`, otherwise the error value (an error record, or a plain JSON string).
struct Answer {
  bool ok = false;
  std::string json;
  bool operator==(const Answer&) const = default;
};

// Called exactly once per invocation, from any thread; the framework posts the
// answer to its main loop.
using Responder = std::function<void(Answer)>;

struct Invocation {
  std::string name;
  // The call's argument object as JSON text; nullopt when the call carried a
  // raw byte payload instead.
  std::optional<std::string> args_json;
  std::string window_label;
  Responder respond;
};

// A name filter of a file dialog: "Pictures" with {"png", "jpg"}.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

}  // namespace ondri
