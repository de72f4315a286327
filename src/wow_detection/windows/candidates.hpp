// The folders where an installation may be: what the Windows systems'
// registry, Battle.net's configuration and product database, the program
// folders and the drives point at, as native paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json.hpp"

namespace ondri::platform {
class Platform;
class WindowsSystem;
}  // namespace ondri::platform

namespace ondri::wow_detection::windows {

inline constexpr std::uint64_t kMaxProductDbBytes = 16'777'216;

// Candidates from each source in turn (registry, Battle.net.config,
// product.db, program folders, drives), each source over every Windows
// system. A candidate that no drive of its system maps stays in the list as
// an empty path. Nothing is tested for existence except the two Battle.net
// files.
std::vector<std::filesystem::path> installation_candidate_paths(platform::Platform& platform);

// The Windows path texts of one system's sources, in source order.
std::vector<std::string> registry_candidates(const platform::WindowsSystem& system);
std::vector<std::string> config_candidates(const platform::WindowsSystem& system);
std::vector<std::string> product_db_candidates(const platform::WindowsSystem& system);
std::vector<std::string> program_files_candidates(const platform::WindowsSystem& system);
std::vector<std::string> drive_candidates(const platform::WindowsSystem& system);

// Depth first through a parsed Battle.net.config: strings under a name that
// holds "path", "install" or "directory" and that look like "X:\…" or "X:/…".
void collect_config_install_paths(const json::Value& value, std::optional<std::string_view> name,
                                  std::vector<std::string>& found);
// One printable run of product.db: a candidate when, trimmed, it looks like a
// drive path, or when it does from its first drive letter on.
void product_db_path_candidate(std::string_view run, std::vector<std::string>& found);
// The maximal runs of bytes 0x20 to 0x7E.
std::vector<std::string_view> printable_runs(std::string_view bytes);

std::vector<std::string> logical_drive_roots(const platform::WindowsSystem& system);
// "X:\" when the mask has the drive and it is removable or fixed.
std::optional<std::string> usable_drive_root(const platform::WindowsSystem& system,
                                             std::uint32_t mask, int index, char letter);

}  // namespace ondri::wow_detection::windows
