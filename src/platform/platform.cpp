#include "platform/platform.hpp"

#include <atomic>

#include "platform/linux_platform.hpp"

namespace ondri::platform {
namespace {

std::atomic<Platform*> g_override{nullptr};

}  // namespace

Platform& current() {
  if (Platform* p = g_override.load()) return *p;
  // Never destroyed: detached workers may still ask for it during exit.
  static auto* linux_platform = new LinuxPlatform();
  return *linux_platform;
}

ScopedPlatform::ScopedPlatform(Platform& p) : previous_(g_override.exchange(&p)) {}
ScopedPlatform::~ScopedPlatform() { g_override.store(previous_); }

}  // namespace ondri::platform
