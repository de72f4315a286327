// Imports a package made by our own export (about 200 MB on disk by
// default, ONDRI_IMPORT_BENCH_MB to change) onto a fixture installation,
// validation, restore point, staging and apply included, and compares it in
// the same run with Info-ZIP's `unzip -qo` of the same package into a copy
// of that installation: what a user would do instead, with no checks and no
// way back. Two imports: the whole package onto another player's
// installation (every file new there), and the usual one, the package's
// account mapped onto that player's own (their files replaced, so the
// restore point holds them). Each import runs in a child process so its
// peak memory is its own. Fails (exit 1) when an import is slower than
// unzip or its peak memory reaches 256 MiB.
//
//   import_run_bench [--keep DIR]                        the comparison (DIR kept after it)
//   import_run_bench --import GAME PACKAGE [FROM TO]     one import (FROM, TO: accounts)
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
#include "import_engine/run.hpp"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace im = ondri::import_engine;

namespace {

int run_import(const std::vector<std::string>& args) {
  im::ImportSelection selection;
  selection.addons = selection.savedVariables = selection.settings = true;
  if (args.size() == 5) selection.profileMapping = im::ImportProfileMapping{{args[3]}, {args[4]}};
  // The time each phase starts, for the report.
  const auto start = Clock::now();
  std::optional<im::ImportPhase> last;
  std::string phases;
  auto r = im::import_ondri_profile(
      args[1], args[2], im::ImportConflictResolution::overwrite, selection,
      [&](im::ImportPhase phase, std::uint8_t, std::optional<std::string>) {
        if (last == phase) return;
        last = phase;
        phases += fmt::format(" {} {:.2f} s", im::kImportPhaseNames[static_cast<int>(phase)],
                              std::chrono::duration<double>(Clock::now() - start).count());
      },
      {});
  if (!r) {
    fmt::print(stderr, "{}\n", r.error().message);
    return 2;
  }
  fmt::print("  imported {} files ({:.1f} MB), {} unchanged; restore point {:.1f} MB\n",
             r->importedFiles, static_cast<double>(r->importedBytes) / 1e6, r->unchangedFiles,
             static_cast<double>(r->backup.sizeBytes) / 1e6);
  fmt::print("  phases from the start:{}\n", phases);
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

ChildRun spawn(const std::vector<std::string>& args, const stdfs::path& program_dir) {
  ChildRun run;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ONDRI_PROGRAM_DIR", program_dir.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("import_run_bench"));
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
  if ((args.size() == 3 || args.size() == 5) && args[0] == "--import") return run_import(args);
  std::optional<stdfs::path> keep;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--keep") keep = args[i + 1];

  const char* mb_env = std::getenv("ONDRI_IMPORT_BENCH_MB");
  const std::uint64_t target = (mb_env ? std::stoull(mb_env) : 200) * 1000 * 1000;
  const stdfs::path root =
      keep ? *keep
           : stdfs::temp_directory_path() / fmt::format("ondri-import-run-bench-{}", getpid());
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
  const stdfs::path other_game = other.game_path;
  const auto package = export_package(source.game_path.string(), "Bench Profile");
  if (!package) return 1;
  const auto package_size = stdfs::file_size(*package);
  fmt::print("package:   {:.1f} MB on disk\n", static_cast<double>(package_size) / 1e6);

  struct Result {
    std::string label;
    ChildRun run;
    double unzip_seconds = 0;
  };
  std::vector<Result> results;
  bool failed = false;
  auto measure = [&](const std::string& label, std::vector<std::string> import_args,
                     const std::string& name) {
    const stdfs::path ours = root / ("ours-" + name) / "World of Warcraft" / other.product;
    const stdfs::path theirs = root / ("unzip-" + name) / "World of Warcraft" / other.product;
    for (const auto& p : {ours, theirs}) {
      stdfs::remove_all(p.parent_path().parent_path());
      stdfs::create_directories(p.parent_path());
      int status = 0;
      timed_system(fmt::format("cp -a '{}' '{}'", other_game.string(), p.string()), status);
    }
    import_args.insert(import_args.begin() + 1, ours.string());
    warm(*package);
    int unzip_status = 0;
    const double unzip_seconds = timed_system(
        fmt::format("unzip -qo '{}' -d '{}' >/dev/null", *package, theirs.string()), unzip_status);
    fmt::print("{}:\n", label);
    std::fflush(stdout);
    const stdfs::path program = root / ("program-" + name);
    stdfs::remove_all(program);
    const ChildRun run = spawn(import_args, program);
    if (unzip_status != 0 || run.status != 0) {
      fmt::print(stderr, "{}: a run failed (unzip {}, import {})\n", label, unzip_status,
                 run.status);
      failed = true;
    }
    results.push_back({label, run, unzip_seconds});
    stdfs::remove_all(ours.parent_path().parent_path());
    stdfs::remove_all(theirs.parent_path().parent_path());
    stdfs::remove_all(program);
  };
  measure("the whole package onto another player's installation", {"--import", *package}, "whole");
  measure("its first account onto that player's first account",
          {"--import", *package, source.accounts[0], other.accounts[0]}, "mapped");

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
        "{}:\n  unzip -qo {:.2f} s; import {:.2f} s ({:.2f} s CPU), peak memory {:.1f} MiB; "
        "speed-up {:.2f}x\n",
        r.label, r.unzip_seconds, r.run.seconds, r.run.cpu_seconds, peak, ratio);
    ok = ok && ratio >= 1.0 && peak < 256.0;
  }
  fmt::print("targets:   at least as fast as unzip -qo, peak memory under 256 MiB\n");
  if (!keep) stdfs::remove_all(root);
  return ok ? 0 : 1;
}
