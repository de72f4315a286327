/*
 * Keeps one process-wide, mutex-guarded table of cancel flags by job key, so that a job can be
 * cancelled by key while the code running it polls the shared flag.
 */
#include <map>
#include <mutex>

#include "addon_scanner/fingerprint/fingerprint.hpp"
#include "support/sync/sync.hpp"

namespace ondri::addon_scanner {
namespace {

struct CancelMap {
  sync::Mutex mutex;
  std::map<std::string, CancelFlag, std::less<>> flags ONDRI_GUARDED_BY(mutex);
};

CancelMap& cancel_map() {
  static CancelMap map;
  return map;
}

}  // namespace

CancelFlag register_fingerprint_cancel_flag(const std::string& job_key) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto& map = cancel_map();
  sync::MutexLock lock(map.mutex);
  // Registering a key again replaces its flag; holders of the earlier one keep it, but cancelling
  // by key no longer reaches it.
  map.flags[job_key] = flag;
  return flag;
}

void remove_fingerprint_cancel_flag(const std::string& job_key) {
  auto& map = cancel_map();
  sync::MutexLock lock(map.mutex);
  map.flags.erase(job_key);
}

void cancel_addon_fingerprint(std::string_view job_key) {
  auto& map = cancel_map();
  sync::MutexLock lock(map.mutex);
  if (auto it = map.flags.find(job_key); it != map.flags.end()) it->second->store(true);
}

}  // namespace ondri::addon_scanner
