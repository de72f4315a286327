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
// First, a package of 100,000 entries (the most an import admits) in two
// shapes, folder by folder and tiny files spread round 10,000 folders: its
// analysis beside `unzip -l`, its import beside `unzip -qo`, each in a child
// with its peak memory.
//
//   import_run_bench [--keep DIR] [--many-only]          the comparison (DIR kept after it)
//   import_run_bench --import GAME PACKAGE [FROM TO]     one import (FROM, TO: accounts)
//   import_run_bench --analyze GAME PACKAGE              one analysis
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "import_engine/import_engine.hpp"
#include "import_engine/run.hpp"
#include "package_fixture.hpp"

using namespace bench;
namespace im = ondri::import_engine;

namespace {

// The game folder as the command checks it; a bench run on no installation ends here.
ondri::path_rules::InstallationPath installation(const std::string& game_path) {
  auto checked = ondri::path_rules::InstallationPath::check(game_path);
  if (!checked) {
    std::fprintf(stderr, "%s\n", checked.error().c_str());
    std::exit(2);
  }
  return std::move(*checked);
}

int run_import(const std::vector<std::string>& args) {
  im::ImportSelection selection;
  selection.addons = selection.savedVariables = selection.settings = true;
  if (args.size() == 5) selection.profileMapping = im::ImportProfileMapping{{args[3]}, {args[4]}};
  // The time each phase starts, for the report.
  const auto start = Clock::now();
  std::optional<im::ImportPhase> last;
  std::string phases;
  auto r = im::import_ondri_profile(
      installation(args[1]), args[2], im::ImportConflictResolution::overwrite, selection,
      [&](im::ImportPhase phase, std::uint8_t, std::optional<std::string>) {
        if (last == phase) return;
        last = phase;
        phases += fmt::format(" {} {:.2f} s", im::kImportPhaseNames[static_cast<int>(phase)],
                              seconds_since(start));
      },
      {});
  phases += fmt::format(" returned {:.2f} s", seconds_since(start));
  if (!r) {
    fmt::print(stderr, "{}\n", r.error().message);
    return 2;
  }
  fmt::print("  imported {} files ({:.1f} MB), {} unchanged; restore point {:.1f} MB\n",
             r->importedFiles, in_mb(r->importedBytes), r->unchangedFiles,
             in_mb(r->backup.sizeBytes));
  fmt::print("  phases from the start:{}\n", phases);
  return 0;
}

int run_analysis(const std::vector<std::string>& args) {
  auto r = im::analyze_ondri_import(installation(args[1]), args[2], std::nullopt, std::nullopt);
  if (!r) {
    fmt::print(stderr, "{}\n", r.error().message);
    return 2;
  }
  fmt::print("  analysed {} entries: {} new files, {} conflicts\n", r->validation.entryCount,
             r->newFiles, r->conflicts.size());
  return 0;
}

// A package of 100,000 entries in each shape (folder by folder, and tiny
// files spread round 10,000 folders): analysis and import, each beside the
// tool a user would use instead, alternating, with peak memory. False when a
// run fails, a peak reaches 256 MiB or an import takes more than twice
// unzip's time.
bool measure_many_entries(const stdfs::path& root) {
  stdfs::create_directories(root);
  bool ok = true;
  for (const bool spread : {false, true}) {
    const stdfs::path package = root / (spread ? "Spread" : "Many") / "Many.ondri";
    stdfs::create_directories(package.parent_path());
    if (!stdfs::exists(package) && !(spread ? build_spread_entry_package(package, 100'000)
                                            : build_many_entry_package(package, 100'000)))
      return false;
    const stdfs::path base = root / "many";
    stdfs::remove_all(base);
    auto game_copy = [&](const std::string& name) {
      const stdfs::path game = base / name / "World of Warcraft" / "_retail_";
      stdfs::create_directories(game / "Interface/AddOns");
      stdfs::create_directories(game / "WTF/Account");
      return game;
    };
    warm_page_cache(package);
    const ChildRun listing = run_shell(fmt::format("unzip -l '{}' >/dev/null", package.string()));
    const ChildRun analysis =
        spawn_self({"--analyze", game_copy("analysis").string(), package.string()},
                   {.program_dir = base / "program-analysis"});
    const ChildRun unzip = run_shell(fmt::format("unzip -qo '{}' -d '{}' >/dev/null",
                                                 package.string(), game_copy("unzip").string()));
    const ChildRun import = spawn_self({"--import", game_copy("ours").string(), package.string()},
                                       {.program_dir = base / "program"});
    fmt::print("a package of 100,000 entries, {} ({:.1f} MB):\n",
               spread ? "tiny files spread round 10,000 folders" : "folder by folder",
               in_mb(stdfs::file_size(package)));
    fmt::print(
        "  unzip -l {:.2f} s, peak memory {:.1f} MiB; analysis {:.2f} s, peak memory {:.1f} "
        "MiB\n",
        listing.seconds, listing.peak_mib(), analysis.seconds, analysis.peak_mib());
    const double ratio = unzip.seconds > 0 ? import.seconds / unzip.seconds : 0;
    fmt::print(
        "  unzip -qo {:.2f} s, peak memory {:.1f} MiB; import {:.2f} s ({:.2f} s CPU), peak "
        "memory {:.1f} MiB; {:.2f}x unzip's time (load {})\n",
        unzip.seconds, unzip.peak_mib(), import.seconds, import.cpu_seconds, import.peak_mib(),
        ratio, load_note());
    stdfs::remove_all(base);
    const bool ran =
        listing.status == 0 && analysis.status == 0 && unzip.status == 0 && import.status == 0;
    if (!ran) fmt::print(stderr, "a run of the 100,000-entry package failed\n");
    ok = ok && ran && analysis.peak_mib() < 256.0 && import.peak_mib() < 256.0 && ratio <= 2.0;
  }
  fmt::print("targets:   each 100,000-entry import at most 2x unzip -qo's time\n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if ((args.size() == 3 || args.size() == 5) && args[0] == "--import") return run_import(args);
  if (args.size() == 3 && args[0] == "--analyze") return run_analysis(args);
  const auto keep = option(args, "--keep");
  const stdfs::path root = bench_root(keep, "import-run");
  // First, while this process is small: a child's peak counts from it.
  const bool many_ok = measure_many_entries(root);
  if (std::find(args.begin(), args.end(), "--many-only") != args.end()) {
    if (!keep) stdfs::remove_all(root);
    return many_ok ? 0 : 1;
  }
  const auto fixture = build_import_fixture(root);
  if (!fixture) return 1;
  const auto& [source, other, package] = *fixture;
  fmt::print("package:   {:.1f} MB on disk\n", in_mb(stdfs::file_size(package)));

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
      run_shell(fmt::format("cp -a '{}' '{}'", other.game_path.string(), p.string()));
    }
    import_args.insert(import_args.begin() + 1, ours.string());
    warm_page_cache(package);
    const ChildRun unzip =
        run_shell(fmt::format("unzip -qo '{}' -d '{}' >/dev/null", package, theirs.string()));
    fmt::print("{}:\n", label);
    const stdfs::path program = root / ("program-" + name);
    stdfs::remove_all(program);
    const ChildRun run = spawn_self(import_args, {.program_dir = program});
    if (unzip.status != 0 || run.status != 0) {
      fmt::print(stderr, "{}: a run failed (unzip {}, import {})\n", label, unzip.status,
                 run.status);
      failed = true;
    }
    results.push_back({label, run, unzip.seconds});
    stdfs::remove_all(ours.parent_path().parent_path());
    stdfs::remove_all(theirs.parent_path().parent_path());
    stdfs::remove_all(program);
  };
  measure("the whole package onto another player's installation", {"--import", package}, "whole");
  measure("its first account onto that player's first account",
          {"--import", package, source.accounts[0], other.accounts[0]}, "mapped");

  fmt::print("load:      {}\n", load_note());
  bool ok = !failed && many_ok;
  for (const auto& r : results) {
    const double ratio = r.run.seconds > 0 ? r.unzip_seconds / r.run.seconds : 0;
    const double peak = r.run.peak_mib();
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
