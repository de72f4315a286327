/*
 * Runs child processes and measures their time, CPU and peak memory, reads benchmark options, and
 * generates fixture files. The three public ways to start a child end in one private function that
 * forks, executes, drains the captured output, then waits and fills the result. An entry point
 * picks its scratch folder from its options, builds or reuses fixture data there, and then times
 * children against it. Generated data comes from fixed seeds, and a marker file written last tells
 * a later run that a fixture is complete.
 */
#include "bench_support.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

extern char** environ;

namespace bench {

// Takes the values by copy, so sorting leaves the caller's order alone. Three rounds of 5, 2 and 9
// sort to 2, 5, 9, and index 3 / 2 = 1 gives 5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

namespace {

double cpu_of(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// This process's environment with the options' entries in place of the
// same names.
std::vector<std::string> child_environment(const SpawnOptions& options) {
  std::vector<std::string> set = options.env;
  if (options.program_dir) set.push_back("ONDRI_PROGRAM_DIR=" + options.program_dir->string());
  // An entry without '=' counts as all name, since find then returns npos and substr keeps the
  // whole text.
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (std::none_of(set.begin(), set.end(),
                     [&](const std::string& s) { return name_of(s) == name_of(entry); }))
      out.emplace_back(entry);
  }
  out.insert(out.end(), set.begin(), set.end());
  return out;
}

// The pointers lead into the strings' own buffers, so the vector must outlive the result and stay
// unchanged. The closing null is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Runs `file` (looked up on PATH unless it holds a '/') with argv. A fork
// and exec: the child's peak memory counts from the resident size it starts
// with, ours at the fork (a vfork-like spawn, sharing our memory until the
// exec, would count our own peak instead).
ChildRun run_child(const std::string& file, const std::vector<std::string>& argv,
                   const SpawnOptions& options) {
  ChildRun run;
  // Built before the fork, so the child has nothing left to allocate and only redirects and
  // executes.
  std::vector<std::string> args = argv, env = child_environment(options);
  const auto argp = pointers(args), envp = pointers(env);
  int fds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the new program; the copy dup2 makes as descriptor 1
  // doesn't inherit that flag and stays open. If the pipe can't be made, the status remains -1.
  if (options.capture_stdout && pipe2(fds, O_CLOEXEC) != 0) return run;
  // What we printed comes before what the child prints.
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (options.capture_stdout) dup2(fds[1], 1);
    execvpe(file.c_str(), argp.data(), envp.data());
    // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers copied
    // from the parent, which exit would run and flush a second time.
    _exit(127);
  }
  // The parent has to drop its write end before reading, or the read loop below would never see
  // end of file.
  if (options.capture_stdout) close(fds[1]);
  if (pid < 0) {
    if (options.capture_stdout) close(fds[0]);
    fmt::print(stderr, "cannot start {}: {}\n", file, std::strerror(errno));
    run.status = 127;
    return run;
  }
  if (options.capture_stdout) {
    char buf[4096];
    ssize_t n;
    // Drained before the wait: a child that filled the pipe while we waited for its exit would
    // block forever. An interrupted read gives a negative n, which retries without appending.
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) run.out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    while (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this child, where getrusage with RUSAGE_CHILDREN would mix in
  // earlier runs.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = seconds_since(start);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.cpu_seconds = cpu_of(usage);
  // Linux gives ru_maxrss in KiB, so no conversion is needed.
  run.max_rss_kib = usage.ru_maxrss;
  return run;
}

}  // namespace

ChildRun spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  // at() throws on an empty argv instead of reading past its end.
  return run_child(argv.at(0), argv, options);
}

ChildRun spawn_self(const std::vector<std::string>& args, const SpawnOptions& options) {
  // The running executable itself, even when a rebuild has replaced its file.
  std::vector<std::string> argv{program_invocation_name};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_child("/proc/self/exe", argv, options);
}

ChildRun run_shell(const std::string& command, const SpawnOptions& options) {
  return spawn({"/bin/sh", "-c", command}, options);
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // A single quote can't be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::optional<std::string> option(const std::vector<std::string>& args, std::string_view name) {
  std::optional<std::string> value;
  // Stops one short of the end, so a name given as the last argument has no value and is ignored.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) value = args[i + 1];
  return value;
}

std::uint64_t option_u64(const std::vector<std::string>& args, std::string_view name,
                         std::uint64_t fallback) {
  const auto value = option(args, name);
  // stoull throws when the value doesn't start with a number, which ends a benchmark that doesn't
  // catch it.
  return value ? std::stoull(*value) : fallback;
}

std::uint64_t env_u64(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value ? std::stoull(value) : fallback;
}

stdfs::path bench_root(const std::optional<std::string>& keep, std::string_view name) {
  // The process id keeps simultaneous runs apart. The folder is only named here, not created.
  return keep ? stdfs::path(*keep)
              : stdfs::temp_directory_path() / fmt::format("ondri-{}-bench-{}", name, getpid());
}

std::string load_note() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1
             ? fmt::format("{:.1f} (timings are only fair on an idle machine)", load[0])
             : "?";
}

std::string load_averages() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

void warm_page_cache(const stdfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buf(1 << 20);
  // The last, partial block sets the fail state but has a nonzero gcount; the read after it gets
  // nothing and ends the loop.
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
  }
}

