// Backs up a fixture installation of about 1 GiB in 40,000 files (AddOns and
// WTF) and compares it in the same run with Info-ZIP: `zip -r -6 -q` of the
// same folders against a full backup, and `unzip -q` of that zip against a
// restore of the backup into an empty installation. Our runs happen in child
// processes so their peak memory is their own. Fails (exit 1) unless the
// backup is at least 3 times and the restore at least 2 times as fast, each
// under 256 MiB, and the restored folders equal the originals.
//
//   backup_bench [--keep DIR] [--mb N]    the comparison (DIR keeps the fixture)
//   backup_bench --backup GAME_PATH       one full backup (prints the archive)
//   backup_bench --restore GAME_PATH ZIP  one restore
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

#include "backup_engine/backup_engine.hpp"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int run_backup(const std::string& game) {
  auto entry = ondri::backup_engine::create_wow_backup(game, ondri::backup_engine::BackupRequest{});
  if (!entry) {
    fmt::print(stderr, "{}\n", entry.error().message);
    return 2;
  }
  fmt::print("{}\n", entry->backupPath);
  return 0;
}

int run_restore(const std::string& game, const std::string& archive) {
  auto r = ondri::backup_engine::restore_wow_backup(game, archive);
  if (!r) {
    fmt::print(stderr, "{}\n", r.error().message);
    return 2;
  }
  return 0;
}

struct ChildRun {
  int status = -1;
  double seconds = 0;
  long max_rss_kib = 0;
  std::string out;
};

ChildRun spawn_self(const std::vector<std::string>& args, const stdfs::path& program_dir) {
  ChildRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    setenv("ONDRI_PROGRAM_DIR", program_dir.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("backup_bench")};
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

double timed_shell(const std::string& cmd, int& status) {
  const auto start = Clock::now();
  status = std::system(cmd.c_str());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Lua-like text with the variety of real AddOn code and SavedVariables:
// files are slices of one pool of generated lines.
std::string make_pool(std::mt19937_64& rng) {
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

std::uint64_t build_fixture(const stdfs::path& game, std::uint64_t target_bytes) {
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
            static_cast<std::size_t>(small(rng) * scale));
  std::uniform_int_distribution<std::size_t> sv(10000, 150000);
  for (int c = 0; c < 1995; ++c) {
    const int account = c % 3, realm = (c / 3) % 5, character = (c / 15) % 8;
    write(game / fmt::format("WTF/Account/ACCOUNT{}/Realm{}/Char{}/SavedVariables/Addon{:03}.lua",
                             account, realm, character, c % 400),
          static_cast<std::size_t>(sv(rng) * scale));
  }
  for (int big = 0; big < 5; ++big)
    write(game / fmt::format("WTF/Account/ACCOUNT0/SavedVariables/Big{}.lua", big),
          static_cast<std::size_t>((24u << 20) * scale));
  std::ofstream(marker) << total;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--backup") return run_backup(args[1]);
  if (args.size() == 3 && args[0] == "--restore") return run_restore(args[1], args[2]);
  std::optional<stdfs::path> keep;
  std::uint64_t mb = 1024;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--keep") keep = args[i + 1];
    if (args[i] == "--mb") mb = std::stoull(args[i + 1]);
  }
  const stdfs::path root =
      keep ? *keep : stdfs::temp_directory_path() / fmt::format("ondri-backup-bench-{}", getpid());
  const stdfs::path game = root / "game";
  const std::uint64_t bytes = build_fixture(game, mb << 20);
  fmt::print("fixture: {:.1f} MiB in 40,000 files\n", bytes / 1048576.0);
  for (const char* d : {"program", "peer.zip", "peer-out", "restored"}) stdfs::remove_all(root / d);

  int zip_status = 0;
  const double zip_s = timed_shell(fmt::format("cd '{}' && zip -r -6 -q '{}' Interface WTF",
                                               game.string(), (root / "peer.zip").string()),
                                   zip_status);
  const ChildRun backup = spawn_self({"--backup", game.string()}, root / "program");
  int unzip_status = 0;
  const double unzip_s =
      timed_shell(fmt::format("unzip -q '{}' -d '{}'", (root / "peer.zip").string(),
                              (root / "peer-out").string()),
                  unzip_status);
  stdfs::create_directories(root / "restored");
  const ChildRun restore =
      spawn_self({"--restore", (root / "restored").string(), backup.out}, root / "program");
  int diff_status = 0;
  for (const char* top : {"Interface", "WTF"})
    diff_status |= std::system(fmt::format("diff -rq '{}/{}' '{}/{}'", game.string(), top,
                                           (root / "restored").string(), top)
                                   .c_str());

  const double backup_ratio = backup.seconds > 0 ? zip_s / backup.seconds : 0;
  const double restore_ratio = restore.seconds > 0 ? unzip_s / restore.seconds : 0;
  fmt::print(
      "zip -r -6 -q: {:.2f} s ({:.1f} MiB)\n", zip_s,
      stdfs::exists(root / "peer.zip") ? stdfs::file_size(root / "peer.zip") / 1048576.0 : 0);
  fmt::print("backup:       {:.2f} s ({:.1f} MiB), peak memory {:.1f} MiB, {:.2f}x (target 3x)\n",
             backup.seconds,
             stdfs::exists(backup.out) ? stdfs::file_size(backup.out) / 1048576.0 : 0,
             backup.max_rss_kib / 1024.0, backup_ratio);
  fmt::print("unzip -q:     {:.2f} s\n", unzip_s);
  fmt::print("restore:      {:.2f} s, peak memory {:.1f} MiB, {:.2f}x (target 2x)\n",
             restore.seconds, restore.max_rss_kib / 1024.0, restore_ratio);
  fmt::print("restored tree {} the original\n", diff_status == 0 ? "equals" : "DIFFERS FROM");
  if (!keep)
    stdfs::remove_all(root);
  else
    for (const char* d : {"program", "peer.zip", "peer-out", "restored"})
      stdfs::remove_all(root / d);
  if (zip_status != 0 || unzip_status != 0 || backup.status != 0 || restore.status != 0 ||
      diff_status != 0) {
    fmt::print(stderr, "a run failed (zip {}, backup {}, unzip {}, restore {}, diff {})\n",
               zip_status, backup.status, unzip_status, restore.status, diff_status);
    return 1;
  }
  const bool ok = backup_ratio >= 3.0 && restore_ratio >= 2.0 && backup.max_rss_kib < 256 * 1024 &&
                  restore.max_rss_kib < 256 * 1024;
  return ok ? 0 : 1;
}
