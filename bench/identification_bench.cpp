// The CurseForge requests of identifying 300 AddOns (two fingerprint
// batches, the projects of the matches fetched 50 at a time, and name
// searches for the folders left over: 200 requests in a row) against a
// loopback https stand-in of the API whose every new connection costs what
// a handshake costs on a real line (its round trips, `--handshake-ms`,
// default 40). Each run sends them once on kept connections, as the program
// does, and once with a connection of its own per request, as it did
// before, alternating, in the same process; the times are the medians.
//
//   identification_bench [--runs N] [--handshake-ms N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "curseforge/curseforge.hpp"
#include "standin/keep_alive_server.hpp"
#include "support/http/http.hpp"
#include "support/settings/settings.hpp"

using namespace bench;

namespace {

constexpr std::size_t kAddons = 300;
constexpr std::size_t kMatchBatch = 200;
constexpr std::size_t kFetchBatch = 50;
constexpr std::size_t kMatched = 250;   // folders whose fingerprint CurseForge knows
constexpr std::size_t kSearches = 193;  // several queries for each of the 50 left over

// Answers of about the size CurseForge gives: a few KB a project.
std::string answer_of(const std::string& target) {
  auto records = [](std::size_t n, std::size_t bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += ",";
      out += fmt::format(R"({{"id":{},"name":"AddOn {}","summary":"{}"}})", i + 1, i,
                         std::string(bytes, 's'));
    }
    return out + "]";
  };
  if (target.starts_with("/v1/fingerprints"))
    return R"({"data":{"exactMatches":)" + records(kMatchBatch / 2, 3000) + "}}";
  if (target.starts_with("/v1/mods/search")) return R"({"data":)" + records(10, 2000) + "}";
  return R"({"data":)" + records(kFetchBatch, 3000) + "}";
}

// The identification's requests; false when one failed.
bool identify() {
  const std::string key = "bench-key";
  std::vector<std::uint32_t> prints(kAddons);
  for (std::size_t i = 0; i < kAddons; ++i) prints[i] = static_cast<std::uint32_t>(i + 1);
  for (std::size_t at = 0; at < prints.size(); at += kMatchBatch) {
    const std::vector<std::uint32_t> batch(
        prints.begin() + static_cast<long>(at),
        prints.begin() + static_cast<long>(std::min(prints.size(), at + kMatchBatch)));
    if (!ondri::curseforge::match_curseforge_fingerprints(key, batch)) return false;
  }
  for (std::size_t at = 0; at < kMatched; at += kFetchBatch) {
    const std::vector<std::uint32_t> batch(
        prints.begin() + static_cast<long>(at),
        prints.begin() + static_cast<long>(std::min(kMatched, at + kFetchBatch)));
    if (!ondri::curseforge::fetch_curseforge_mods(key, batch)) return false;
  }
  for (std::size_t i = 0; i < kSearches; ++i)
    if (!ondri::curseforge::search_curseforge_mods(key, fmt::format("addon-{}", i), std::nullopt))
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto runs = option_u64(args, "--runs", 3);
  const auto handshake = std::chrono::milliseconds(option_u64(args, "--handshake-ms", 40));
  const auto root = bench_root(std::nullopt, "identification");
  ondri::testing::KeepAliveServer api(
      root / "ca", [](const std::string&, const std::string& target) { return answer_of(target); },
      handshake);
  ondri::http::set_ca_file_for_tests(api.ca_file());
  ondri::settings::ScopedSettings settings(
      ondri::settings::Settings{.curseforge_api_url = api.base_url()});

  fmt::print("{}\n", load_note());
  fmt::print("{} AddOns, {} requests, a handshake costing {} ms\n", kAddons,
             2 + kMatched / kFetchBatch + kSearches, handshake.count());
  std::vector<double> kept, fresh;
  std::uint64_t kept_connections = 0, fresh_connections = 0;
  for (std::uint64_t run = 0; run < runs; ++run) {
    for (const bool keep : {false, true}) {
      ondri::curseforge::set_keep_connections(keep);
      const auto before = api.connections();
      const auto start = Clock::now();
      if (!identify()) {
        fmt::print(stderr, "a request failed\n");
        return 2;
      }
      const double took = seconds_since(start);
      (keep ? kept : fresh).push_back(took);
      (keep ? kept_connections : fresh_connections) = api.connections() - before;
      fmt::print("run {}: {:<26} {:7.3f} s, {} connections\n", run + 1,
                 keep ? "kept connections" : "a connection per request", took,
                 api.connections() - before);
    }
  }
  const double k = median(kept), f = median(fresh);
  fmt::print(
      "median: kept connections {:.3f} s ({} connections), a connection per request "
      "{:.3f} s ({} connections): {:.1f}x faster\n",
      k, kept_connections, f, fresh_connections, k > 0 ? f / k : 0.0);
  ondri::http::set_ca_file_for_tests(std::nullopt);
  std::error_code ec;
  stdfs::remove_all(root, ec);
  return 0;
}
