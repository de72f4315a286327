// Exports a fixture installation's SavedVariables (200 MB by default,
// ONDRI_EXPORT_BENCH_MB to change) and compares it, in the same run, with
// Info-ZIP's `zip -6 -q` over the same files. The export runs in a child
// process so its peak memory is its own. Fails (exit 1) when the export is
// not at least twice as fast or its peak memory reaches 128 MiB, also on a
// selection of many files just below the size held whole in memory.
//
//   export_bench [--keep DIR]          the comparison
//   export_bench --export GAME_PATH    one export (used by the comparison)
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "package_fixture.hpp"

using namespace bench;

namespace {

int run_export(const std::string& game) {
  const auto package = export_package(game, "Bench Profile", false);
  if (!package) return 2;
  fmt::print("{}\n", *package);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--export") return run_export(args[1]);
  const auto keep = option(args, "--keep");
  const std::uint64_t target = env_u64("ONDRI_EXPORT_BENCH_MB", 200) * 1000 * 1000;
  const stdfs::path root = bench_root(keep, "export");
  stdfs::create_directories(root);

  // Account files plus per-character files; sized so the sum lands near the target.
  const auto inst =
      ondri::fixtures::build_installation(root / "install", profile_spec(target / 60));
  const std::string game = inst.game_path.string();
  fmt::print("fixture: {} SavedVariables files, {:.1f} MB\n", inst.saved_variables_files,
             in_mb(inst.saved_variables_bytes));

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
  const ChildRun zip = run_shell(
      fmt::format("cd '{}' && zip -6 -q '{}' -@ < '{}'", game, zip_out.string(), list.string()));

  const SpawnOptions child{.program_dir = root / "program"};
  const ChildRun ours = spawn_self({"--export", game}, child);

  const double ratio = ours.seconds > 0 ? zip.seconds / ours.seconds : 0;
  const double peak_mib = ours.peak_mib();
  fmt::print("zip -6 -q: {:.2f} s, {:.2f} s CPU ({} bytes)\n", zip.seconds, zip.cpu_seconds,
             stdfs::exists(zip_out) ? stdfs::file_size(zip_out) : 0);
  fmt::print("export:    {:.2f} s, {:.2f} s CPU, peak memory {:.1f} MiB\n", ours.seconds,
             ours.cpu_seconds, peak_mib);
  fmt::print("load:      {}\n", load_note());
  fmt::print("speed-up:  {:.2f}x (target at least 2x), memory target under 128 MiB\n", ratio);

  // The hardest case for memory: many poorly compressible files just below
  // the size up to which an entry is held whole, about 320 MB in all.
  const stdfs::path worst = build_poorly_compressible(root, 40, 8'000'000);
  const ChildRun worst_run = spawn_self({"--export", worst.string()}, child);
  const double worst_mib = worst_run.peak_mib();
  fmt::print("worst:     40 files of 8 MB: {:.2f} s, peak memory {:.1f} MiB\n", worst_run.seconds,
             worst_mib);

  if (!keep) stdfs::remove_all(root);
  if (zip.status != 0 || ours.status != 0 || worst_run.status != 0) {
    fmt::print(stderr, "a run failed (zip {}, export {}, worst case {})\n", zip.status, ours.status,
               worst_run.status);
    return 1;
  }
  return ratio >= 2.0 && peak_mib < 128.0 && worst_mib < 128.0 ? 0 : 1;
}
