#include "framework/updater/updater.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "framework/links.hpp"
#include "framework/updater/minisign.hpp"
#include "support/fs/fs.hpp"
#include "support/http/http.hpp"

namespace ondri::framework {
namespace {

constexpr std::uint64_t kMaxFeed = 1 << 20;
constexpr std::uint64_t kMaxDownload = 1ull << 30;
constexpr std::uint64_t kProgressStep = 64 * 1024;

struct Parsed {
  std::vector<std::uint64_t> numbers;
  std::string pre;
};

std::optional<Parsed> parse_version(std::string_view v) {
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.remove_prefix(1);
  auto plus = v.find('+');
  if (plus != std::string_view::npos) v = v.substr(0, plus);
  Parsed p;
  auto dash = v.find('-');
  if (dash != std::string_view::npos) {
    p.pre = std::string(v.substr(dash + 1));
    v = v.substr(0, dash);
  }
  std::size_t start = 0;
  while (start <= v.size()) {
    auto end = v.find('.', start);
    if (end == std::string_view::npos) end = v.size();
    auto part = v.substr(start, end - start);
    if (part.empty() || part.size() > 18) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    p.numbers.push_back(n);
    start = end + 1;
  }
  if (p.numbers.size() != 3) return std::nullopt;
  return p;
}

std::string platform_key() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

bool is_loopback_http(std::string_view url) {
  for (std::string_view prefix : {"http://127.0.0.1:", "http://127.0.0.1/",
                                  "http://localhost:", "http://localhost/", "http://[::1]:"})
    if (url.starts_with(prefix)) return true;
  return false;
}

std::expected<std::string, std::string> fetch(const std::string& url, std::uint64_t cap,
                                              const DownloadEvents* events) {
  if (!allowed_download_url(url)) return std::unexpected("updater: refusing to fetch " + url);
  http::Request req;
  req.url = url;
  req.redirects = http::Redirects::https_only;
  req.limits = {.connect = std::chrono::seconds(30),
                .total = std::nullopt,
                .stall = std::chrono::seconds(60)};
  req.max_body_bytes = cap;
  std::string body;
  std::uint64_t unreported = 0;
  http::Sink sink;
  sink.on_head = [&](const http::Head& head) -> std::expected<void, std::string> {
    if (!head.success())
      return std::unexpected(fmt::format("The requested URL returned error: {}", head.status));
    if (events && events->started) events->started(head.content_length);
    return {};
  };
  sink.on_data = [&](std::string_view piece) -> std::expected<void, std::string> {
    body.append(piece);
    unreported += piece.size();
    if (events && events->progress && unreported >= kProgressStep) {
      events->progress(unreported);
      unreported = 0;
    }
    return {};
  };
  auto head = http::stream(req, sink);
  if (!head) {
    if (head.error().kind == http::Error::Kind::too_large)
      return std::unexpected("updater: the download is larger than allowed");
    return std::unexpected("updater: network request failed: " + head.error().message);
  }
  if (events && events->progress && unreported > 0) events->progress(unreported);
  return body;
}

}  // namespace

bool allowed_download_url(std::string_view url) {
  auto scheme = url_scheme(url);
  if (!scheme) return false;
  return *scheme == "https" || is_loopback_http(url);
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto pa = parse_version(a), pb = parse_version(b);
  if (!pa || !pb) return std::nullopt;
  if (pa->numbers != pb->numbers) return pa->numbers < pb->numbers ? -1 : 1;
  if (pa->pre == pb->pre) return 0;
  if (pa->pre.empty()) return 1;  // a release is newer than its pre-releases
  if (pb->pre.empty()) return -1;
  return pa->pre < pb->pre ? -1 : 1;
}

std::expected<Release, std::string> parse_feed(std::string_view json, std::string_view platform) {
  auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return std::unexpected("updater: the feed is not JSON");
  auto text = [&](const nlohmann::json& obj, const char* key) -> std::string {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Release r;
  r.version = text(doc, "version");
  r.notes = text(doc, "notes");
  r.pub_date = text(doc, "pub_date");
  if (!parse_version(r.version)) return std::unexpected("updater: the feed's version is invalid");
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object())
    return std::unexpected("updater: the feed lists no platforms");
  auto entry = platforms->find(platform);
  if (entry == platforms->end() || !entry->is_object())
    return std::unexpected("updater: the feed has no release for " + std::string(platform));
  r.url = text(*entry, "url");
  r.signature = text(*entry, "signature");
  if (r.url.empty() || r.signature.empty())
    return std::unexpected("updater: the feed's release has no file or no signature");
  return r;
}

Updater::Updater(std::string endpoint, std::string pubkey, std::filesystem::path install_path,
                 std::string current_version)
    : endpoint_(std::move(endpoint)),
      pubkey_(std::move(pubkey)),
      install_path_(std::move(install_path)),
      current_version_(std::move(current_version)) {}

std::expected<std::optional<Release>, std::string> Updater::check() const {
  auto body = fetch(endpoint_, kMaxFeed, nullptr);
  if (!body) return std::unexpected(body.error());
  auto release = parse_feed(*body, platform_key());
  if (!release) return std::unexpected(release.error());
  auto order = compare_versions(release->version, current_version_);
  if (!order) return std::unexpected("updater: the running version is invalid");
  if (*order <= 0) return std::optional<Release>();
  return std::optional<Release>(std::move(*release));
}

std::expected<void, std::string> Updater::download_and_install(const DownloadEvents& events) const {
  auto key = minisign::parse_public_key(pubkey_);
  if (!key) return std::unexpected("updater: " + key.error());
  auto release = check();
  if (!release) return std::unexpected(release.error());
  if (!*release) return std::unexpected("There is no update to install.");
  auto file = fetch((*release)->url, kMaxDownload, &events);
  if (!file) return std::unexpected(file.error());
  auto verified = minisign::verify(*file, (*release)->signature, *key);
  if (!verified) return std::unexpected("updater: " + verified.error());
  if (events.finished) events.finished();

  if (install_path_.empty()) return std::unexpected("updater: no install location is known");
  if (auto w = fs::write_file_atomic(install_path_, *file); !w)
    return std::unexpected("updater: installing failed: " + w.error().message());
  ::chmod(install_path_.c_str(), 0755);
  return {};
}

}  // namespace ondri::framework
