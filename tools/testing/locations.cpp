#include "testing/locations.hpp"

#include <cstdlib>
#include <system_error>

namespace ondri::testing {

// Written by the build into a file of its own, so that no other compiled file
// depends on where the tree lies (the compiler cache then serves every clone).
extern const char* const kSourceRoot;

std::filesystem::path build_dir() {
  if (const char* dir = std::getenv("ONDRI_BUILD_DIR"); dir && *dir) return dir;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.parent_path();
  return std::filesystem::current_path();
}

std::filesystem::path source_root() { return kSourceRoot; }

}  // namespace ondri::testing
