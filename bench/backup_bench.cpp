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
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backup_modes.hpp"
#include "bench_support.hpp"

using namespace bench;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto child = run_backup_mode(args)) return *child;
  const auto keep = option(args, "--keep");
  const std::uint64_t mb = option_u64(args, "--mb", 1024);
  const stdfs::path root = bench_root(keep, "backup");
  const stdfs::path game = root / "game";
  const std::uint64_t bytes = build_fixture(game, mb << 20);
  fmt::print("fixture: {:.1f} MiB in 40,000 files\n", in_mib(bytes));
  for (const char* d : {"program", "peer.zip", "peer-out", "restored"}) stdfs::remove_all(root / d);

  const SpawnOptions ours{.program_dir = root / "program", .capture_stdout = true};
  const ChildRun zip = run_shell(fmt::format("cd '{}' && zip -r -6 -q '{}' Interface WTF",
                                             game.string(), (root / "peer.zip").string()));
  const ChildRun backup = spawn_self({"--backup", game.string()}, ours);
  const ChildRun unzip = run_shell(fmt::format(
      "unzip -q '{}' -d '{}'", (root / "peer.zip").string(), (root / "peer-out").string()));
  stdfs::create_directories(root / "restored");
  const ChildRun restore =
      spawn_self({"--restore", (root / "restored").string(), backup.out}, ours);
  int diff_status = 0;
  for (const char* top : {"Interface", "WTF"})
    diff_status |= run_shell(fmt::format("diff -rq '{}/{}' '{}/{}'", game.string(), top,
                                         (root / "restored").string(), top))
                       .status;

  const double backup_ratio = backup.seconds > 0 ? zip.seconds / backup.seconds : 0;
  const double restore_ratio = restore.seconds > 0 ? unzip.seconds / restore.seconds : 0;
  fmt::print("zip -r -6 -q: {:.2f} s ({:.1f} MiB)\n", zip.seconds,
             stdfs::exists(root / "peer.zip") ? in_mib(stdfs::file_size(root / "peer.zip")) : 0);
  fmt::print("backup:       {:.2f} s ({:.1f} MiB), peak memory {:.1f} MiB, {:.2f}x (target 3x)\n",
             backup.seconds, stdfs::exists(backup.out) ? in_mib(stdfs::file_size(backup.out)) : 0,
             backup.peak_mib(), backup_ratio);
  fmt::print("unzip -q:     {:.2f} s\n", unzip.seconds);
  fmt::print("restore:      {:.2f} s, peak memory {:.1f} MiB, {:.2f}x (target 2x)\n",
             restore.seconds, restore.peak_mib(), restore_ratio);
  fmt::print("restored tree {} the original\n", diff_status == 0 ? "equals" : "DIFFERS FROM");
  if (!keep)
    stdfs::remove_all(root);
  else
    for (const char* d : {"program", "peer.zip", "peer-out", "restored"})
      stdfs::remove_all(root / d);
  if (zip.status != 0 || unzip.status != 0 || backup.status != 0 || restore.status != 0 ||
      diff_status != 0) {
    fmt::print(stderr, "a run failed (zip {}, backup {}, unzip {}, restore {}, diff {})\n",
               zip.status, backup.status, unzip.status, restore.status, diff_status);
    return 1;
  }
  const bool ok = backup_ratio >= 3.0 && restore_ratio >= 2.0 && backup.max_rss_kib < 256 * 1024 &&
                  restore.max_rss_kib < 256 * 1024;
  return ok ? 0 : 1;
}
