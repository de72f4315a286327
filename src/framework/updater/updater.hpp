// The updater: reads the release feed, downloads the release's file, checks
// its minisign signature against the configured key and only then replaces
// the installed program. Calls block; the framework runs them on threads it
// owns, and stops them through the `stop` flag when the program ends.
//
// A release file is signed with the trusted comment "ondri {version}
// {platform}" (`release_comment`), the version exactly as the feed writes it
// and the platform as the feed names it: a file is installed only when its
// signature names the feed entry's version and this platform, so a genuine
// older release announced as a newer one is refused.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ondri::framework {

struct UpdaterSettings;

// The feed, one JSON document:
//   {"version": "1.7.0", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "...", "signature": "..."}}}
struct Release {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
  std::string platform;  // the feed's name of this platform ("linux-x86_64")
};

// The largest release file accepted (the program is one executable with its
// pages inside: a few tens of MB).
inline constexpr std::uint64_t kMaxUpdateBytes = 256ull << 20;
// The feed, from the start of its request to its last byte.
inline constexpr std::chrono::seconds kFeedTimeLimit{30};

// "linux-x86_64" or "linux-aarch64": this platform's key in the feed.
std::string_view platform_key();
// "ondri 1.7.0 linux-x86_64": the trusted comment of a release file's signature.
std::string release_comment(std::string_view version, std::string_view platform);

// -1, 0, 1 by semantic versioning (pre-release identifiers that are numbers
// compare as numbers: rc.9 < rc.10); nullopt when either is no version
// ("1.6.0", "v1.7.0-beta.1").
std::optional<int> compare_versions(std::string_view a, std::string_view b);

std::expected<Release, std::string> parse_feed(std::string_view json, std::string_view platform);

// Who replaces the installed program with a newer release: the program
// itself (a standalone copy, the build folder's) or the system's package
// manager (a copy the package installed). A package manager's file must never
// be replaced behind its back: its own list of files and their checksums would
// no longer hold, and the next upgrade would put the old one back.
enum class UpdateRoute { self, package_manager };

// What decides the route, read from the installed file (`install_facts`).
struct InstallFacts {
  bool marker = false;         // the package's marker lies where it installs it
  bool system_prefix = false;  // the file lies below /usr (not /usr/local) or /opt
  bool root_owned = false;     // the file belongs to root
};

// The package-managed program: the package's marker, or a root-owned file
// below a system prefix (a distribution's own package of it has no marker).
UpdateRoute update_route(const InstallFacts& facts);

// The marker, relative to the program's folder: the install rules put it at
// {datadir}/ondri/package-managed and the package ships it.
std::filesystem::path package_marker(const std::filesystem::path& program);

// The facts of `program` as installed (a link followed to its file).
InstallFacts install_facts(const std::filesystem::path& program);

// Download progress as the page's update bar reads it.
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

class Updater {
 public:
  // `route` defaults to the one `install_facts(install_path)` gives.
  Updater(std::string endpoint, std::string pubkey, std::filesystem::path install_path,
          std::string current_version, std::optional<UpdateRoute> route = std::nullopt);

  // nullopt when the feed's version is not newer than the running one.
  std::expected<std::optional<Release>, std::string> check(
      const std::atomic<bool>* stop = nullptr) const;
  // Checks again, downloads into a file beside the install path (hashing it
  // as it streams, at most `kMaxUpdateBytes`), verifies and renames it over
  // the install path. A package-managed program is never replaced (its
  // package manager installs the release). Nothing is replaced unless the release is newer and
  // its signature verifies and names it; a failed or stopped download
  // leaves nothing behind. `stop` (the program ends) and `stop_install`
  // (the user's Stop) both end it with "updater: the update was stopped".
  std::expected<void, std::string> download_and_install(
      const DownloadEvents& events, const std::atomic<bool>* stop = nullptr) const;
  // The user's Stop of a running install; `allow_install` lowers it again
  // before the next one starts.
  void stop_install() const { stop_requested_.store(true); }
  void allow_install() const { stop_requested_.store(false); }

  const std::string& current_version() const { return current_version_; }
  UpdateRoute route() const { return route_; }

 private:
  std::expected<std::optional<Release>, std::string> check_with(
      const std::atomic<bool>* stop, const std::atomic<bool>* stop_also) const;

  std::string endpoint_;
  std::string pubkey_;
  std::filesystem::path install_path_;
  std::string current_version_;
  UpdateRoute route_;
  mutable std::atomic<bool> stop_requested_{false};
};

// https only; plain http is accepted for the loopback host, where the tests
// serve their feeds.
bool allowed_download_url(std::string_view url);

}  // namespace ondri::framework
