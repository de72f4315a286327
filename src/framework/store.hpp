// The key-value store service: small JSON files of the web interface in the
// per-user data folder. A file is read on first use; `save` writes the whole
// object, two-space indented, under a temporary name and renames it into place.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/sync/sync.hpp"

namespace ondri::framework {

class KeyValueStore {
 public:
  explicit KeyValueStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Each takes the store file's name ("ondri-settings.json"); a name with a
  // folder part or ".." is refused.
  std::expected<void, std::string> load(std::string_view file);
  std::expected<nlohmann::json, std::string> get(std::string_view file, std::string_view key);
  std::expected<bool, std::string> has(std::string_view file, std::string_view key);
  std::expected<void, std::string> set(std::string_view file, std::string key,
                                       nlohmann::json value);
  std::expected<bool, std::string> erase(std::string_view file, std::string_view key);
  std::expected<std::vector<std::string>, std::string> keys(std::string_view file);
  std::expected<nlohmann::json, std::string> entries(std::string_view file);
  std::expected<void, std::string> clear(std::string_view file);
  std::expected<void, std::string> reload(std::string_view file);
  std::expected<void, std::string> save(std::string_view file);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::expected<nlohmann::json*, std::string> open(std::string_view file) ONDRI_REQUIRES(mutex_);
  std::expected<nlohmann::json, std::string> read(std::string_view file) ONDRI_REQUIRES(mutex_);

  std::filesystem::path folder_;
  sync::Mutex mutex_;
  std::map<std::string, nlohmann::json, std::less<>> files_ ONDRI_GUARDED_BY(mutex_);
};

}  // namespace ondri::framework
