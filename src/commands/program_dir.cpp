/*
 * Resolves the program folder, taking ONDRI_PROGRAM_DIR as given and otherwise the parent of the
 * /proc/self/exe link's target; an empty variable counts as unset, so the link decides.
 */
#include "commands/program_dir.hpp"

#include <cstdlib>
#include <system_error>

namespace ondri::commands {

std::expected<std::filesystem::path, std::string> program_dir() {
  if (const char* dir = std::getenv("ONDRI_PROGRAM_DIR"); dir && *dir) {
    return std::filesystem::path(dir);
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) {
    return std::unexpected(std::string("Could not resolve the Ondri program directory."));
  }
  return exe.parent_path();
}

}  // namespace ondri::commands
