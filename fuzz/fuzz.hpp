// What the fuzz targets share: the input as text, a check that stops the run
// when a property of the reader breaks, a scratch folder for readers that
// take a file, and the split of one input into several texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ondri::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Stops the run (a finding, with the input saved) when `ok` is false.
void require(bool ok, const char* what);

// A folder of this process's own, removed when the process ends.
const std::filesystem::path& scratch_dir();
// Replaces `file` with `bytes` (parent folders made as needed).
void write_file(const std::filesystem::path& file, std::string_view bytes);

// The input cut at its first `count - 1` NUL bytes into `count` parts; parts
// past the end are empty. A seed of several texts is them joined by NULs.
std::vector<std::string_view> split_at_nul(std::string_view input, std::size_t count);
// The first line (without its LF) and the rest.
std::pair<std::string_view, std::string_view> first_line(std::string_view input);

}  // namespace ondri::fuzz
