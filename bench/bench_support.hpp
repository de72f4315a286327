// What the benchmarks share: child runs (of the benchmark itself in one of
// its modes, so that its peak memory is its own, or of the tool a user would
// use instead) with their time, CPU and peak memory; the options and the
// scratch folder of a run; the load line; fixture data for the archive
// benchmarks.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values);

inline double in_mb(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }
inline double in_mib(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// One finished child process.
struct ChildRun {
  int status = -1;  // its exit code; -1 when a signal ended it, 127 when it did not start
  double seconds = 0;
  double cpu_seconds = 0;  // user and system, its own and its waited-for children's
  // The peak resident size of it or any of its waited-for children. A forked
  // child starts with our resident pages, so this is never below our size at
  // the fork: keep the parent small before the runs that matter.
  long max_rss_kib = 0;
  std::string out;  // its standard output when captured, trailing newlines dropped

  double peak_mib() const { return static_cast<double>(max_rss_kib) / 1024.0; }
};

struct SpawnOptions {
  // ONDRI_PROGRAM_DIR for the child: where its settings, restore points and jobs live.
  std::optional<stdfs::path> program_dir;
  std::vector<std::string> env;  // NAME=value entries over this process's environment
  bool capture_stdout = false;   // into ChildRun::out; otherwise it shares ours
};

// Runs argv (argv[0] looked up on PATH unless it holds a '/') to its end.
ChildRun spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Runs this benchmark's own executable with args (a child mode of its main).
ChildRun spawn_self(const std::vector<std::string>& args, const SpawnOptions& options = {});

// Runs a command line through /bin/sh, as std::system does.
ChildRun run_shell(const std::string& command, const SpawnOptions& options = {});

// The text in single quotes for /bin/sh.
std::string shell_quote(std::string_view text);

// The value after `name` among the arguments (the last one given).
std::optional<std::string> option(const std::vector<std::string>& args, std::string_view name);
std::uint64_t option_u64(const std::vector<std::string>& args, std::string_view name,
                         std::uint64_t fallback);
std::uint64_t env_u64(const char* name, std::uint64_t fallback);

// The folder a run works in: `keep` when given (left for the next run),
// otherwise a fresh one under the temporary folder named after the run.
stdfs::path bench_root(const std::optional<std::string>& keep, std::string_view name);

// The one-minute load with a reminder that timings want an idle machine.
std::string load_note();
// The one, five and fifteen minute loads as /proc/loadavg has them.
std::string load_averages();

// Reads a file once so that the timed tools find it in the page cache.
void warm_page_cache(const stdfs::path& file);

// An installation of `files` account SavedVariables of `bytes` each, of
// random letters that deflate poorly (about 6 bits of 8 carry information):
// the hardest case for the memory of whatever reads or writes them whole.
// Returns the game folder, root/worst/_retail_.
stdfs::path build_poorly_compressible(const stdfs::path& root, int files, std::size_t bytes);

// Lua-like text with the variety of real AddOn code and SavedVariables:
// files are slices of one pool of generated lines.
std::string make_pool(std::mt19937_64& rng);

// About target_bytes in 40,000 AddOn and WTF files under game, built once
// and kept (a marker holds its size). Returns the bytes written.
std::uint64_t build_fixture(const stdfs::path& game, std::uint64_t target_bytes);

}  // namespace bench
