/*
 * Counts what a removal takes away by walking the tree with its own stack of folders, so deep
 * nesting uses no call stack, and holds the count at UINT64_MAX instead of wrapping to zero.
 */
#include "backup_engine/removed_files.hpp"

#include <vector>

namespace ondri::backup_engine::restore {

std::uint64_t files_removed_with(const fs::Path& target) {
  auto st = fs::status(target, fs::Follow::no);
  if (!st || !st->exists()) return 0;
  if (!st->is_directory()) return 1;
  std::uint64_t files = 0;
  std::vector<fs::Path> folders{target};
  while (!folders.empty()) {
    const fs::Path folder = std::move(folders.back());
    folders.pop_back();
    auto entries = fs::list_dir(folder, fs::Follow::no);
    if (!entries) continue;
    for (auto& e : *entries) {
      if (e.status.is_directory())
        folders.push_back(std::move(e.path));
      else if (files != UINT64_MAX)
        ++files;
    }
  }
  return files;
}

}  // namespace ondri::backup_engine::restore
