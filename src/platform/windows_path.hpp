// Windows path texts as a Windows system reads them, mapped onto native
// folders: the drive letter picks a native root, the components are looked up
// below it without case (the exact spelling first), so the result carries the
// names as they are on disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondri::platform {

struct DrivePath {
  char drive = 'c';                     // lower case
  std::vector<std::string> components;  // "." dropped, ".." applied
  bool operator==(const DrivePath&) const = default;
};

// "C:\a\b", "c:/a/b", "C:" and "\\?\C:\a" give a DrivePath; relative paths,
// shares, device paths and "C:a" (relative to a drive's current folder) give
// nullopt. '\' and '/' both separate; empty components are skipped.
std::optional<DrivePath> parse_drive_path(std::string_view windows_path);

// `root` joined with `components`, each found without case where it exists;
// components below a missing one are joined as given.
std::filesystem::path resolve_components(const std::filesystem::path& root,
                                         const std::vector<std::string>& components);

}  // namespace ondri::platform
