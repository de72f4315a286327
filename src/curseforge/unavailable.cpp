/*
 * Defines the same three request functions as requests.cpp, with the same signatures, but each
 * returns a requestFailed error at once and neither builds nor sends a request. Both files define
 * the same symbols, so a program links one or the other. The string handed to unavailable_error is
 * the function's own name.
 */
#include "curseforge/curseforge.hpp"

namespace ondri::curseforge {

Result<std::string, CurseForgeApiError> match_curseforge_fingerprints(
    const std::string&, const std::vector<std::uint32_t>&) {
  return std::unexpected(
      unavailable_error(CurseForgeApiErrorCode::requestFailed, "match_curseforge_fingerprints"));
}

Result<std::string, CurseForgeApiError> fetch_curseforge_mods(const std::string&,
                                                              const std::vector<std::uint32_t>&) {
  return std::unexpected(
      unavailable_error(CurseForgeApiErrorCode::requestFailed, "fetch_curseforge_mods"));
}

Result<std::string, CurseForgeApiError> search_curseforge_mods(const std::string&,
                                                               const std::optional<std::string>&,
                                                               const std::optional<std::string>&) {
  return std::unexpected(
      unavailable_error(CurseForgeApiErrorCode::requestFailed, "search_curseforge_mods"));
}

}  // namespace ondri::curseforge
