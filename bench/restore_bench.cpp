// Restores an installation's own full backup over it, the case users meet
// (the interface broke, the player goes back), and compares it in the same
// run with what a user would do instead: `unzip -qo` of the same archive
// over the installation, and `cp -a` of a copy of the same folders over it.
// Two starting states: the installation as it was backed up, and after
// changes (every tenth file rewritten, one AddOn removed, one added); a
// third, every file rewritten, is shown beside its goal (half the time of
// cp -a) but not held to the targets. Our restore, restore point included, runs in a child process
// so its peak memory is its own; each tool's time is the median of a few rounds, each round from
// the same starting state with the disk's write-back settled. Fails (exit 1) unless the restore is
// at least 2 times as fast as unzip, within 2 times the time of cp -a, under 256 MiB, and the
// restored folders equal the backed-up ones. A restore answers before the
// files it replaced are gone (their removal waits on the drive, and goes on
// after the answer): its time is the time to its answer, the time until they
// are gone shown beside it.
//
//   restore_bench [--keep DIR] [--mb N] [--rounds N] [--changed-only]
//   restore_bench --backup GAME_PATH       one full backup (prints the archive)
//   restore_bench --restore GAME_PATH ZIP  one restore
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backup_engine/restore.hpp"
#include "backup_modes.hpp"
#include "bench_support.hpp"

using namespace bench;

