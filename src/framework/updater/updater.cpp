/*
 * Finds a newer release in a JSON feed and puts it in place of the installed program. check
 * fetches the feed, picks this platform's entry and compares versions. download_and_install
 * repeats that check, matches the signed comment with the announced release, streams the file
 * beside the program while hashing it, verifies the hash and only then renames it into place.
 * Whether the program may replace itself is settled in the constructor, from where the program
 * lies and who owns it.
 */
#include "framework/updater/updater.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "framework/links.hpp"
#include "framework/updater/minisign.hpp"
#include "support/cleanup/cleanup.hpp"
#include "support/fs/fs.hpp"
#include "support/http/http.hpp"

namespace ondri::framework {
namespace {

constexpr std::uint64_t kMaxFeed = 1 << 20;
// An event needs both this many new bytes and the interval below to have passed.
constexpr std::uint64_t kProgressStep = 64 * 1024;
// Each progress event is a message to the page and a render there: at the
// speed of a fast line, one per 64 KiB is thousands a second, which the web
// process pays for in memory. A few a second show the same bar.
constexpr std::chrono::milliseconds kProgressInterval{200};

// parse_version returns it with exactly three numbers; pre is empty for a full release.
struct Parsed {
  std::vector<std::uint64_t> numbers;
  std::vector<std::string> pre;  // the pre-release's dot-separated identifiers
};

bool all_digits(std::string_view s) {
  // Empty text is not a number, which is how parse_version refuses "1..2".
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto end = s.find('.', start);
    // Without a further dot the count is far too large, and substr cuts it to the end of the text.
    // Empty pieces are kept for the callers to refuse.
    out.push_back(s.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Splits "v1.4.0-beta.2+7" into numbers 1, 4, 0 and identifiers "beta", "2"; the part after the
// plus plays no role in the order. Anything but three numbers gives nullopt.
std::optional<Parsed> parse_version(std::string_view v) {
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.remove_prefix(1);
  // The plus is cut before the dash is sought, because build data may hold a dash: "1.2.0+a-b" is
  // the release 1.2.0.
  auto plus = v.find('+');
  if (plus != std::string_view::npos) v = v.substr(0, plus);
  Parsed p;
  auto dash = v.find('-');
  if (dash != std::string_view::npos) {
    for (auto id : split_dots(v.substr(dash + 1))) {
      if (id.empty()) return std::nullopt;
      p.pre.emplace_back(id);
    }
    v = v.substr(0, dash);
  }
  for (auto part : split_dots(v)) {
    // 18 digits stay below 10^18 and so fit into 64 bits without overflow.
    if (!all_digits(part) || part.size() > 18) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : part) n = n * 10 + static_cast<unsigned>(c - '0');
    p.numbers.push_back(n);
  }
  if (p.numbers.size() != 3) return std::nullopt;
  return p;
}

// Semantic versioning's order of two pre-release identifiers: numbers by
// value and below words, words by their bytes.
int compare_identifiers(std::string_view a, std::string_view b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Leading zeros aside, the longer number is the larger.
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // Compared as text, so numbers of any length work: "9" is below "10" by length, and "007" is
    // trimmed to "7" first. Equal lengths fall through to the byte comparison, which for digits is
    // also the order by value.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  } else if (na != nb) {
    return na ? -1 : 1;
  }
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Each prefix ends in a colon or slash after the host, so a longer host name that merely begins
// with localhost does not match.
bool is_loopback_http(std::string_view url) {
  for (std::string_view prefix : {"http://127.0.0.1:", "http://127.0.0.1/",
                                  "http://localhost:", "http://localhost/", "http://[::1]:"})
    if (url.starts_with(prefix)) return true;
  return false;
}

// `stop` the program's end, `stop_also` the user's Stop: either one ends it.
http::Request get_request(const std::string& url, std::uint64_t max_body_bytes,
                          const std::atomic<bool>* stop, const std::atomic<bool>* stop_also) {
  // The callers check only the first URL, so the rule for redirects has to travel with the
  // request.
  http::Request req(http::BodyCap{max_body_bytes});
  req.url = url;
  req.redirects = http::Redirects::https_only;
  req.cancel = stop;
  req.cancel_also = stop_also;
  return req;
}

std::string network_failure(const http::Error& e) {
  // A stop gets its own message, so that it does not read like a failed connection.
  if (e.kind == http::Error::Kind::cancelled) return "updater: the update was stopped";
  return "updater: network request failed: " + e.message;
}

// What a message may quote of a text from the feed: at most 80 characters,
// control characters as '?'.
std::string feed_text(std::string_view s) {
  std::string out;
  for (char ch : s.substr(0, 80)) {
    // Unsigned, because a plain char may be negative: UTF-8 bytes from 0x80 up would then count as
    // control characters and turn into '?'.
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(c < 0x20 || c == 0x7F ? '?' : ch);
  }
  if (s.size() > 80) out += "…";
  return out;
}

std::expected<std::string, std::string> fetch_feed(const std::string& url,
                                                   const std::atomic<bool>* stop,
                                                   const std::atomic<bool>* stop_also) {
  if (!allowed_download_url(url)) return std::unexpected("updater: refusing to fetch " + url);
  http::Request req = get_request(url, kMaxFeed, stop, stop_also);
  req.limits = {.connect = kFeedTimeLimit, .total = kFeedTimeLimit};
  http::Sink sink;
  sink.on_head = [](const http::Head& head) -> std::expected<void, std::string> {
    // The body of an error page must not be taken for the feed.
    if (!head.success())
      return std::unexpected(fmt::format("The requested URL returned error: {}", head.status));
    return {};
  };
  std::string body;
  sink.on_data = [&](std::string_view piece) -> std::expected<void, std::string> {
    body.append(piece);
    return {};
  };
  auto head = http::stream(req, sink);
  if (!head) {
    if (head.error().kind == http::Error::Kind::too_large)
      return std::unexpected("updater: the feed is larger than allowed");
    return std::unexpected(network_failure(head.error()));
  }
  return body;
}

// Streams the release file into `partial`, hashing it on the way; the file
// is removed again on any failure.
std::expected<minisign::FileHash, std::string> download_release(
    const std::string& url, const fs::Path& partial, const DownloadEvents& events,
    const std::atomic<bool>* stop, const std::atomic<bool>* stop_also) {
  if (!allowed_download_url(url)) return std::unexpected("updater: refusing to fetch " + url);
  http::Request req = get_request(url, kMaxUpdateBytes, stop, stop_also);
  req.limits = {.connect = std::chrono::seconds(30),
                .total = http::kLargeTransferFloor,
                .stall = std::chrono::seconds(60),
                .slowest_rate = http::kSlowestReasonableRate};
  minisign::FileHash hash;
  // Bytes since the last event. progress gets these increments, not a running total.
  std::uint64_t unreported = 0;
  auto reported_at = std::chrono::steady_clock::now();
  http::Sink sink;
  sink.on_head = [&](const http::Head& head) -> std::expected<void, std::string> {
    if (!head.success())
      return std::unexpected(fmt::format("The requested URL returned error: {}", head.status));
    // Comes before any progress event, since the head arrives ahead of the data.
    if (events.started) events.started(head.content_length);
    return {};
  };
  sink.on_data = [&](std::string_view piece) -> std::expected<void, std::string> {
    hash.update(piece);
    unreported += piece.size();
    if (events.progress && unreported >= kProgressStep) {
      const auto now = std::chrono::steady_clock::now();
      // With 100 KiB after 50 ms nothing is sent yet; another 100 KiB at 210 ms sends one event of
      // 204800 bytes and starts the count again.
      if (now - reported_at >= kProgressInterval) {
        events.progress(unreported);
        unreported = 0;
        reported_at = now;
      }
    }
    return {};
  };
  auto done = http::download_to_file(req, partial, sink);
  // What came since the last event, whether the transfer ended well or not.
  if (events.progress && unreported > 0) events.progress(unreported);
  if (!done) {
    // Size and disk failures get their own messages; what is left is reported as a network failure
    // or a stop.
    if (done.error().kind == http::Error::Kind::too_large)
      return std::unexpected(
          fmt::format("updater: the release file is larger than the {} MB an update may be; it "
                      "was not installed",
                      kMaxUpdateBytes >> 20));
    if (done.error().kind == http::Error::Kind::file)
      return std::unexpected("updater: the release file could not be written beside the program: " +
                             done.error().message);
    return std::unexpected(network_failure(done.error()));
  }
  return hash;
}

}  // namespace

// The key of the entry in the feed's platforms and also a part of the signed comment, so a change
// here must be made in both.
std::string_view platform_key() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

// The signer has to write exactly this text, single blanks included, since download_and_install
// compares it as a whole.
std::string release_comment(std::string_view version, std::string_view platform) {
  return fmt::format("ondri {} {}", version, platform);
}

// https may go to any host, plain http only to this machine. Text without a scheme is refused.
bool allowed_download_url(std::string_view url) {
  auto scheme = url_scheme(url);
  if (!scheme) return false;
  return *scheme == "https" || is_loopback_http(url);
}

// -1 when a is older, 1 when it is newer, 0 when they rank the same, nullopt when either cannot be
// parsed. Versions that differ only after the plus give 0.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto pa = parse_version(a), pb = parse_version(b);
  if (!pa || !pb) return std::nullopt;
  // Compared number by number from the left, so 1.10.0 is above 1.9.9.
  if (pa->numbers != pb->numbers) return pa->numbers < pb->numbers ? -1 : 1;
  if (pa->pre.empty() != pb->pre.empty()) return pa->pre.empty() ? 1 : -1;  // a release wins
  for (std::size_t i = 0; i < std::min(pa->pre.size(), pb->pre.size()); ++i)
    if (int c = compare_identifiers(pa->pre[i], pb->pre[i]); c != 0) return c;
  // All shared identifiers are equal here, and the longer list wins: 1.0.0-beta is below
  // 1.0.0-beta.1.
  if (pa->pre.size() != pb->pre.size()) return pa->pre.size() < pb->pre.size() ? -1 : 1;
  return 0;
}

std::expected<Release, std::string> parse_feed(std::string_view json, std::string_view platform) {
  auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return std::unexpected("updater: the feed is not JSON");
  // A missing field and one of the wrong type both give an empty string. The version, url and
  // signature are tested for that below; the notes and date may stay empty.
  auto text = [&](const nlohmann::json& obj, const char* key) -> std::string {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Release r;
  r.version = text(doc, "version");
  r.notes = text(doc, "notes");
  r.pub_date = text(doc, "pub_date");
  // Taken from the caller, not the feed, so the signed comment is later compared with the platform
  // that was asked for.
  r.platform = std::string(platform);
  // Tested here so that a failed comparison in check_with can only mean that the running version
  // is bad.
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

// A marker file decides alone. Otherwise both facts are needed: a program in /opt that a normal
// user owns still updates itself.
UpdateRoute update_route(const InstallFacts& facts) {
  if (facts.marker) return UpdateRoute::package_manager;
  if (facts.system_prefix && facts.root_owned) return UpdateRoute::package_manager;
  return UpdateRoute::self;
}

std::filesystem::path package_marker(const std::filesystem::path& program) {
  return (program.parent_path() / ONDRI_PACKAGE_MARKER).lexically_normal();
}

InstallFacts install_facts(const std::filesystem::path& program) {
  InstallFacts facts;
  if (program.empty()) return facts;
  // Follows links to the real file; when that fails, for example because the file does not exist,
  // the given path is used with its dots tidied.
  const std::filesystem::path file = fs::canonical(program).value_or(program.lexically_normal());
  // The marker beside the path the program was started by and beside the
  // file it names (a link in /usr/bin to the package's folder in /opt).
  for (const auto& p : {program, file})
    if (auto st = fs::status(package_marker(p), fs::Follow::yes); st && st->is_file())
      facts.marker = true;
  const std::string text = file.generic_string();
  // The closing slashes matter: "/optional/x" is not under "/opt/". /usr/local is left out, as it
  // is not the package manager's by custom.
  facts.system_prefix =
      (text.starts_with("/usr/") && !text.starts_with("/usr/local/")) || text.starts_with("/opt/");
  struct stat st {};
  // A file that cannot be examined counts as not owned by root.
  facts.root_owned = ::stat(file.c_str(), &st) == 0 && st.st_uid == 0;
  return facts;
}

// The route is worked out from the member install_path_, as the parameter has been moved from by
// then, so the class must declare install_path_ before route_. The facts are gathered even when a
// route is given, because value_or evaluates its argument first.
Updater::Updater(std::string endpoint, std::string pubkey, std::filesystem::path install_path,
                 std::string current_version, std::optional<UpdateRoute> route)
    : endpoint_(std::move(endpoint)),
      pubkey_(std::move(pubkey)),
      install_path_(std::move(install_path)),
      current_version_(std::move(current_version)),
      route_(route.value_or(update_route(install_facts(install_path_)))) {}

std::expected<std::optional<Release>, std::string> Updater::check(
    const std::atomic<bool>* stop) const {
  // Only the caller's flag ends a plain check; stop_requested_ belongs to an install.
  return check_with(stop, nullptr);
}

std::expected<std::optional<Release>, std::string> Updater::check_with(
    const std::atomic<bool>* stop, const std::atomic<bool>* stop_also) const {
  auto body = fetch_feed(endpoint_, stop, stop_also);
  if (!body) return std::unexpected(body.error());
  auto release = parse_feed(*body, platform_key());
  if (!release) return std::unexpected(release.error());
  auto order = compare_versions(release->version, current_version_);
  if (!order) return std::unexpected("updater: the running version is invalid");
  // An equal or older version is no update, so the feed cannot bring about a downgrade. The empty
  // optional means "nothing newer" and is distinct from an error.
  if (*order <= 0) return std::optional<Release>();
  return std::optional<Release>(std::move(*release));
}

// Runs the cheap refusals first: the route and key before any network use, the signature's text
// before the large download. Until the final rename the installed program is untouched.
std::expected<void, std::string> Updater::download_and_install(
    const DownloadEvents& events, const std::atomic<bool>* stop) const {
  if (route_ == UpdateRoute::package_manager)
    return std::unexpected(
        "updater: this copy of Ondri was installed by the system's package manager, which "
        "installs its updates");
  auto key = minisign::parse_public_key(pubkey_);
  if (!key) return std::unexpected("updater: " + key.error());
  // Asks the feed again instead of taking a release from an earlier check, so what gets installed
  // is what the feed announces now.
  auto found = check_with(stop, &stop_requested_);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected("There is no update to install.");
  // Refers into found, which must stay alive and unchanged until the end.
  const Release& release = **found;

  // The signature names the release it belongs to: an older release's file,
  // genuinely signed, is refused when a feed announces it as newer, before
  // anything is downloaded.
  auto signature = minisign::parse_signature(release.signature, *key);
  if (!signature) return std::unexpected("updater: " + signature.error());
  const std::string expected = release_comment(release.version, release.platform);
  if (signature->trusted_comment != expected)
    return std::unexpected(
        fmt::format("updater: the release file is signed as \"{}\", not as \"{}\"; it was not "
                    "installed",
                    feed_text(signature->trusted_comment), feed_text(expected)));
  // verify_file would refuse such a signature anyway; asking here saves the download.
  if (!signature->prehashed)
    return std::unexpected(
        "updater: the release file's signature is not of its hash (sign it prehashed)");
  if (install_path_.empty()) return std::unexpected("updater: no install location is known");

  // Beside the installed program, so that the last step is one rename.
  const fs::Path folder =
      install_path_.parent_path().empty() ? fs::Path(".") : install_path_.parent_path();
  (void)fs::remove_stale_partials(folder, false);
  const fs::Path partial = fs::partial_sibling(install_path_);
  auto hash = download_release(release.url, partial, events, stop, &stop_requested_);
  if (!hash) return std::unexpected(hash.error());
  // Set up only now, because download_release removes the file itself when it fails. From here
  // each early return deletes it.
  Cleanup remove_partial([&] { (void)fs::remove_file(partial); });

  // The signature is checked against the hash taken during the download, so the file is not read a
  // second time.
  if (auto ok = minisign::verify_file(hash->finish(), *signature, *key); !ok)
    return std::unexpected("updater: " + ok.error());
  if (events.finished) events.finished();
  // The last point at which a stop counts; after it the installation runs through.
  if ((stop && stop->load()) || stop_requested_.load())
    return std::unexpected("updater: the update was stopped");
  // Mode and content are settled before the rename, so that the program's name does not come to
  // stand for a file that is not executable or not yet on disk.
  if (::chmod(partial.c_str(), 0755) != 0 || !fs::sync_path(partial))
    return std::unexpected("updater: installing failed: the release file could not be prepared");
  if (auto moved = fs::rename(partial, install_path_); !moved)
    return std::unexpected("updater: installing failed: " + fs::error_text(moved.error()));
  // The partial name is gone after the rename, so there is nothing left to remove.
  remove_partial.cancel();
  return {};
}

}  // namespace ondri::framework
