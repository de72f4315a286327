// Dispatch, argument decoding and answer encoding of small commands.
#include <benchmark/benchmark.h>

#include <future>

#include "commands/dispatch.hpp"
#include "commands/encode.hpp"
#include "commands/invocation.hpp"

namespace {

using namespace ondri;

// Stands in for the real host in the round-trip benchmark: every call returns at once, so no time
// goes to windows or dialogs.
class NullHost : public commands::Host {
 public:
  bool has_channel(std::string_view) override { return true; }
  bool send_channel(std::string_view, std::string) override { return true; }
  // An empty optional means no path was picked; the round trip therefore carries no chosen file.
  std::optional<std::filesystem::path> pick_folder(std::string) override { return {}; }
  std::optional<std::filesystem::path> pick_file(std::string,
                                                 std::vector<commands::FileFilter>) override {
    return {};
  }
  std::vector<std::filesystem::path> pick_files(std::string,
                                                std::vector<commands::FileFilter>) override {
    return {};
  }
  // For this return type, `{}` is the success value, not an error.
  std::expected<void, std::string> open_window(commands::AuxiliaryWindow) override { return {}; }
  std::expected<void, std::string> show_window(std::string) override { return {}; }
  std::expected<void, std::string> close_window(std::string) override { return {}; }
};

// Answered where the call arrives: lookup, one decoded argument, one answer.
void BM_DispatchDecodeAnswerSynchronous(benchmark::State& state) {
  for (auto _ : state) {
    commands::Answer out;
    // Built anew in each iteration because invoke_handler takes it by move, so constructing it and
    // its argument string is part of the measured time.
    commands::Invocation inv{"cancel_addon_fingerprint",
                             std::string(R"({"jobKey":"C:/Games/WoW"})"), "main",
                             [&out](commands::Answer a) { out = std::move(a); }};
    benchmark::DoNotOptimize(commands::invoke_handler(std::move(inv)));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DispatchDecodeAnswerSynchronous);

// A whole round trip: handler thread, blocking task (a dialog the host
// answers at once), answer.
void BM_RoundTripThroughThePools(benchmark::State& state) {
  NullHost host;
  // Started once before the loop, so startup is not timed.
  commands::start_command_runtime(host);
  for (auto _ : state) {
    // A promise can be fulfilled only once, so each iteration needs its own.
    std::promise<commands::Answer> p;
    auto f = p.get_future();
    commands::Invocation inv{"pick_ondri_profile_file", std::string("{}"), "main",
                             [&p](commands::Answer a) { p.set_value(std::move(a)); }};
    commands::invoke_handler(std::move(inv));
    // Blocks until the callback has set the promise, so iterations never overlap and each one
    // times a complete round trip.
    benchmark::DoNotOptimize(f.get());
  }
  // Runs while `host` is still in scope.
  commands::stop_command_runtime();
}
BENCHMARK(BM_RoundTripThroughThePools);

void BM_EncodeWowInstallations(benchmark::State& state) {
  // Eight identical entries, built outside the loop so that only the ok() call is timed.
  std::vector<WowInstallation> list(
      8, WowInstallation{"/games/World of Warcraft/_retail_", "11.0.2.56421", WowFlavor::retail});
  for (auto _ : state) benchmark::DoNotOptimize(commands::ok(list));
}
BENCHMARK(BM_EncodeWowInstallations);

}  // namespace

BENCHMARK_MAIN();
