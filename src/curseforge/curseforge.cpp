#include "curseforge/curseforge.hpp"

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "support/text/text.hpp"

namespace ondri::curseforge {
namespace {

constexpr std::string_view kDefaultApiUrl = "https://api.curseforge.com";

CurseForgeApiError error(CurseForgeApiErrorCode code, std::string message) {
  return CurseForgeApiError{code, std::move(message)};
}

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a
// blank becomes '+', every other byte %XX.
void form_encode(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

// The value of a content type's charset parameter, lower-cased ASCII.
std::string charset_of(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view param = content_type.substr(pos + 1);
    const std::size_t next = param.find(';');
    param = text::trim(param.substr(0, next));
    if (text::istarts_with(param, "charset=")) {
      std::string_view v = text::trim(param.substr(8));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return text::ascii_lower(v);
    }
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  return {};
}

// The labels that name windows-1252 (the web's reading of ISO-8859-1).
bool is_windows_1252(std::string_view label) {
  static constexpr std::array<std::string_view, 17> kLabels{
      "ansi_x3.4-1968", "ascii",           "cp1252",     "cp819",     "csisolatin1",
      "ibm819",         "iso-8859-1",      "iso-ir-100", "iso8859-1", "iso88591",
      "iso_8859-1",     "iso_8859-1:1987", "l1",         "latin1",    "us-ascii",
      "windows-1252",   "x-cp1252"};
  for (auto l : kLabels)
    if (l == label) return true;
  return false;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string decode_windows_1252(std::string_view bytes) {
  static constexpr std::array<char16_t, 32> k80{
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) append_utf8(out, c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c);
  return out;
}

}  // namespace

std::string curseforge_api_url() {
  const char* v = std::getenv("ONDRI_CURSEFORGE_API_URL");
  std::string url = v && *v ? std::string(v) : std::string(kDefaultApiUrl);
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
  std::string q = "gameId=1&pageSize=50&sortField=2&sortOrder=desc";
  if (!slug.empty()) {
    q += "&slug=";
    form_encode(q, slug);
  }
  if (!search_filter.empty()) {
    q += "&searchFilter=";
    form_encode(q, search_filter);
  }
  return q;
}

namespace {

// The key check comes first in every request but the search, where the
// search terms are checked before it.
std::optional<CurseForgeApiError> check_key(const std::string& api_key) {
  if (text::is_blank(api_key))
    return error(CurseForgeApiErrorCode::invalidRequest,
                 "A CurseForge API key is required for this request.");
  // A line break would end the header and start another one of the key's
  // choosing.
  if (api_key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return error(
        CurseForgeApiErrorCode::invalidRequest,
        "The CurseForge API key holds a line break or NUL, which no request header can carry.");
  return std::nullopt;
}

CurseForgeRequest post_request(const std::string& api_key, std::string_view path,
                               std::string body) {
  return CurseForgeRequest{"POST",
                           curseforge_api_url() + std::string(path),
                           {{"x-api-key", api_key},
                            {"Accept", "application/json"},
                            {"Content-Type", "application/json"}},
                           std::move(body)};
}

}  // namespace

Result<CurseForgeRequest, CurseForgeApiError> curseforge_search_request(
    const std::string& api_key, const std::optional<std::string>& slug,
    const std::optional<std::string>& search_filter) {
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
      std::nullopt};
}

Result<CurseForgeRequest, CurseForgeApiError> curseforge_fetch_mods_request(
    const std::string& api_key, const std::vector<std::uint32_t>& mod_ids) {
  if (auto e = check_key(api_key)) return std::unexpected(std::move(*e));
  return post_request(api_key, "/v1/mods", "{\"modIds\":" + json_number_array(mod_ids) + "}");
}

Result<CurseForgeRequest, CurseForgeApiError> curseforge_match_fingerprints_request(
    const std::string& api_key, const std::vector<std::uint32_t>& fingerprints) {
  if (auto e = check_key(api_key)) return std::unexpected(std::move(*e));
  return post_request(api_key, "/v1/fingerprints/1",
                      "{\"fingerprints\":" + json_number_array(fingerprints) + "}");
}

std::optional<CurseForgeApiError> curseforge_status_error(long status) {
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

Result<std::string, CurseForgeApiError> curseforge_answer_text(std::string_view body,
                                                               std::string_view content_type) {
  if (body.size() > kMaxAnswerBytes) return std::unexpected(curseforge_too_large_error());
  std::string out;
  if (is_windows_1252(charset_of(content_type))) {
    out = decode_windows_1252(body);
  } else {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    out = text::lossy_utf8(body);
  }
  if (out.size() > kMaxAnswerBytes) return std::unexpected(curseforge_too_large_error());
  return out;
}

}  // namespace ondri::curseforge
