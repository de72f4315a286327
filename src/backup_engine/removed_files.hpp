#pragma once

#include <cstdint>

#include "support/fs/fs.hpp"

namespace ondri::backup_engine::restore {

// How many files the removal of `target` takes away: a file or a link is one,
// a folder the files and links below it (never following a link). A folder's
// entries that cannot be listed count nothing.
std::uint64_t files_removed_with(const fs::Path& target);

}  // namespace ondri::backup_engine::restore
