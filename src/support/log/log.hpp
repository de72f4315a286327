// The program's log: every record of level Info and above goes, as one whole
// line, to standard output and to the log file:
//   [2024-05-01][12:00:00][ondri_lib::wtf_scanner][WARN] message
// Dates and times are UTC. The file is "Ondri.log" in the folder "logs" of
// the per-user data folder "app.ondri.desktop" ($XDG_DATA_HOME, else
// ~/.local/share). When a record would take a non-empty file past 40,000
// bytes, or at start when the file already holds that much, the file is
// deleted and begun afresh; no older file is kept. A message's control
// characters are written escaped, so that a text from outside (a server's
// answer, a file name) can neither begin a line of its own nor send a
// terminal its escape codes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

namespace ondri::log {

inline constexpr std::uint64_t kMaxLogFileBytes = 40'000;
inline constexpr std::string_view kLogFileName = "Ondri.log";

struct Options {
  // The folder that holds the log file; default: the per-user one above.
  std::optional<std::filesystem::path> folder;
  bool to_stdout = true;
};

// The default log folder.
std::filesystem::path default_folder();

// Sets up the two targets. Loggers handed out before still work: until then
// they write to standard output only. Calling it again replaces the targets
// (tests point the file elsewhere). Fails only when the folder cannot be made;
// then records still go to standard output.
bool init(const Options& options = {});

// The logger of a target: "ondri_lib" or "ondri_lib::<module>".
std::shared_ptr<spdlog::logger> get(std::string_view target);
inline std::shared_ptr<spdlog::logger> module(std::string_view name) {
  return get(std::string("ondri_lib::").append(name));
}

// `message` as a record carries it: line breaks and tabs as \n, \r and \t,
// other C0 controls, DEL and bytes that are no UTF-8 as \xNN, C1 controls
// and the Unicode line and paragraph separators as \uNNNN.
std::string escape_controls(std::string_view message);

// The upper-case level word of a record: ERROR, WARN, INFO, DEBUG, TRACE.
std::string_view level_word(spdlog::level::level_enum level);

}  // namespace ondri::log
