// A running export's clock, its cancel flag and its whole-percent progress.
#include <algorithm>
#include <chrono>

#include "export_engine/internal.hpp"

namespace ondri::export_engine {

// A null flag stands for a run that cannot be cancelled. The relaxed load orders no other memory
// access, so the flag tells nothing about other data.
ExportResult<void> check_export_cancelled(const std::atomic<bool>* cancel) {
  if (cancel && cancel->load(std::memory_order_relaxed)) return fail(cancelled_error());
  return {};
}

ExportResult<std::uint64_t> unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return fail(export_failed_error("the system clock is set before 1970"));
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

void ExportProgress::advance() {
  // Stays at the top value, since wrapping to zero would send the percentage back to 0.
  if (done != UINT64_MAX) ++done;
  report_now();
}

void ExportProgress::report_now() const {
  if (!report) return;
  // An empty total divides by 1, so done 0 reports 0 and done 1 reports 100.
  const std::uint64_t t = total == 0 ? 1 : total;
  // Saturates before multiplying; 3 of 8 gives 300 / 8, reported as 37.
  const std::uint64_t scaled = done > UINT64_MAX / 100 ? UINT64_MAX : done * 100;
  report(static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / t, 100)));
}

}  // namespace ondri::export_engine
