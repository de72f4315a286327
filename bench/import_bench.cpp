// Analyses a package made by our own export (about 200 MB on disk by
// default, ONDRI_IMPORT_BENCH_MB to change) against an installation and
// compares it, in the same run, with Info-ZIP's `unzip -tq` of the same
// file, which decompresses and CRC-checks every entry once as validation
// does. Two installations: another player's, with the package's account
// mapped onto theirs (the usual import), and the one the package came from
// (every file identical, so every file is compared in full). The analysis
// runs in a child process so its peak memory is its own. Fails (exit 1)
// when an analysis is not at least twice as fast as unzip or its peak
// memory reaches 128 MiB, also on a package of many poorly compressible
// files just below the size decoded whole.
//
//   import_bench [--keep DIR]                           the comparison
//   import_bench --analyze GAME PACKAGE [FROM TO]       one analysis (FROM, TO: accounts)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export_engine/export_engine.hpp"
#include "fixtures/fixtures.hpp"
#include "import_engine/import_engine.hpp"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int run_analysis(const std::vector<std::string>& args) {
  std::optional<ondri::import_engine::ImportProfileMapping> mapping;
  if (args.size() == 5) mapping = ondri::import_engine::ImportProfileMapping{{args[3]}, {args[4]}};
  auto r = ondri::import_engine::analyze_ondri_import(args[1], args[2], mapping, std::nullopt);
  if (!r) {
    fmt::print(stderr, "{}\n", r.error().message);
    return 2;
  }
  fmt::print("{} entries, {} conflicts, {} identical, {} new\n", r->validation.entryCount,
             r->conflicts.size(), r->identicalFiles, r->newFiles);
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

ChildRun spawn(const std::vector<std::string>& args) {
  ChildRun run;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("import_bench"));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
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

double timed_system(const std::string& cmd, int& status) {
  const auto start = Clock::now();
  status = std::system(cmd.c_str());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::optional<std::string> export_package(const std::string& game, const std::string& name) {
  auto selection = ondri::export_engine::default_export_selection(game);
  if (!selection) {
    fmt::print(stderr, "{}\n", selection.error().message);
    return std::nullopt;
  }
  selection->includeSettings = true;
  selection->profileName = name;
  auto info = ondri::export_engine::export_wow_profile(game, *selection);
  if (!info) {
    fmt::print(stderr, "{}\n", info.error().message);
    return std::nullopt;
  }
  return info->exportPath;
}

// Warms the page cache for the file, so both tools read from memory.
void warm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if ((args.size() == 3 || args.size() == 5) && args[0] == "--analyze") return run_analysis(args);
  std::optional<stdfs::path> keep;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--keep") keep = args[i + 1];

  const char* mb_env = std::getenv("ONDRI_IMPORT_BENCH_MB");
  const std::uint64_t target = (mb_env ? std::stoull(mb_env) : 200) * 1000 * 1000;
  const stdfs::path root =
      keep ? *keep : stdfs::temp_directory_path() / fmt::format("ondri-import-bench-{}", getpid());
  stdfs::create_directories(root);
  setenv("ONDRI_PROGRAM_DIR", (root / "program").c_str(), 1);

  // Fixture SavedVariables deflate about 7 to 1: sized so the package lands near the target.
  ondri::fixtures::FixtureSpec spec;
  spec.accounts = 2;
  spec.realms = 2;
  spec.characters = 3;
  spec.addons = 24;
  spec.leftovers = false;
  spec.savedvariables_bytes = target * 70 / 10 / 60;
  spec.seed = 11;
  const auto source = ondri::fixtures::build_installation(root / "source", spec);
  spec.seed = 12;
  const auto other = ondri::fixtures::build_installation(root / "other", spec);
  const auto package = export_package(source.game_path.string(), "Bench Profile");
  if (!package) return 1;
  const auto package_size = stdfs::file_size(*package);
  fmt::print("package:   {:.1f} MB on disk, {:.1f} MB of SavedVariables in {} files\n",
             static_cast<double>(package_size) / 1e6,
             static_cast<double>(source.saved_variables_bytes) / 1e6, source.saved_variables_files);

  struct Result {
    std::string label;
    ChildRun run;
    double unzip_seconds = 0;
  };
  std::vector<Result> results;
  bool failed = false;
  auto measure = [&](const std::string& label, const std::string& pkg,
                     std::vector<std::string> analyze_args) {
    warm(pkg);
    int unzip_status = 0;
    const double unzip_seconds =
        timed_system(fmt::format("unzip -tq '{}' >/dev/null", pkg), unzip_status);
    const ChildRun run = spawn(analyze_args);
    if (unzip_status != 0 || run.status != 0) {
      fmt::print(stderr, "{}: a run failed (unzip {}, analysis {})\n", label, unzip_status,
                 run.status);
      failed = true;
    }
    results.push_back({label, run, unzip_seconds});
  };
  measure("another player's installation, account mapped", *package,
          {"--analyze", other.game_path.string(), *package, source.accounts[0], other.accounts[0]});
  measure("the installation it came from (all identical)", *package,
          {"--analyze", source.game_path.string(), *package});

  // The hardest case for memory: many poorly compressible files just below
  // the size decoded whole, about 300 MB in all.
  const stdfs::path worst = root / "worst" / "_retail_";
  stdfs::create_directories(worst / "Interface" / "AddOns");
  stdfs::create_directories(worst / "WTF" / "Account" / "ACC" / "SavedVariables");
  {
    std::string block((16u << 20) - 4096, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (auto& c : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>('A' + (x >> 58));
    }
    for (int i = 0; i < 20; ++i) {
      block[0] = static_cast<char>('a' + i);
      std::ofstream(
          worst / "WTF" / "Account" / "ACC" / "SavedVariables" / fmt::format("F{:02}.lua", i),
          std::ios::binary)
          .write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const auto worst_package = export_package(worst.string(), "Worst Case");
  if (!worst_package) return 1;
  measure("20 poorly compressible files of 16 MB, against themselves", *worst_package,
          {"--analyze", worst.string(), *worst_package});

  double load[1] = {0};
  fmt::print("load:      {}\n",
             getloadavg(load, 1) == 1
                 ? fmt::format("{:.1f} (timings are only fair on an idle machine)", load[0])
                 : "?");
  bool ok = !failed;
  for (const auto& r : results) {
    const double ratio = r.run.seconds > 0 ? r.unzip_seconds / r.run.seconds : 0;
    const double peak = static_cast<double>(r.run.max_rss_kib) / 1024.0;
    fmt::print(
        "{}:\n  unzip -tq {:.2f} s; analysis {:.2f} s ({:.2f} s CPU), peak memory {:.1f} MiB; "
        "speed-up {:.2f}x\n",
        r.label, r.unzip_seconds, r.run.seconds, r.run.cpu_seconds, peak, ratio);
    ok = ok && ratio >= 2.0 && peak < 128.0;
  }
  fmt::print("targets:   at least 2x faster than unzip -tq, peak memory under 128 MiB\n");
  if (!keep) stdfs::remove_all(root);
  return ok ? 0 : 1;
}
