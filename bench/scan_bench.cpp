// The WTF and AddOn scans of fixture installations: the base one holds
// 5 accounts, 10 realms, 100 characters and 300 AddOns, about ten thousand
// files (some 8,000 under WTF, 2,100 under Interface/AddOns); the larger ones
// scale characters and AddOns by 2 and 4 (the files under WTF grow with
// their product, to about 24,000 and 80,000) so that the complexity fit and
// the "files" counters show how the cost grows with the number of files. After the benchmarks, the
// base installation is scanned again with a warm cache and the run fails (exit 1) when the median
// of either scan passes 100 ms.
//
//   scan_bench [benchmark flags] [--keep DIR]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "addon_scanner/addon_scanner.hpp"
#include "bench_support.hpp"
#include "fixtures/fixtures.hpp"
#include "wtf_scanner/wtf_scanner.hpp"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Installation {
  std::string game_path;
  std::uint64_t wtf_files = 0;
  std::uint64_t addon_files = 0;
};

stdfs::path g_root;
std::map<int, Installation> g_installations;  // by scale

const Installation& installation(int scale) {
  auto it = g_installations.find(scale);
  if (it != g_installations.end()) return it->second;
  ondri::fixtures::FixtureSpec spec;
  spec.accounts = 5;
  spec.realms = 2;
  spec.characters = 10 * static_cast<std::uint32_t>(scale);
  spec.addons = 300 * static_cast<std::uint32_t>(scale);
  spec.seed = 7;
  auto made = ondri::fixtures::build_installation(g_root / fmt::format("scale-{}", scale), spec);
  Installation inst{made.game_path.string()};
  for (const auto& f : made.files) {
    const std::string s = f.string();
    if (s.find("/WTF/") != std::string::npos) ++inst.wtf_files;
    if (s.find("/Interface/AddOns/") != std::string::npos) ++inst.addon_files;
  }
  return g_installations.emplace(scale, std::move(inst)).first->second;
}

void BM_ScanWowWtf(benchmark::State& state) {
  const auto& inst = installation(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = ondri::wtf_scanner::scan_wow_wtf(
        ondri::wtf_scanner::check_installation(inst.game_path).value());
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(inst.wtf_files));
  state.counters["files"] = static_cast<double>(inst.wtf_files);
}
BENCHMARK(BM_ScanWowWtf)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ScanWowAddons(benchmark::State& state) {
  const auto& inst = installation(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = ondri::addon_scanner::scan_wow_addons(
        ondri::addon_scanner::check_installation(inst.game_path).value());
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(inst.addon_files));
  state.counters["files"] = static_cast<double>(inst.addon_files);
}
BENCHMARK(BM_ScanWowAddons)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity();

template <typename Scan>
double median_ms(Scan&& scan) {
  std::vector<double> ms;
  for (int i = 0; i < 21; ++i) {
    const auto t0 = Clock::now();
    scan();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  std::optional<std::string> keep;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--keep" && i + 1 < argc) {
      keep = argv[++i];
      continue;
    }
    args.push_back(argv[i]);
  }
  g_root = bench::bench_root(keep, "scan");
  stdfs::remove_all(g_root);

  int bargc = static_cast<int>(args.size());
  benchmark::Initialize(&bargc, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const auto& base = installation(1);
  const double wtf = median_ms([&] {
    (void)ondri::wtf_scanner::scan_wow_wtf(
        ondri::wtf_scanner::check_installation(base.game_path).value());
  });
  const double addons = median_ms([&] {
    (void)ondri::addon_scanner::scan_wow_addons(
        ondri::addon_scanner::check_installation(base.game_path).value());
  });
  const bool ok = wtf <= 100.0 && addons <= 100.0;
  fmt::print(
      "warm scans of the base installation ({} WTF files, {} AddOn files): WTF {:.1f} ms, "
      "AddOns {:.1f} ms (limit 100 ms each): {}\n",
      base.wtf_files, base.addon_files, wtf, addons, ok ? "ok" : "TOO SLOW");
  if (!keep) stdfs::remove_all(g_root);
  return ok ? 0 : 1;
}
