// Exports a fixture installation's SavedVariables (200 MB by default,
// ONDRI_EXPORT_BENCH_MB to change) and compares it, in the same run, with
// Info-ZIP's `zip -6 -q` over the same files. The export runs in a child
// process so its peak memory is its own. Fails (exit 1) when the export is
// not at least twice as fast or its peak memory reaches 128 MiB, also on a
// selection of many files just below the size held whole in memory.
//
//   export_bench [--keep DIR]          the comparison
//   export_bench --export GAME_PATH    one export (used by the comparison)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export_engine/export_engine.hpp"
#include "fixtures/fixtures.hpp"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int run_export(const std::string& game) {
  auto selection = ondri::export_engine::default_export_selection(game);
  if (!selection) {
    fmt::print(stderr, "{}\n", selection.error().message);
    return 2;
  }
  selection->includeSettings = false;
  selection->profileName = "Bench Profile";
  auto info = ondri::export_engine::export_wow_profile(game, *selection);
  if (!info) {
    fmt::print(stderr, "{}\n", info.error().message);
    return 2;
  }
  fmt::print("{}\n", info->exportPath);
  return 0;
}

struct ChildRun {
  int status = -1;
  double seconds = 0;
  double cpu_seconds = 0;
  long max_rss_kib = 0;
};

double cpu_of(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double children_cpu() {
  struct rusage u {};
  getrusage(RUSAGE_CHILDREN, &u);
  return cpu_of(u);
}

ChildRun spawn_self_export(const std::string& game, const stdfs::path& program_dir) {
  ChildRun run;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ONDRI_PROGRAM_DIR", program_dir.c_str(), 1);
    execl("/proc/self/exe", "export_bench", "--export", game.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.max_rss_kib = usage.ru_maxrss;
  run.cpu_seconds = cpu_of(usage);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--export") return run_export(args[1]);
  std::optional<stdfs::path> keep;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--keep") keep = args[i + 1];

  const char* mb_env = std::getenv("ONDRI_EXPORT_BENCH_MB");
  const std::uint64_t target = (mb_env ? std::stoull(mb_env) : 200) * 1000 * 1000;
  const stdfs::path root =
      keep ? *keep : stdfs::temp_directory_path() / fmt::format("ondri-export-bench-{}", getpid());
  stdfs::create_directories(root);

  ondri::fixtures::FixtureSpec spec;
  spec.accounts = 2;
  spec.realms = 2;
  spec.characters = 3;
  spec.addons = 24;
  spec.leftovers = false;
  // Account files plus per-character files; sized so the sum lands near the target.
  spec.savedvariables_bytes = target / 60;
  const auto inst = ondri::fixtures::build_installation(root / "install", spec);
  const std::string game = inst.game_path.string();
  fmt::print("fixture: {} SavedVariables files, {:.1f} MB\n", inst.saved_variables_files,
             static_cast<double>(inst.saved_variables_bytes) / 1e6);

  // The same files, for zip.
  const stdfs::path list = root / "files.txt";
  {
    std::ofstream out(list);
    for (const auto& f : inst.files) {
      const auto rel = stdfs::relative(f, inst.game_path);
      const std::string text = rel.generic_string();
      if (text.starts_with("WTF/") && text.find("/SavedVariables/") != std::string::npos &&
          !text.ends_with(".lua.bak"))
        out << text << '\n';
    }
  }
  const stdfs::path zip_out = root / "peer.zip";
  stdfs::remove(zip_out);
  const double cpu_before = children_cpu();
  const auto zip_start = Clock::now();
  const int zip_status = std::system(
      fmt::format("cd '{}' && zip -6 -q '{}' -@ < '{}'", game, zip_out.string(), list.string())
          .c_str());
  const double zip_seconds = std::chrono::duration<double>(Clock::now() - zip_start).count();
  const double zip_cpu = children_cpu() - cpu_before;

  const ChildRun ours = spawn_self_export(game, root / "program");

  const double ratio = ours.seconds > 0 ? zip_seconds / ours.seconds : 0;
  const double peak_mib = static_cast<double>(ours.max_rss_kib) / 1024.0;
  fmt::print("zip -6 -q: {:.2f} s, {:.2f} s CPU ({} bytes)\n", zip_seconds, zip_cpu,
             stdfs::exists(zip_out) ? stdfs::file_size(zip_out) : 0);
  fmt::print("export:    {:.2f} s, {:.2f} s CPU, peak memory {:.1f} MiB\n", ours.seconds,
             ours.cpu_seconds, peak_mib);
  fmt::print("load:      {}\n", [] {
    double l[1] = {0};
    return getloadavg(l, 1) == 1
               ? fmt::format("{:.1f} (timings are only fair on an idle machine)", l[0])
               : "?";
  }());
  fmt::print("speed-up:  {:.2f}x (target at least 2x), memory target under 128 MiB\n", ratio);

  // The hardest case for memory: many poorly compressible files just below
  // the size up to which an entry is held whole, about 320 MB in all.
  const stdfs::path worst = root / "worst" / "_retail_";
  stdfs::create_directories(worst / "Interface" / "AddOns");
  stdfs::create_directories(worst / "WTF" / "Account" / "ACC" / "SavedVariables");
  {
    std::string block(8'000'000, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (auto& c : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>('A' + (x >> 58));  // 64 letters: about 6 bits of 8 carry information
    }
    for (int i = 0; i < 40; ++i) {
      block[0] = static_cast<char>('a' + i % 26);
      std::ofstream(
          worst / "WTF" / "Account" / "ACC" / "SavedVariables" / fmt::format("F{:02}.lua", i),
          std::ios::binary)
          .write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const ChildRun worst_run = spawn_self_export(worst.string(), root / "program");
  const double worst_mib = static_cast<double>(worst_run.max_rss_kib) / 1024.0;
  fmt::print("worst:     40 files of 8 MB: {:.2f} s, peak memory {:.1f} MiB\n", worst_run.seconds,
             worst_mib);

  if (!keep) stdfs::remove_all(root);
  if (zip_status != 0 || ours.status != 0 || worst_run.status != 0) {
    fmt::print(stderr, "a run failed (zip {}, export {}, worst case {})\n", zip_status, ours.status,
               worst_run.status);
    return 1;
  }
  return ratio >= 2.0 && peak_mib < 128.0 && worst_mib < 128.0 ? 0 : 1;
}
