// Small collection rules several engines share: which files of one folder
// a clone copies, which .toc files an AddOn folder offers, which files of a
// restore point still exist, tidied text lists and job lists.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "support/fs/fs.hpp"

namespace ondri::path_rules {

// The listing rules take a folder listed with fs::Follow::yes (so the file
// test follows links; a dangling link is skipped) and keep entry paths in
// listing order.

// Files with a valid name that are neither backup copies nor cache.md5.
std::vector<fs::Path> list_clone_source_files(std::span<const fs::DirEntry> listing);
// The same, also leaving out files of an excluded category.
std::vector<fs::Path> list_clone_settings_folder_files(std::span<const fs::DirEntry> listing,
                                                       std::span<const SettingsCategory> excluded);
// Files whose extension (after the last '.', none for a name whose only '.'
// leads) is "toc" without ASCII case.
std::vector<fs::Path> list_installed_toc_files(std::span<const fs::DirEntry> listing);

// The clone's filter of one listed settings file, by its file name.
bool clone_settings_file_filter(std::span<const SettingsCategory> excluded, const fs::Path& file);

// The relative paths (either separator) that name an existing file below
// `base`, links followed. A path that would leave `base` (a root, drive or
// "..") names nothing below it and is dropped.
std::vector<std::string> keep_existing_files(std::span<const std::string> paths,
                                             const fs::Path& base);

// Each text trimmed of Unicode white space; empty results dropped.
std::vector<std::string> trimmed_non_empty_strings(std::span<const std::string> texts);

// `name` cut at every '/', empty pieces dropped.
std::vector<std::string> collect_backup_name_parts(std::string_view name);

// Positions of the records whose `state` is not running.
template <typename Record>
std::vector<std::size_t> finished_job_positions(std::span<const Record> records) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].state != JobState::running) out.push_back(i);
  }
  return out;
}

// One public snapshot per record, in order.
template <typename Record, typename Snapshot>
auto job_snapshots(std::span<const Record> records, Snapshot&& snapshot) {
  std::vector<decltype(snapshot(records[0]))> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(snapshot(r));
  return out;
}

}  // namespace ondri::path_rules
