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
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "import_engine/import_engine.hpp"
#include "package_fixture.hpp"

using namespace bench;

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

int run_analysis(const std::vector<std::string>& args) {
  std::optional<ondri::import_engine::ImportProfileMapping> mapping;
  if (args.size() == 5) mapping = ondri::import_engine::ImportProfileMapping{{args[3]}, {args[4]}};
  auto r = ondri::import_engine::analyze_ondri_import(installation(args[1]), args[2], mapping,
                                                      std::nullopt);
  if (!r) {
    fmt::print(stderr, "{}\n", r.error().message);
    return 2;
  }
  fmt::print("{} entries, {} conflicts, {} identical, {} new\n", r->validation.entryCount,
             r->conflicts.size(), r->identicalFiles, r->newFiles);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if ((args.size() == 3 || args.size() == 5) && args[0] == "--analyze") return run_analysis(args);
  const auto keep = option(args, "--keep");
  const stdfs::path root = bench_root(keep, "import");
  const auto fixture = build_import_fixture(root);
  if (!fixture) return 1;
  const auto& [source, other, package] = *fixture;
  fmt::print("package:   {:.1f} MB on disk, {:.1f} MB of SavedVariables in {} files\n",
             in_mb(stdfs::file_size(package)), in_mb(source.saved_variables_bytes),
             source.saved_variables_files);

  struct Result {
    std::string label;
    ChildRun run;
    double unzip_seconds = 0;
  };
  std::vector<Result> results;
  bool failed = false;
  auto measure = [&](const std::string& label, const std::string& pkg,
                     std::vector<std::string> analyze_args) {
    warm_page_cache(pkg);
    const ChildRun unzip = run_shell(fmt::format("unzip -tq '{}' >/dev/null", pkg));
    const ChildRun run = spawn_self(analyze_args);
    if (unzip.status != 0 || run.status != 0) {
      fmt::print(stderr, "{}: a run failed (unzip {}, analysis {})\n", label, unzip.status,
                 run.status);
      failed = true;
    }
    results.push_back({label, run, unzip.seconds});
  };
  measure("another player's installation, account mapped", package,
          {"--analyze", other.game_path.string(), package, source.accounts[0], other.accounts[0]});
  measure("the installation it came from (all identical)", package,
          {"--analyze", source.game_path.string(), package});

  // The hardest case for memory: many poorly compressible files just below
  // the size decoded whole, about 300 MB in all.
  const stdfs::path worst = build_poorly_compressible(root, 20, (16u << 20) - 4096);
  const auto worst_package = export_package(worst.string(), "Worst Case", true);
  if (!worst_package) return 1;
  measure("20 poorly compressible files of 16 MB, against themselves", *worst_package,
          {"--analyze", worst.string(), *worst_package});

  fmt::print("load:      {}\n", load_note());
  bool ok = !failed;
  for (const auto& r : results) {
    const double ratio = r.run.seconds > 0 ? r.unzip_seconds / r.run.seconds : 0;
    const double peak = r.run.peak_mib();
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
