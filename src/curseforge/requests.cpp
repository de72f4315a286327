#include <atomic>
#include <chrono>

#include "curseforge/curseforge.hpp"
#include "support/http/http.hpp"

namespace ondri::curseforge {
namespace {

std::atomic<bool> keep_connections{true};

// One request: 20 seconds in all, no redirect (the key goes to the API's
// host and nowhere else), no retry. The status decides before any body byte
// is read, and reading stops as soon as the body passes what the request
// can need. The connection stays open for the next request: an
// identification sends a few hundred in a row.
Result<std::string, CurseForgeApiError> send(const CurseForgeRequest& r) {
  using namespace std::chrono_literals;
  http::Request request(http::BodyCap{r.max_answer_bytes});
  request.method = r.method == "POST" ? http::Method::post : http::Method::get;
  request.url = r.url;
  for (const auto& [name, value] : r.headers) request.headers.push_back({name, value});
  if (r.body) request.body = *r.body;
  request.limits.total = 20s;
  request.redirects = http::Redirects::none;
  request.keep_connection = keep_connections.load(std::memory_order_relaxed);

  std::optional<CurseForgeApiError> refused;
  std::string body;
  std::string content_type;
  http::Sink sink;
  sink.on_head = [&](const http::Head& head) -> std::expected<void, std::string> {
    refused = curseforge_status_error(head.status);
    if (!refused && head.content_length && *head.content_length > r.max_answer_bytes)
      refused = curseforge_too_large_error();
    if (refused) return std::unexpected(refused->message);
    content_type = std::string(head.header("Content-Type").value_or(""));
    return {};
  };
  sink.on_data = [&](std::string_view piece) -> std::expected<void, std::string> {
    if (piece.size() > r.max_answer_bytes - body.size()) {
      refused = curseforge_too_large_error();
      return std::unexpected(refused->message);
    }
    body.append(piece);
    return {};
  };
  auto head = http::stream(request, sink);
  if (refused) return std::unexpected(std::move(*refused));
  if (!head && head.error().kind == http::Error::Kind::too_large)
    return std::unexpected(curseforge_too_large_error());
  if (!head)
    return std::unexpected(
        CurseForgeApiError{CurseForgeApiErrorCode::requestFailed, std::move(head.error().message)});
  return curseforge_answer_text(body, content_type, r.max_answer_bytes);
}

}  // namespace

void set_keep_connections(bool keep) { keep_connections.store(keep); }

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
