// The game's `.build.info`: a '|'-separated table in the game's root folder
// with one row per installed product; the header names each column before a
// '!' and its type annotation.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondri::wow_detection::build_info {

// The version of the first active row whose Product is one of
// `product_codes` (trimmed, without ASCII case); without an active row the
// first inactive one ("Active" is "0"); nullopt when the file is missing,
// not UTF-8, lacks the Product or Version column, or holds a row too short
// to reach them.
std::optional<std::string> read_build_info_version(const std::filesystem::path& root,
                                                   std::span<const std::string_view> product_codes);
// The same over the file's text.
std::optional<std::string> build_info_version(std::string_view text,
                                              std::span<const std::string_view> product_codes);

// The column names of a header line: each cell up to its first '!'.
std::vector<std::string> build_info_header_names(std::string_view header);

// Every separator splits and empty cells count: n separators give n + 1 cells.
std::vector<std::string> split_to_list(std::string_view line, char separator);

}  // namespace ondri::wow_detection::build_info
