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

enum class CurseForgeApiErrorCode : std::uint8_t {
  invalidRequest,
  keyRejected,
  rateLimited,
  requestFailed
};
inline constexpr std::array<std::string_view, 4> kCurseForgeApiErrorCodeNames{
    "invalidRequest", "keyRejected", "rateLimited", "requestFailed"};
constexpr std::string_view wire_name(CurseForgeApiErrorCode v) {
  return kCurseForgeApiErrorCodeNames[static_cast<int>(v)];
}
using CurseForgeApiError = ErrorRecord<CurseForgeApiErrorCode>;

Result<std::string, CurseForgeApiError> match_curseforge_fingerprints(
    const std::string& api_key, const std::vector<std::uint32_t>& fingerprints);
Result<std::string, CurseForgeApiError> fetch_curseforge_mods(
    const std::string& api_key, const std::vector<std::uint32_t>& mod_ids);
Result<std::string, CurseForgeApiError> search_curseforge_mods(
    const std::string& api_key, const std::optional<std::string>& slug,
    const std::optional<std::string>& search_filter);

}  // namespace ondri::curseforge
