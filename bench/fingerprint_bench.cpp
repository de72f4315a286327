// Fingerprints 300 AddOn folders of a fixture installation (about 200 MB of
// Lua, XML and .toc files; ONDRI_FINGERPRINT_BENCH_MB to change) and
// compares, in the same run, with a plain parallel read of the same files:
// `xargs -0 -P<cores> cat` with the output discarded. Both run on a warm
// page cache; each is timed several times and the best time counts. Fails
// (exit 1) when fingerprinting takes more than 1.5 times the read.
//
//   fingerprint_bench [--keep DIR]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "addon_scanner/fingerprint/fingerprint.hpp"
#include "bench_support.hpp"
#include "fixtures/fixtures.hpp"

using namespace bench;

namespace {

bool fingerprinted(const stdfs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return std::tolower(c); });
  return ext == ".lua" || ext == ".xml" || ext == ".toc";
}

template <typename F>
double best_of(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto keep = option(args, "--keep");
  const std::uint64_t target = env_u64("ONDRI_FINGERPRINT_BENCH_MB", 200) * 1000 * 1000;
  const stdfs::path root = bench_root(keep, "fingerprint");
  stdfs::create_directories(root);

  const ondri::fixtures::FixtureSpec spec{.accounts = 1,
                                          .realms = 1,
                                          .characters = 1,
                                          .addons = 300,
                                          .addon_code_bytes = target / 300,
                                          .leftovers = false};
  const auto inst = ondri::fixtures::build_installation(root / "install", spec);
  const stdfs::path addons = inst.game_path / "Interface" / "AddOns";

  std::vector<std::string> names;
  for (const auto& a : inst.addons) names.push_back(a.folder);
  const stdfs::path list = root / "files.list";
  std::uint64_t files = 0, bytes = 0;
  {
    std::ofstream out(list, std::ios::binary);
    for (const auto& f : inst.files) {
      const auto rel = f.lexically_relative(addons);
      if (rel.empty() || *rel.begin() == ".." || !fingerprinted(f)) continue;
      out << f.string() << '\0';
      ++files;
      bytes += stdfs::file_size(f);
    }
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Batches of files per cat, so that every core has several to work on.
  const std::uint64_t per_cat = std::max<std::uint64_t>(1, files / (cores * 8));
  const std::string read_cmd =
      fmt::format("xargs -0 -P{} -n{} cat < '{}' > /dev/null", cores, per_cat, list.string());
  fmt::print("fixture: {} AddOns, {} files, {:.1f} MB\n", names.size(), files, in_mb(bytes));

  int status = 0;
  auto read_all = [&] { status |= run_shell(read_cmd).status; };
  std::size_t records = 0;
  auto fingerprint = [&] {
    auto r = ondri::addon_scanner::fingerprint_wow_addons(
        ondri::addon_scanner::check_installation(inst.game_path.string()).value(), names,
        std::make_shared<std::atomic<bool>>(false), nullptr);
    records = r ? r->size() : 0;
  };
  // For scale: the same files read on every core into reused buffers, in
  // this process, with nothing else done to the bytes (no hashing, no
  // folder order). Not the comparison that decides, only its floor.
  std::vector<stdfs::path> paths;
  {
    std::ifstream in(list, std::ios::binary);
    for (std::string p; std::getline(in, p, '\0');) paths.push_back(p);
  }
  auto raw_read = [&] {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < cores; ++t) {
      threads.emplace_back([&] {
        std::vector<char> buf(1 << 20);
        for (std::size_t i; (i = next++) < paths.size();) {
          FILE* f = std::fopen(paths[i].c_str(), "rb");
          if (!f) continue;
          std::setvbuf(f, nullptr, _IONBF, 0);
          while (std::fread(buf.data(), 1, buf.size(), f) > 0) {
          }
          std::fclose(f);
        }
      });
    }
    for (auto& t : threads) t.join();
  };
  read_all();  // warms the page cache
  double read_s = 1e9, ours_s = 1e9, raw_s = 1e9;
  for (int round = 0; round < 3; ++round) {
    read_s = std::min(read_s, best_of(2, read_all));
    ours_s = std::min(ours_s, best_of(2, fingerprint));
    raw_s = std::min(raw_s, best_of(2, raw_read));
  }
  const double ratio = ours_s / read_s;
  fmt::print("parallel read ({}): {:.3f} s\n", read_cmd.substr(0, read_cmd.find(" <")), read_s);
  fmt::print("in-process read on {} threads, no hashing: {:.3f} s\n", cores, raw_s);
  fmt::print("fingerprint_wow_addons: {:.3f} s, {} records ({:.0f} MB/s)\n", ours_s, records,
             in_mb(bytes) / ours_s);
  fmt::print("load: {}\n", load_note());
  fmt::print("ratio: {:.2f}x the read (target at most 1.5x)\n", ratio);
  if (!keep) stdfs::remove_all(root);
  if (status != 0 || records != names.size()) {
    fmt::print(stderr, "a run failed (read status {}, {} of {} records)\n", status, records,
               names.size());
    return 1;
  }
  return ratio <= 1.5 ? 0 : 1;
}