namespace {

// The user's changes since the backup: every tenth file of the fixture
// rewritten with other bytes, one AddOn folder removed and a new one added.
void change_installation(const stdfs::path& game, const std::vector<stdfs::path>& files,
                         std::size_t step = 10) {
  for (std::size_t i = 0; i < files.size(); i += step) {
    std::ofstream out(game / files[i], std::ios::binary | std::ios::trunc);
    out << fmt::format("-- changed by the player, file {}\n", i)
        << std::string(static_cast<std::size_t>(i % 5000), 'c');
  }
  stdfs::remove_all(game / "Interface/AddOns/Addon007");
  for (int f = 0; f < 40; ++f) {
    const stdfs::path p = game / fmt::format("Interface/AddOns/NewAddon/file{:02}.lua", f);
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(8000, 'n');
  }
}

std::vector<stdfs::path> fixture_files(const stdfs::path& game) {
  std::vector<stdfs::path> out;
  for (const char* top : {"Interface", "WTF"})
    for (const auto& e : stdfs::recursive_directory_iterator(game / top))
      if (e.is_regular_file()) out.push_back(stdfs::relative(e.path(), game));
  std::sort(out.begin(), out.end());
  return out;
}

// One restore, as the child: prints the seconds from its start to the
// answer and to the end of the removal of what the restore set aside, then
// when each step ended.
int run_restore(const std::vector<std::string>& args, Clock::time_point start) {
  namespace be = ondri::backup_engine;
  std::mutex mu;
  std::string phases;
  be::restore::set_phase_hook([&](std::string_view step) {
    const std::lock_guard lock(mu);
    phases += fmt::format(" {} {:.2f} s,", step, seconds_since(start));
  });
  auto r = be::on_installation(
      args[1], [&](const be::Installation& at) { return be::restore_wow_backup(at, args[2]); });
  const double answered = seconds_since(start);
  be::restore::wait_for_later_removals();
  if (!r) {
    fmt::print(stderr, "{}\n", r.error().message);
    return 2;
  }
  const double gone = seconds_since(start);
  be::restore::set_phase_hook({});
  fmt::print("{:.4f} {:.4f}\n{} answered {:.2f} s\n", answered, gone, phases, answered);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--restore") return run_restore(args, started);
  if (const auto child = run_backup_mode(args)) return *child;
  const auto keep = option(args, "--keep");
  const std::uint64_t mb = option_u64(args, "--mb", 512);
  const int rounds = static_cast<int>(std::max<std::uint64_t>(1, option_u64(args, "--rounds", 3)));
  // Only the start where every file changed, for a closer look at it.
  const bool changed_only = std::find(args.begin(), args.end(), "--changed-only") != args.end();
  const stdfs::path root = bench_root(keep, "restore");
  const stdfs::path game = root / "game";
  const stdfs::path pristine = root / "pristine";
  const std::uint64_t bytes = build_fixture(game, mb << 20);
  for (const char* d : {"program", "pristine"}) stdfs::remove_all(root / d);
  stdfs::create_directories(pristine);
  run_shell(fmt::format("cp -a '{}/Interface' '{}/WTF' '{}/'", game.string(), game.string(),
                        pristine.string()));
  const auto files = fixture_files(game);
  fmt::print("fixture: {:.1f} MiB in {} files; load {}\n", in_mib(bytes), files.size(),
             load_averages());

  const SpawnOptions child{.program_dir = root / "program", .capture_stdout = true};
  const ChildRun backup = spawn_self({"--backup", game.string()}, child);
  if (backup.status != 0) {
    fmt::print(stderr, "the backup failed\n");
    return 1;
  }
  const std::string archive = backup.out;
  fmt::print("archive: {:.1f} MiB\n", in_mib(stdfs::file_size(archive)));
  const stdfs::path points = stdfs::path(archive).parent_path().parent_path() / "Files";

  struct Start {
    const char* name;
    std::function<void()> prepare;
  };
  const Start starts[] = {
      {"as backed up", [] {}},
      {"after changes", [&] { change_installation(game, files); }},
      // Not the case users meet, shown for what it costs: nothing is in place.
      {"every file changed", [&] { change_installation(game, files, 1); }},
  };
  bool ok = true;
  for (const auto& start : starts) {
    if (changed_only && std::string_view(start.name) != "every file changed") continue;
    std::vector<double> ours, all_gone, unzip, cp;
    std::string phases;  // of the last round
    double peak_mib = 0;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
      start.prepare();
      std::system("sync");
      const ChildRun restore = spawn_self({"--restore", game.string(), archive}, child);
      failures += restore.status != 0;
      // The child's own times put on the whole run's: what came after the
      // answer is taken off.
      double answered = 0, gone = 0;
      if (std::sscanf(restore.out.c_str(), "%lf %lf", &answered, &gone) != 2) {
        ++failures;
        answered = gone = restore.seconds;
      }
      ours.push_back(restore.seconds - std::max(0.0, gone - answered));
      if (const auto nl = restore.out.find('\n'); nl != std::string::npos)
        phases = restore.out.substr(nl + 1);
      all_gone.push_back(restore.seconds);
      peak_mib = std::max(peak_mib, restore.peak_mib());
      if (round == 0) {
        int diff = 0;
        for (const char* top : {"Interface", "WTF"})
          diff |= run_shell(fmt::format("diff -rq '{}/{}' '{}/{}' >/dev/null", pristine.string(),
                                        top, game.string(), top))
                      .status;
        if (diff != 0) {
          fmt::print(stderr, "{}: the restored folders differ from the backed-up ones\n",
                     start.name);
          ++failures;
        }
      }
      stdfs::remove_all(points);

      start.prepare();
      std::system("sync");
      const ChildRun unzipped = run_shell(fmt::format(
          "unzip -qo '{}' -d '{}' -x ondri-backup-metadata.json", archive, game.string()));
      unzip.push_back(unzipped.seconds);
      failures += unzipped.status != 0;

      start.prepare();
      std::system("sync");
      const ChildRun copied =
          run_shell(fmt::format("cp -a '{}/Interface' '{}/WTF' '{}/'", pristine.string(),
                                pristine.string(), game.string()));
      cp.push_back(copied.seconds);
      failures += copied.status != 0;
    }
    // Back to the backed-up state for the next start.
    stdfs::remove_all(game / "Interface/AddOns/NewAddon");
    const double o = median(ours), u = median(unzip), c = median(cp);
    const double vs_unzip = o > 0 ? u / o : 0, vs_cp = c > 0 ? o / c : 0;
    fmt::print("{} (load {}):\n", start.name, load_averages());
    fmt::print(
        "  restore:   {:.2f} s to the answer, {:.2f} s until what it set aside is gone, peak "
        "memory {:.1f} MiB\n",
        o, median(all_gone), peak_mib);
    std::string each;
    for (std::size_t i = 0; i < ours.size(); ++i)
      each += fmt::format(" {:.2f}({:.2f})/{:.2f}/{:.2f}", ours[i], all_gone[i], unzip[i], cp[i]);
    fmt::print("  each round (restore(set-aside gone)/unzip/cp):{}\n", each);
    fmt::print("  restore's steps, ended from its start (last round):{}\n", phases);
    fmt::print("  unzip -qo: {:.2f} s  (restore {:.2f}x faster, target 2x)\n", u, vs_unzip);
    const bool gated = std::string_view(start.name) != "every file changed";
    fmt::print("  cp -a:     {:.2f} s  (restore takes {:.2f}x its time, {} at most {})\n", c, vs_cp,
               gated ? "target" : "goal", gated ? "2x" : "0.5x");
    ok = ok && failures == 0 && peak_mib < 256 && (!gated || (vs_unzip >= 2.0 && vs_cp <= 2.0));
  }
  if (!keep)
    stdfs::remove_all(root);
  else
    for (const char* d : {"program", "pristine"}) stdfs::remove_all(root / d);
  return ok ? 0 : 1;
}
