// Requests to the CurseForge API. Each answers CurseForge's body text
// unchanged; the web interface parses it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The largest answer read; reading stops as soon as a body passes it.
inline constexpr std::uint64_t kMaxAnswerBytes = 33'554'432;

// Setting ONDRI_CURSEFORGE_API_URL (read on every call): the API's https
// origin the request paths are appended to; default
// "https://api.curseforge.com".
std::string curseforge_api_url();

// One request as it will be sent; the key travels in `headers` only.
struct CurseForgeRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::optional<std::string> body;
  bool operator==(const CurseForgeRequest&) const = default;
};

// "[1,2,3]"; "[]" for an empty list.
std::string json_number_array(const std::vector<std::uint32_t>& numbers);
// The search's query string (without '?'), form-encoded; slug and term are
// given already trimmed, an empty one is left out.
std::string curseforge_search_query(std::string_view slug, std::string_view search_filter);

// The requests of the three commands, checked before anything is sent.
Result<CurseForgeRequest, CurseForgeApiError> curseforge_search_request(
    const std::string& api_key, const std::optional<std::string>& slug,
    const std::optional<std::string>& search_filter);
Result<CurseForgeRequest, CurseForgeApiError> curseforge_fetch_mods_request(
    const std::string& api_key, const std::vector<std::uint32_t>& mod_ids);
Result<CurseForgeRequest, CurseForgeApiError> curseforge_match_fingerprints_request(
    const std::string& api_key, const std::vector<std::uint32_t>& fingerprints);

// The error of an answer's status; nothing for 200 to 299.
std::optional<CurseForgeApiError> curseforge_status_error(long status);
// The answer text of a 2xx body: UTF-8 unless the content type names
// another character set the HTTP client knows, undecodable bytes replaced;
// refused past kMaxAnswerBytes.
Result<std::string, CurseForgeApiError> curseforge_answer_text(std::string_view body,
                                                               std::string_view content_type);
CurseForgeApiError curseforge_too_large_error();

}  // namespace ondri::curseforge
