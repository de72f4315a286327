#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace ondri::commands {

// The folder of the running executable; ONDRI_PROGRAM_DIR points it elsewhere
// (tests, installed copies whose own folder is not writable).
std::expected<std::filesystem::path, std::string> program_dir();

}  // namespace ondri::commands
