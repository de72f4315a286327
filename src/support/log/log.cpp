/*
 * Carries records from named loggers through one shared distributing sink to standard output and a
 * size-limited file. get() finds or makes a logger bound to that sink, and init() exchanges the
 * sinks inside it, so loggers handed out earlier follow the change without being touched. Each
 * sink owns its own line formatter, which escapes the message before it is written.
 */
#include "support/log/log.hpp"

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "support/fs/fs.hpp"
#include "support/sync/sync.hpp"
#include "support/text/text.hpp"

namespace ondri::log {
namespace {

class LevelWordFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    auto word = level_word(msg.level);
    dest.append(word.data(), word.data() + word.size());
  }
  // A pattern formatter copies its custom flags through clone() when it is itself cloned.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelWordFlag>();
  }
};

class EscapedMessageFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    const std::string text =
        escape_controls(std::string_view(msg.payload.data(), msg.payload.size()));
    dest.append(text.data(), text.data() + text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<EscapedMessageFlag>();
  }
};

// Both flags must be added before set_pattern, which compiles the pattern and looks up '*' and '&'
// among the flags known by then.
std::unique_ptr<spdlog::formatter> line_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  f->add_flag<LevelWordFlag>('*');
  f->add_flag<EscapedMessageFlag>('&').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %&");
  return f;
}

// Appends whole lines to one file; starts it afresh when a record would take
// a non-empty file past the limit. A record longer than the limit is still
// written whole into an empty file.
class RestartingFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RestartingFileSink(std::filesystem::path path) : path_(std::move(path)) {
    if (auto st = fs::status(path_, fs::Follow::yes);
        st && st->is_file() && st->size >= kMaxLogFileBytes)
      (void)fs::remove_file(path_);
    open("ab");
  }
  ~RestartingFileSink() override {
    if (file_) std::fclose(file_);
  }

 protected:
  // Runs under the base sink's mutex, so file_ and size_ need no lock of their own. The line is
  // formatted first because the limit applies to its full length, prefix and line end included.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (!file_) return;
    // Reaching the limit exactly is allowed: 39,955 bytes plus a 45-byte line makes 40,000 and is
    // appended, while 39,956 plus 45 starts the file afresh. The test for a non-empty file lets an
    // oversized record through without a pointless restart.
    if (size_ > 0 && size_ + line.size() > kMaxLogFileBytes) {
      std::fclose(file_);
      file_ = nullptr;
      (void)fs::remove_file(path_);
      // This mode truncates, so the file begins empty even if the removal failed and the old one
      // is still there.
      open("wb");
      if (!file_) return;
    }
    // Counts the bytes fwrite accepted, so size_ follows the file without asking the file system
    // for each record.
    size_ += std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
  }
  void flush_() override {
    if (file_) std::fflush(file_);
  }

 private:
  void open(const char* mode) {
    file_ = std::fopen(path_.c_str(), mode);
    size_ = 0;
    if (file_) {
      // The starting position of a stream opened for appending is not the same everywhere; seeking
      // to the end makes ftell give the length already there. A failed ftell (-1) counts as empty.
      std::fseek(file_, 0, SEEK_END);
      long pos = std::ftell(file_);
      size_ = pos > 0 ? static_cast<std::uint64_t>(pos) : 0;
    }
  }

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};

// The mutex guards the logger map alone. The targets pointer is set once here and not reassigned;
// the sink it points to does its own locking when its list is replaced.
struct State {
  sync::Mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> targets = make_targets();
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers ONDRI_GUARDED_BY(mutex);

  static std::shared_ptr<spdlog::sinks::dist_sink_mt> make_targets() {
    auto d = std::make_shared<spdlog::sinks::dist_sink_mt>();
    auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    out->set_formatter(line_formatter());
    d->add_sink(out);
    return d;
  }
};

State& state() {
  static State* s = new State();  // lives as long as the process; loggers may log at exit
  return *s;
}

}  // namespace

// Each pass takes at least one byte off the front, so the loop ends on malformed input too. A
// backslash is printable and passes unchanged, so the result cannot be turned back into the
// original: a real line break and a typed \n look alike.
std::string escape_controls(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  while (!message.empty()) {
    const auto c = static_cast<unsigned char>(message[0]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      message.remove_prefix(1);
      continue;
    }
    if (c == '\n' || c == '\r' || c == '\t') {
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
      message.remove_prefix(1);
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = c >= 0x80 ? text::utf8_sequence(message, 0, cp) : 0;
    if (n == 0) {
      out += fmt::format("\\x{:02X}", c);
      message.remove_prefix(1);
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(cp));
      message.remove_prefix(n);
    } else {
      out.append(message.substr(0, n));
      message.remove_prefix(n);
    }
  }
  return out;
}

std::string_view level_word(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "TRACE";
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARN";
    case spdlog::level::err:
    case spdlog::level::critical:
      return "ERROR";
    default:
      return "INFO";
  }
}

// A variable that is set but empty counts as unset. With neither variable usable, the folder lies
// under the system's temporary directory.
std::filesystem::path default_folder() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "app.ondri.desktop" / "logs";
}

bool init(const Options& options) {
  std::vector<spdlog::sink_ptr> sinks;
  if (options.to_stdout) {
    auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    out->set_formatter(line_formatter());
    sinks.push_back(out);
  }
  auto folder = options.folder.value_or(default_folder());
  bool ok = fs::create_directories(folder).has_value();
  if (ok) {
    auto file = std::make_shared<RestartingFileSink>(folder / kLogFileName);
    file->set_formatter(line_formatter());
    sinks.push_back(file);
  }
  // The list is complete before it is swapped in, so a record logged meanwhile meets either the
  // old set of sinks or the new one.
  state().targets->set_sinks(std::move(sinks));
  return ok;
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  auto& s = state();
  // Held over both the search and the insertion, so two threads asking for the same new name get
  // the same logger.
  sync::MutexLock lock(s.mutex);
  std::string name(target);
  if (auto it = s.loggers.find(name); it != s.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(name, s.targets);
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  s.loggers.emplace(name, logger);
  return logger;
}

}  // namespace ondri::log
