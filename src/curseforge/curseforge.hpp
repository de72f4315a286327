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
// An answer is read only as far as its request can need: a generous size
// for each result asked (a project with its files, a fingerprint's match;
// real ones are a few KB), beside the answer's envelope, counted for at most
// `kMostResultsCounted` results however many are asked. The page asks for
// 200 fingerprints at a time: an answer of that size is the largest the
// program and the web process hold well under their memory bound (about
// 13 MB; 32 MiB took both past it), and a real answer to any number asked
// stays far below it.
inline constexpr std::uint64_t kAnswerRecordBytes = 64 * 1024;
inline constexpr std::uint64_t kAnswerEnvelopeBytes = 64 * 1024;
inline constexpr std::size_t kMostResultsCounted = 200;
// The results a search asks for (its pageSize).
inline constexpr std::size_t kSearchResults = 50;
std::uint64_t curseforge_answer_cap(std::size_t results);
// The deepest nesting an answer may have (CurseForge's own goes about six
// deep): checked before the text goes on, so no parser meets a deeper one.
inline constexpr std::size_t kMaxAnswerDepth = 64;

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
  // What of the answer is read (`curseforge_answer_cap` of the results asked).
  std::uint64_t max_answer_bytes = kMaxAnswerBytes;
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
// refused past `max_bytes`, or when its brackets nest deeper than
// kMaxAnswerDepth (a text that is not JSON passes as it is).
Result<std::string, CurseForgeApiError> curseforge_answer_text(
    std::string_view body, std::string_view content_type,
    std::uint64_t max_bytes = kMaxAnswerBytes);
CurseForgeApiError curseforge_too_large_error();
// How deep the text's JSON arrays and objects nest, counted no further
// than `limit + 1` (strings skipped, nothing parsed).
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

// Benchmarks only: false sends every request on a connection of its own
// (the way before connections were kept), to compare the two in one run.
void set_keep_connections(bool keep);

}  // namespace ondri::curseforge
