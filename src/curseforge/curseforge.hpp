// Requests to the CurseForge API. Each answers CurseForge's body text
// unchanged; the web interface parses it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace ondri::curseforge {

ONDRI_WIRE_ENUM(CurseForgeApiErrorCode, invalidRequest, keyRejected, rateLimited, requestFailed);
using CurseForgeApiError = ErrorRecord<CurseForgeApiErrorCode>;

Result<std::string, CurseForgeApiError> match_curseforge_fingerprints(
    const std::string& api_key, const std::vector<std::uint32_t>& fingerprints);
Result<std::string, CurseForgeApiError> fetch_curseforge_mods(
    const std::string& api_key, const std::vector<std::uint32_t>& mod_ids);
Result<std::string, CurseForgeApiError> search_curseforge_mods(
    const std::string& api_key, const std::optional<std::string>& slug,
    const std::optional<std::string>& search_filter);

}  // namespace ondri::curseforge
