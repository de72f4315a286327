// The game's macros-cache.txt: a strict reader, and the merge that keeps the
// user's own macros and appends the package's macros of new names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import_engine/records.hpp"

namespace ondri::import_engine {

// The macros in text order, or nothing when the text breaks the format.
std::optional<std::vector<MacroBlock>> parse_macros_cache(std::string_view text);
// The installed text with the package's macros of new names appended (an
// identifier the file already uses becomes the largest one plus one);
// nothing when either text cannot be read or nothing is added.
std::optional<std::string> merge_macros_cache(std::string_view installed, std::string_view package);

}  // namespace ondri::import_engine
