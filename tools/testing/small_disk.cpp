/*
 * Mounts a size-limited tmpfs over a folder and detaches it on destruction. A failed step leaves
 * its reason in why_not_ and mounted_ false, with the folder still there as an ordinary one.
 */
#include "testing/small_disk.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace ondri::testing {

namespace {

// The process's own mount namespace, made once: mounts made in it are seen
// by no other process and end with this one.
bool private_mounts(std::string& why_not) {
  // The first outcome is kept for the whole process: after a failure, later disks report the same
  // error without another try.
  static std::once_flag once;
  static bool ok = false;
  static std::string error;
  std::call_once(once, [] {
    if (::unshare(CLONE_NEWNS) != 0) {
      error = std::string("unshare: ") + std::strerror(errno);
      return;
    }
    // A new namespace can still share mount events with the old one; without this step the tmpfs
    // could show up there.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      error = std::string("making mounts private: ") + std::strerror(errno);
      return;
    }
    ok = true;
  });
  why_not = error;
  return ok;
}

}  // namespace

SmallDisk::SmallDisk(const std::filesystem::path& at, std::uint64_t bytes) : at_(at) {
  std::filesystem::create_directories(at_);
  if (!private_mounts(why_not_)) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_not_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // Detaching works even while files on the disk are still open.
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

std::uint64_t SmallDisk::free_bytes() const {
  struct statvfs v {};
  if (::statvfs(at_.c_str(), &v) != 0) return 0;
  return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

}  // namespace ondri::testing
