// What the backup and restore benchmarks share: a fixture installation of
// AddOns and WTF files with the variety of real Lua text, a child run of the
// benchmark itself (so its peak memory is its own) and a timed shell command.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace bench {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ChildRun {
  int status = -1;
  double seconds = 0;
  long max_rss_kib = 0;
  std::string out;
};

inline ChildRun spawn_self(const std::vector<std::string>& args, const stdfs::path& program_dir) {
  ChildRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    setenv("ONDRI_PROGRAM_DIR", program_dir.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("bench")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.max_rss_kib = usage.ru_maxrss;
  while (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
  return run;
}

inline double timed_shell(const std::string& cmd, int& status) {
  const auto start = Clock::now();
  status = std::system(cmd.c_str());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Lua-like text with the variety of real AddOn code and SavedVariables:
// files are slices of one pool of generated lines.
inline std::string make_pool(std::mt19937_64& rng) {
  static const char* words[] = {"frame",    "unit",    "health",  "power",   "aura",   "spell",
                                "cooldown", "profile", "enabled", "anchor",  "point",  "width",
                                "height",   "font",    "color",   "texture", "border", "scale",
                                "alpha",    "party",   "raid",    "target",  "focus",  "player",
                                "castbar",  "buff",    "debuff",  "name"};
  std::string pool;
  pool.reserve(8 << 20);
  std::uniform_int_distribution<int> w(0, std::size(words) - 1), d(0, 99999), kind(0, 5);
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
      default:
        pool += fmt::format("    [\"{}\"] = \"{} {} {}\",\n", d(rng), words[w(rng)], words[w(rng)],
                            d(rng));
        break;
    }
  }
  return pool;
}

inline std::uint64_t build_fixture(const stdfs::path& game, std::uint64_t target_bytes) {
  const stdfs::path marker = game / ".bench-fixture";
  if (stdfs::exists(marker)) {
    std::ifstream in(marker);
    std::uint64_t size = 0;
    in >> size;
    return size;
  }
  stdfs::remove_all(game);
  std::mt19937_64 rng(42);
  const std::string pool = make_pool(rng);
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
  for (int big = 0; big < 5; ++big)
    write(game / fmt::format("WTF/Account/ACCOUNT0/SavedVariables/Big{}.lua", big),
          static_cast<std::size_t>((24u << 20) * scale));
  std::ofstream(marker) << total;
  return total;
}

}  // namespace bench
