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
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backup_engine/backup_engine.hpp"
#include "bench_support.hpp"

using namespace bench;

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
  fmt::print("fixture: {:.1f} MiB in 40,000 files\n", static_cast<double>(bytes) / 1048576.0);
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
  fmt::print("zip -r -6 -q: {:.2f} s ({:.1f} MiB)\n", zip_s,
             stdfs::exists(root / "peer.zip")
                 ? static_cast<double>(stdfs::file_size(root / "peer.zip")) / 1048576.0
                 : 0);
  fmt::print(
      "backup:       {:.2f} s ({:.1f} MiB), peak memory {:.1f} MiB, {:.2f}x (target 3x)\n",
      backup.seconds,
      stdfs::exists(backup.out) ? static_cast<double>(stdfs::file_size(backup.out)) / 1048576.0 : 0,
      static_cast<double>(backup.max_rss_kib) / 1024.0, backup_ratio);
  fmt::print("unzip -q:     {:.2f} s\n", unzip_s);
  fmt::print("restore:      {:.2f} s, peak memory {:.1f} MiB, {:.2f}x (target 2x)\n",
             restore.seconds, static_cast<double>(restore.max_rss_kib) / 1024.0, restore_ratio);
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
