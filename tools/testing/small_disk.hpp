// A small file system of its own for one test, to make a disk run full for
// real: a tmpfs of a given size, mounted in a mount namespace of the test
// process alone, so that it goes with the process however the test ends and
// no other process sees it. Needs the right to mount (CI runs as root);
// where the process has none, `mounted()` is false and the test says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ondri::testing {

class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& at, std::uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return at_; }
  std::uint64_t free_bytes() const;

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace ondri::testing
