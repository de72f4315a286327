#include "curseforge/curseforge.hpp"

namespace ondri::curseforge {
namespace {

Result<std::string, CurseForgeApiError> send(const CurseForgeRequest&) {
  return std::unexpected(
      CurseForgeApiError{CurseForgeApiErrorCode::requestFailed,
                         "CurseForge requests are not available in this build."});
}

}  // namespace

Result<std::string, CurseForgeApiError> match_curseforge_fingerprints(
    const std::string& api_key, const std::vector<std::uint32_t>& fingerprints) {
  auto req = curseforge_match_fingerprints_request(api_key, fingerprints);
  if (!req) return std::unexpected(std::move(req.error()));
  return send(*req);
}

Result<std::string, CurseForgeApiError> fetch_curseforge_mods(
    const std::string& api_key, const std::vector<std::uint32_t>& mod_ids) {
  auto req = curseforge_fetch_mods_request(api_key, mod_ids);
  if (!req) return std::unexpected(std::move(req.error()));
  return send(*req);
}

Result<std::string, CurseForgeApiError> search_curseforge_mods(
    const std::string& api_key, const std::optional<std::string>& slug,
    const std::optional<std::string>& search_filter) {
  auto req = curseforge_search_request(api_key, slug, search_filter);
  if (!req) return std::unexpected(std::move(req.error()));
  return send(*req);
}

}  // namespace ondri::curseforge
