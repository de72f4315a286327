#include <map>
#include <mutex>

#include "addon_scanner/fingerprint/fingerprint.hpp"

namespace ondri::addon_scanner {
namespace {

struct CancelMap {
  std::mutex mutex;
  std::map<std::string, CancelFlag, std::less<>> flags;  // guarded by mutex
};

CancelMap& cancel_map() {
  static CancelMap map;
  return map;
}

}  // namespace

CancelFlag register_fingerprint_cancel_flag(const std::string& job_key) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto& map = cancel_map();
  std::lock_guard lock(map.mutex);
  map.flags[job_key] = flag;
  return flag;
}

void remove_fingerprint_cancel_flag(const std::string& job_key) {
  auto& map = cancel_map();
  std::lock_guard lock(map.mutex);
  map.flags.erase(job_key);
}

void cancel_addon_fingerprint(std::string_view job_key) {
  auto& map = cancel_map();
  std::lock_guard lock(map.mutex);
  if (auto it = map.flags.find(job_key); it != map.flags.end()) it->second->store(true);
}

}  // namespace ondri::addon_scanner
