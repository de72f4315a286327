// A short fingerprint of what a folder tree holds: every entry's path below
// the folder, type, size, last-write time and file identity, to a given depth.
// Two equal stamps mean that a scan of the tree would read the same listing
// and the same files, so the page can keep the answer of its last scan instead
// of reading the whole tree again. Links are followed (as the WTF scanner
// follows them), with a guard against a link back to a folder above it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace ondri::framework {

// 16 hexadecimal digits, or nullopt when `root` does not exist or is not a
// folder. `depth` 1 looks at the root's own entries only; 0 has no limit.
std::expected<std::optional<std::string>, std::string> folder_stamp(
    const std::filesystem::path& root, unsigned depth);

}  // namespace ondri::framework
