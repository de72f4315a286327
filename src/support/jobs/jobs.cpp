#include "support/jobs/jobs.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>

namespace ondri::jobs {

std::uint64_t now_unix() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::string make_job_id(std::string_view kind, std::uint64_t started_at_unix,
                        std::uint64_t counter) {
  return fmt::format("{}-{}-{}", kind, started_at_unix, counter);
}

std::expected<void, std::string> spawn_worker(std::function<void()> work,
                                              std::function<void(std::string)> on_failure) {
  auto run = [work = std::move(work), on_failure = std::move(on_failure)]() noexcept {
    std::string failure;
    try {
      work();
      return;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
    try {
      on_failure(std::move(failure));
    } catch (...) {
      // Nothing is left to tell; the thread must not take the process down.
    }
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

std::uint8_t percent_of(std::uint64_t processed, std::uint64_t total, std::uint8_t cap) {
  if (total == 0) return 0;
  unsigned __int128 p = std::min(processed, total);
  auto pct = static_cast<std::uint64_t>(p * 100 / total);
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(pct, cap));
}

}  // namespace ondri::jobs
