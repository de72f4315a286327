// The child modes of the backup and restore benchmarks:
//   --backup GAME_PATH       one full backup (prints the archive)
//   --restore GAME_PATH ZIP  one restore
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backup_engine/backup_engine.hpp"

namespace bench {

// The exit code of the child mode the arguments name; nothing when they
// name none.
inline std::optional<int> run_backup_mode(const std::vector<std::string>& args) {
  namespace be = ondri::backup_engine;
  if (args.size() == 2 && args[0] == "--backup") {
    auto entry = be::on_installation(
        args[1], [](const be::Installation& at) { return be::create_wow_backup(at, {}); });
    if (!entry) {
      fmt::print(stderr, "{}\n", entry.error().message);
      return 2;
    }
    fmt::print("{}\n", entry->backupPath);
    return 0;
  }
  if (args.size() == 3 && args[0] == "--restore") {
    auto r = be::on_installation(
        args[1], [&](const be::Installation& at) { return be::restore_wow_backup(at, args[2]); });
    if (!r) {
      fmt::print(stderr, "{}\n", r.error().message);
      return 2;
    }
    return 0;
  }
  return std::nullopt;
}

}  // namespace bench
