#include "framework/updater/updater.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "framework/links.hpp"
#include "framework/updater/minisign.hpp"
#include "support/fs/fs.hpp"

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

struct Sink {
  std::string body;
  std::uint64_t cap;
  const DownloadEvents* events = nullptr;
  CURL* curl = nullptr;
  bool started = false;
  std::uint64_t unreported = 0;
  bool too_big = false;
};

std::size_t on_data(char* ptr, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t len = size * n;
  if (sink->body.size() + len > sink->cap) {
    sink->too_big = true;
    return 0;
  }
  if (sink->events && !sink->started) {
    sink->started = true;
    curl_off_t cl = -1;
    curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
    if (sink->events->started)
      sink->events->started(cl >= 0 ? std::optional<std::uint64_t>(cl) : std::nullopt);
  }
  sink->body.append(ptr, len);
  sink->unreported += len;
  if (sink->events && sink->events->progress && sink->unreported >= kProgressStep) {
    sink->events->progress(sink->unreported);
    sink->unreported = 0;
  }
  return len;
}

std::expected<std::string, std::string> fetch(const std::string& url, std::uint64_t cap,
                                              const DownloadEvents* events) {
  if (!allowed_download_url(url)) return std::unexpected("updater: refusing to fetch " + url);
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) return std::unexpected("updater: network library failed to start");
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected("updater: network library failed to start");
  Sink sink;
  sink.cap = cap;
  sink.events = events;
  sink.curl = curl;
  const char* protocols = is_loopback_http(url) ? "http,https" : "https";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  char err[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, err);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (sink.too_big) return std::unexpected("updater: the download is larger than allowed");
  if (rc != CURLE_OK)
    return std::unexpected(std::string("updater: network request failed: ") +
                           (*err ? err : curl_easy_strerror(rc)));
  if (events && !sink.started && events->started) events->started(0);
  if (events && events->progress && sink.unreported > 0) events->progress(sink.unreported);
  return std::move(sink.body);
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
