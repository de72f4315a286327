// The updater: reads the release feed, downloads the release's file, checks
// its minisign signature against the configured key and only then replaces
// the installed program. Calls block; the framework runs them off the loop.
#pragma once

#include <atomic>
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
};

// -1, 0, 1; nullopt when either is no version ("1.6.0", "v1.7.0-beta.1").
std::optional<int> compare_versions(std::string_view a, std::string_view b);

std::expected<Release, std::string> parse_feed(std::string_view json, std::string_view platform);

// Download progress as the page's update bar reads it.
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

class Updater {
 public:
  Updater(std::string endpoint, std::string pubkey, std::filesystem::path install_path,
          std::string current_version);

  // nullopt when the feed's version is not newer than the running one.
  std::expected<std::optional<Release>, std::string> check() const;
  // Checks again, downloads, verifies and installs. Nothing is replaced unless
  // the signature verifies and the release is newer.
  std::expected<void, std::string> download_and_install(const DownloadEvents& events) const;

  const std::string& current_version() const { return current_version_; }

 private:
  std::string endpoint_;
  std::string pubkey_;
  std::filesystem::path install_path_;
  std::string current_version_;
};

// https only; plain http is accepted for the loopback host, where the tests
// serve their feeds.
bool allowed_download_url(std::string_view url);

}  // namespace ondri::framework
