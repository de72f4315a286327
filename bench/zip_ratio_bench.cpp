// How close a full backup and a WTF export come to the fastest the archive
// could be written: the limit is the same files, each read whole, its CRC
// taken and deflated by libdeflate at level 6 on every core of the machine,
// the output thrown away. What the archive costs beyond that (opening and
// reading files in pieces, hand-offs between threads, headers, the central
// directory, the selection's scan, the export's read-back check) shows as
// the ratio of each run's time to the limit's. Each round runs the limit
// and the real run one after the other in child processes, with the files
// already in the page cache; the figures are the medians. The processor
// time of each shows the work apart from the waiting for a core on a
// shared machine. Fails (exit 1) when a ratio passes 1.15.
//
//   zip_ratio_bench [--keep DIR] [--mb N] [--export-mb N] [--rounds N]
//   zip_ratio_bench --limit LIST       deflates the files LIST names, one a line
//   zip_ratio_bench --backup GAME      one full backup (prints the archive)
//   zip_ratio_bench --export GAME      one export (prints the package)
//   zip_ratio_bench --export-wtf GAME  one export with the settings files
//
// The third comparison exports the backup's installation, settings
// included: the thousands of small WTF files of a large installation,
// where the selection's scan and the per-file work count most.
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "backup_modes.hpp"
#include "bench_support.hpp"
#include "package_fixture.hpp"

using namespace bench;

namespace {

constexpr double kTarget = 1.15;

// Every core the machine offers.
unsigned limit_threads() { return std::max(std::thread::hardware_concurrency(), 1u); }

// Reads, checksums and deflates every file of the list on every core; exit 2
// when a file cannot be read.
int run_limit(const std::string& list_path) {
  std::vector<std::string> files;
  std::ifstream in(list_path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) files.push_back(line);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> out_bytes{0};
  auto worker = [&] {
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(
        libdeflate_alloc_compressor(6), libdeflate_free_compressor);
    // Grown without being cleared: the limit pays for no work the writer need not do.
    struct Grown {
      std::unique_ptr<char[]> bytes;
      std::size_t size = 0;
      char* data() { return bytes.get(); }
      void grow(std::size_t n, std::size_t keep) {
        auto next = std::make_unique_for_overwrite<char[]>(n);
        if (keep > 0) std::copy_n(bytes.get(), keep, next.get());
        bytes = std::move(next);
        size = n;
      }
    } data, out;
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    for (std::size_t i = next++; i < files.size(); i = next++) {
      const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        failed = true;
        return;
      }
      std::size_t have = 0;
      for (;;) {
        if (data.size - have < (1 << 16))
          data.grow(std::max<std::size_t>(data.size * 2, 1 << 20), have);
        const ssize_t n = ::read(fd, data.data() + have, data.size - have);
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
      }
      ::close(fd);
      crc ^= libdeflate_crc32(0, data.data(), have);
      const std::size_t bound = libdeflate_deflate_compress_bound(c.get(), have);
      if (out.size < bound) out.grow(bound, 0);
      produced += libdeflate_deflate_compress(c.get(), data.data(), have, out.data(), out.size);
    }
    out_bytes += produced + (crc & 1);  // the CRCs are used, so they are taken
  };
  std::vector<std::jthread> pool;
  for (unsigned t = 0; t < limit_threads(); ++t) pool.emplace_back(worker);
  pool.clear();
  if (failed) return 2;
  fmt::print("{}\n", out_bytes.load());
  return 0;
}

// The files an archive holds, as paths below `game` (its entries are named
// after their place there); folders and entries of no file are left out.
std::vector<std::string> archive_files(const std::string& archive, const stdfs::path& game) {
  std::vector<std::string> out;
  auto reader = ondri::zip::Reader::open(archive, {.check_local_headers = false});
  if (!reader) return out;
  for (std::uint64_t i = 0; i < reader->size(); ++i) {
    auto e = reader->entry(i);
    if (!e || e->is_directory()) continue;
    const stdfs::path p = game / e->name;
    std::error_code ec;
    if (stdfs::is_regular_file(p, ec)) out.push_back(p.string());
  }
  return out;
}

struct Comparison {
  std::vector<double> ours, limit, ours_cpu, limit_cpu;
  int failures = 0;
  double ratio() const {
    const double l = median(limit);
    return l > 0 ? median(ours) / l : 0;
  }
};

