// Which folder on the disk an installation is, whatever path reaches it. The
// program's data for an installation is keyed by this, so a trailing slash,
// "." and ".." parts, a linked parent and a bind mount of one game folder all
// find the same restore points, and two folders whose names differ only in
// case (two installations on a Linux disk) never share them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fs/fs.hpp"

namespace ondri::path_rules {

// One line of /proc/self/mountinfo: the folder of the file system shown
// (`root`) at `mountPoint`, both with their octal escapes undone.
struct MountEntry {
  std::uint64_t id = 0;
  std::string device;  // "major:minor": every mount of one file system shares it
  std::string root;
  std::string mountPoint;
};
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The one path of the folder at the resolved path `real`: where a file system
// is reachable at several places (a bind mount, the same disk mounted twice),
// the path through its earliest mount that still leads to this very folder
// (`same_folder` tells), so every place finds one path; `real` itself where
// no other mount shows it.
fs::Path path_through_first_mount(const fs::Path& real, const std::vector<MountEntry>& mounts,
                                  const std::function<bool(const fs::Path&)>& same_folder);

// The identity path of the folder `game_path` leads to (links followed, its
// letters' case kept), or nothing when it leads to no folder.
std::optional<fs::Path> installation_identity_path(const fs::Path& game_path);

// Whether a path that differs from `text` only in the ASCII case of a folder
// above its last component (the last kept exactly) leads to a folder other
// than `folder` (device and inode): two installations earlier builds keyed
// alike.
bool has_case_twin(std::string_view text, const fs::Status& folder);

}  // namespace ondri::path_rules