stdfs::path build_poorly_compressible(const stdfs::path& root, int files, std::size_t bytes) {
  const stdfs::path game = root / "worst" / "_retail_";
  const stdfs::path saved = game / "WTF" / "Account" / "ACC" / "SavedVariables";
  stdfs::create_directories(game / "Interface" / "AddOns");
  stdfs::create_directories(saved);
  std::string block(bytes, '\0');
  // The xorshift state must not start at zero, because it would stay zero. A fixed start gives the
  // same block on each run.
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (auto& c : block) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>('A' + (x >> 58));  // 64 letters
  }
  for (int i = 0; i < files; ++i) {
    block[0] = static_cast<char>('a' + i % 26);  // no two files alike
    std::ofstream(saved / fmt::format("F{:02}.lua", i), std::ios::binary)
        .write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return game;
}

std::string make_pool(std::mt19937_64& rng) {
  static const char* words[] = {"frame",    "unit",    "health",  "power",   "aura",   "spell",
                                "cooldown", "profile", "enabled", "anchor",  "point",  "width",
                                "height",   "font",    "color",   "texture", "border", "scale",
                                "alpha",    "party",   "raid",    "target",  "focus",  "player",
                                "castbar",  "buff",    "debuff",  "name"};
  std::string pool;
  pool.reserve(8 << 20);
  std::uniform_int_distribution<int> w(0, std::size(words) - 1), d(0, 99999), kind(0, 5);
  // Stops with the first addition that reaches 8 MiB, so the pool is always longer than the 1 MiB
  // slices build_fixture cuts from it.
  while (pool.size() < (8u << 20)) {
    switch (kind(rng)) {
      case 0:
        pool += fmt::format("local {}_{} = {}\n", words[w(rng)], d(rng), d(rng));
        break;
      case 1:
        pool += fmt::format("    [\"{}{}\"] = {{ {} = true, {} = {}.{} }},\n", words[w(rng)],
                            d(rng), words[w(rng)], words[w(rng)], d(rng) % 100, d(rng));
        break;
      case 2:
        pool +=
            fmt::format("function {}:{}_{}(self, {})\n  return self.{} or {}\nend\n", words[w(rng)],
                        words[w(rng)], d(rng), words[w(rng)], words[w(rng)], d(rng));
        break;
      case 3:
        pool += fmt::format("  <Anchor point=\"{}\" relativeTo=\"{}{}\" x=\"{}\" y=\"-{}\"/>\n",
                            words[w(rng)], words[w(rng)], d(rng), d(rng) % 400, d(rng) % 300);
        break;
      // Takes kinds 4 and 5, so about a third of the draws land here.
      default:
        pool += fmt::format("    [\"{}\"] = \"{} {} {}\",\n", d(rng), words[w(rng)], words[w(rng)],
                            d(rng));
        break;
    }
  }
  return pool;
}

std::uint64_t build_fixture(const stdfs::path& game, std::uint64_t target_bytes) {
  const stdfs::path marker = game / ".bench-fixture";
  // A finished fixture is reused whatever target_bytes asks for now; a different size needs
  // another folder or the marker removed.
  if (stdfs::exists(marker)) {
    std::ifstream in(marker);
    std::uint64_t size = 0;
    in >> size;
    return size;
  }
  // Without a marker the folder may hold a half-built fixture, so everything in it is deleted.
  stdfs::remove_all(game);
  std::mt19937_64 rng(42);
  const std::string pool = make_pool(rng);
  // The highest offset leaves a full 1 MiB before the pool's end, so no slice runs past it.
  std::uniform_int_distribution<std::size_t> at(0, pool.size() - (1 << 20));
  std::uint64_t total = 0;
  auto write = [&](const stdfs::path& p, std::size_t size) {
    stdfs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    std::size_t left = size;
    while (left > 0) {
      const std::size_t n = std::min<std::size_t>(left, 1 << 20);
      out.write(pool.data() + at(rng), static_cast<std::streamsize>(n));
      left -= n;
    }
    total += size;
  };
  // 38,000 AddOn files (400 AddOns of 95 files, 2 to 38 KB) and 2,000 WTF
  // files, most SavedVariables of tens of KB and a few of tens of MB.
  const double scale = static_cast<double>(target_bytes) / (1ULL << 30);
  // The scale changes file sizes, not the number of files: for a 512 MiB target it is 0.5, and
  // these files get 1,000 to 19,000 bytes.
  std::uniform_int_distribution<std::size_t> small(2000, 38000);
  for (int a = 0; a < 400; ++a)
    for (int f = 0; f < 95; ++f)
      write(game / "Interface/AddOns" / fmt::format("Addon{:03}", a) /
                fmt::format("module{:02}/file{:02}.lua", f % 7, f),
            static_cast<std::size_t>(static_cast<double>(small(rng)) * scale));
  std::uniform_int_distribution<std::size_t> sv(10000, 150000);
  for (int c = 0; c < 1995; ++c) {
    const int account = c % 3, realm = (c / 3) % 5, character = (c / 15) % 8;
    write(game / fmt::format("WTF/Account/ACCOUNT{}/Realm{}/Char{}/SavedVariables/Addon{:03}.lua",
                             account, realm, character, c % 400),
          static_cast<std::size_t>(static_cast<double>(sv(rng)) * scale));
  }
  // At scale 1 each is 24 MiB, stitched from 24 slices taken at random offsets.
  for (int big = 0; big < 5; ++big)
    write(game / fmt::format("WTF/Account/ACCOUNT0/SavedVariables/Big{}.lua", big),
          static_cast<std::size_t>((24u << 20) * scale));
  // Must stay the last write: an interrupted build then leaves no marker and the next call starts
  // over.
  std::ofstream(marker) << total;
  return total;
}

}  // namespace bench