// Runs `mode` on `game` and the limit over the files of what it wrote,
// `rounds` times; the archive each run leaves is removed.
Comparison compare(const char* mode, const stdfs::path& game, const stdfs::path& root, int rounds) {
  Comparison c;
  const SpawnOptions child{.program_dir = root / "program", .capture_stdout = true};
  const stdfs::path list = root / fmt::format("{}-files.txt", mode + 2);
  for (int r = 0; r < rounds; ++r) {
    const ChildRun ours = spawn_self({mode, game.string()}, child);
    if (ours.status != 0 || ours.out.empty()) {
      ++c.failures;
      continue;
    }
    if (!stdfs::exists(list)) {
      std::ofstream out(list);
      for (const auto& f : archive_files(ours.out, game)) out << f << '\n';
    }
    stdfs::remove(ours.out);
    const ChildRun limit = spawn_self({"--limit", list.string()}, child);
    if (limit.status != 0) {
      ++c.failures;
      continue;
    }
    c.ours.push_back(ours.seconds);
    c.limit.push_back(limit.seconds);
    c.ours_cpu.push_back(ours.cpu_seconds);
    c.limit_cpu.push_back(limit.cpu_seconds);
  }
  return c;
}

void report(const char* what, const Comparison& c) {
  fmt::print("{:<8} {:.2f} s, limit {:.2f} s (median of {}): {:.2f}x the limit (target {:.2f}x)\n",
             what, median(c.ours), median(c.limit), c.ours.size(), c.ratio(), kTarget);
  std::string each;
  for (std::size_t i = 0; i < c.ours.size(); ++i)
    each += fmt::format(" {:.2f}/{:.2f}", c.ours[i], c.limit[i]);
  fmt::print("         each round (ours/limit):{}\n", each);
  // On a loaded machine the processor time shows the work apart from the
  // waiting for a core.
  fmt::print("         CPU {:.2f} s, limit {:.2f} s: {:.2f}x\n", median(c.ours_cpu),
             median(c.limit_cpu),
             median(c.limit_cpu) > 0 ? median(c.ours_cpu) / median(c.limit_cpu) : 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--limit") return run_limit(args[1]);
  if (args.size() == 2 && (args[0] == "--export" || args[0] == "--export-wtf")) {
    const auto package = export_package(args[1], "Bench Profile", args[0] == "--export-wtf");
    if (!package) return 2;
    fmt::print("{}\n", *package);
    return 0;
  }
  if (const auto child = run_backup_mode(args)) return *child;
  const auto keep = option(args, "--keep");
  const std::uint64_t mb = option_u64(args, "--mb", 1024);
  const std::uint64_t export_mb = option_u64(args, "--export-mb", 200);
  const int rounds = static_cast<int>(std::max<std::uint64_t>(option_u64(args, "--rounds", 3), 1));
  const stdfs::path root = bench_root(keep, "zip-ratio");
  stdfs::remove_all(root / "program");
  for (const char* l : {"backup-files.txt", "export-files.txt", "export-wtf-files.txt"})
    stdfs::remove(root / l);

  const stdfs::path game = root / "game";
  const std::uint64_t bytes = build_fixture(game, mb << 20);
  const auto inst = ondri::fixtures::build_installation(root / "install",
                                                        profile_spec(export_mb * 1000 * 1000 / 60));
  fmt::print(
      "fixtures: backup {:.1f} MiB in 40,000 files; export {} SavedVariables files, {:.1f} MB\n",
      in_mib(bytes), inst.saved_variables_files, in_mb(inst.saved_variables_bytes));
  fmt::print("limit:    {} threads, one per core (libdeflate level 6); {} cores usable here\n",
             limit_threads(), ondri::zip::usable_cores());
  fmt::print("load:     {} at the start\n", load_averages());
  const Comparison backup = compare("--backup", game, root, rounds);
  const Comparison exported = compare("--export", inst.game_path, root, rounds);
  const Comparison wtf = compare("--export-wtf", game, root, rounds);
  report("backup:", backup);
  report("export:", exported);
  report("wtf:", wtf);
  fmt::print("load:     {} at the end\n", load_averages());

  if (keep) {
    stdfs::remove_all(root / "program");
  } else {
    stdfs::remove_all(root);
  }
  if (backup.failures + exported.failures + wtf.failures > 0 || backup.ours.empty() ||
      exported.ours.empty() || wtf.ours.empty()) {
    fmt::print(stderr, "a run failed ({} backups, {} exports, {} WTF exports)\n", backup.failures,
               exported.failures, wtf.failures);
    return 1;
  }
  return backup.ratio() <= kTarget && exported.ratio() <= kTarget && wtf.ratio() <= kTarget ? 0 : 1;
}
