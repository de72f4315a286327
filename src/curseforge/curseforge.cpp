/*
 * Builds CurseForge requests as plain values and turns an answer's status and body into text or an
 * error; nothing is sent from here. A request function checks its input and key, then joins the
 * configured address, a path, the headers and a byte cap that grows with the number of results
 * asked. Once an answer is there, `curseforge_status_error` judges its status and
 * `curseforge_answer_text` its body. No state is kept between calls: the address is read from the
 * settings whenever a request is built.
 */
#include "curseforge/curseforge.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "support/http/http.hpp"
#include "support/settings/settings.hpp"
#include "support/text/text.hpp"

namespace ondri::curseforge {
namespace {

constexpr std::string_view kDefaultApiUrl = "https://api.curseforge.com";

CurseForgeApiError error(CurseForgeApiErrorCode code, std::string message) {
  return CurseForgeApiError{code, std::move(message)};
}

}  // namespace

std::string curseforge_api_url() {
  std::string url = settings::current()->curseforge_api_url;
  if (url.empty()) url = kDefaultApiUrl;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string json_number_array(const std::vector<std::uint32_t>& numbers) {
  std::string out = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(numbers[i]);
  }
  out += ']';
  return out;
}

std::string curseforge_search_query(std::string_view slug, std::string_view search_filter) {
  // The pageSize must stay equal to `kSearchResults`, from which the search's answer cap is
  // counted.
  std::vector<std::pair<std::string, std::string>> pairs{
      {"gameId", "1"}, {"pageSize", "50"}, {"sortField", "2"}, {"sortOrder", "desc"}};
  if (!slug.empty()) pairs.emplace_back("slug", slug);
  if (!search_filter.empty()) pairs.emplace_back("searchFilter", search_filter);
  return http::form_encode(pairs);
}

namespace {

// The key check comes first in every request but the search, where the
// search terms are checked before it.
std::optional<CurseForgeApiError> check_key(const std::string& api_key) {
  // Blankness only decides refusal. The key is never trimmed, so " k1 " passes and is sent with
  // its spaces.
  if (text::is_blank(api_key))
    return error(CurseForgeApiErrorCode::invalidRequest,
                 "A CurseForge API key is required for this request.");
  // A line break would end the header and start another one of the key's
  // choosing; no other control character belongs in a header either.
  if (std::any_of(api_key.begin(), api_key.end(), [](char ch) {
        // Where char is signed, a byte such as 0xC3 would be negative and count as below 0x20; the
        // cast keeps non-ASCII bytes out of the control range.
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
      }))
    return error(CurseForgeApiErrorCode::invalidRequest,
                 "The CurseForge API key holds a control character, which no request header "
                 "can carry.");
  return std::nullopt;
}

// Does not check the key, so callers run `check_key` first. `results` only sets how much of the
// answer may be read.
CurseForgeRequest post_request(const std::string& api_key, std::string_view path, std::string body,
                               std::size_t results) {
  return CurseForgeRequest{"POST",
                           curseforge_api_url() + std::string(path),
                           {{"x-api-key", api_key},
                            {"Accept", "application/json"},
                            {"Content-Type", "application/json"}},
                           std::move(body),
                           curseforge_answer_cap(results)};
}

}  // namespace

Result<CurseForgeRequest, CurseForgeApiError> curseforge_search_request(
    const std::string& api_key, const std::optional<std::string>& slug,
    const std::optional<std::string>& search_filter) {
  // An absent term and one of blanks alone both become empty here, so a slug of " " with the
  // filter "weak" searches by the filter alone.
  const std::string_view s = slug ? text::trim(*slug) : std::string_view();
  const std::string_view f = search_filter ? text::trim(*search_filter) : std::string_view();
  if (s.empty() && f.empty())
    return std::unexpected(error(CurseForgeApiErrorCode::invalidRequest,
                                 "A CurseForge search needs a slug or a search term."));
  if (auto e = check_key(api_key)) return std::unexpected(std::move(*e));
  return CurseForgeRequest{
      "GET",
      curseforge_api_url() + "/v1/mods/search?" + curseforge_search_query(s, f),
      {{"x-api-key", api_key}, {"Accept", "application/json"}},
      std::nullopt,
      curseforge_answer_cap(kSearchResults)};
}

Result<CurseForgeRequest, CurseForgeApiError> curseforge_fetch_mods_request(
    const std::string& api_key, const std::vector<std::uint32_t>& mod_ids) {
  if (auto e = check_key(api_key)) return std::unexpected(std::move(*e));
  // An empty list is no error: it sends {"modIds":[]} and allows for the envelope only.
  return post_request(api_key, "/v1/mods", "{\"modIds\":" + json_number_array(mod_ids) + "}",
                      mod_ids.size());
}

Result<CurseForgeRequest, CurseForgeApiError> curseforge_match_fingerprints_request(
    const std::string& api_key, const std::vector<std::uint32_t>& fingerprints) {
  if (auto e = check_key(api_key)) return std::unexpected(std::move(*e));
  return post_request(api_key, "/v1/fingerprints/1",
                      "{\"fingerprints\":" + json_number_array(fingerprints) + "}",
                      fingerprints.size());
}

std::optional<CurseForgeApiError> curseforge_status_error(long status) {
  // The statuses with a code of their own are tested before the general range, which would
  // otherwise report them as `requestFailed`.
  if (status == 401 || status == 403)
    return error(CurseForgeApiErrorCode::keyRejected,
                 "The CurseForge API key was rejected or this project blocks API access.");
  if (status == 429)
    return error(CurseForgeApiErrorCode::rateLimited, "The CurseForge API rate limit was reached.");
  if (status < 200 || status > 299)
    return error(CurseForgeApiErrorCode::requestFailed,
                 fmt::format("CurseForge answered {}.", status));
  return std::nullopt;
}

CurseForgeApiError curseforge_too_large_error() {
  return error(CurseForgeApiErrorCode::requestFailed,
               "The CurseForge answer was too large to read.");
}

std::uint64_t curseforge_answer_cap(std::size_t results) {
  static_assert(kAnswerEnvelopeBytes + kMostResultsCounted * kAnswerRecordBytes <= kMaxAnswerBytes);
  // The count is limited before it is multiplied, so a huge list cannot overflow the product. Two
  // results give 3 * 65,536 = 196,608 bytes; 200 or more give 13,172,736.
  return kAnswerEnvelopeBytes + std::min(results, kMostResultsCounted) * kAnswerRecordBytes;
}

// One pass keeps the current depth and the greatest seen: {"a":[1,[2]]} gives 3. Bracket kinds are
// not matched against each other, so '}' also closes a '['.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string. A
      // backslash at the very end just ends the loop.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // Stopping at the first bracket past the limit means a text of millions of '[' is left after
      // `limit + 1` of them.
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The test for a depth above zero keeps a stray closing bracket from wrapping the unsigned
      // count.
      --depth;
    }
  }
  return deepest;
}

Result<std::string, CurseForgeApiError> curseforge_answer_text(std::string_view body,
                                                               std::string_view content_type,
                                                               std::uint64_t max_bytes) {
  // The raw size, byte order mark included, is checked first, so an oversized body is never
  // decoded.
  if (body.size() > max_bytes) return std::unexpected(curseforge_too_large_error());
  // A byte order mark is no part of the text: the page's JSON parser would
  // refuse the answer if it were kept.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  std::string out = http::body_text(body, content_type);
  // Decoding can lengthen the text: a Latin-1 0xE4 becomes two bytes, a replaced byte three. The
  // limit therefore has to hold for the result as well.
  if (out.size() > max_bytes) return std::unexpected(curseforge_too_large_error());
  if (json_nesting_depth(out, kMaxAnswerDepth) > kMaxAnswerDepth)
    return std::unexpected(error(CurseForgeApiErrorCode::requestFailed,
                                 "The CurseForge answer is nested too deeply to read."));
  return out;
}

}  // namespace ondri::curseforge
