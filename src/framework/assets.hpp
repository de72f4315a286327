// The web interface's files as the asset scheme serves them: compressed with
// Brotli at build time and inflated when a page asks for one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ondri::framework {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html"
  const unsigned char* data;
  std::size_t size;           // compressed
  std::size_t original_size;  // inflated
};

struct Asset {
  std::string bytes;
  std::string mime;
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // `path` is already normalised ("/index.html"); nullopt when there is none.
  virtual std::optional<Asset> load(std::string_view path) const = 0;
};

class EmbeddedAssets final : public AssetSource {
 public:
  explicit EmbeddedAssets(std::span<const EmbeddedAsset> files) : files_(files) {}
  std::optional<Asset> load(std::string_view path) const override;

 private:
  std::span<const EmbeddedAsset> files_;
};

// Pages served from a folder as they are; for tests and development.
class DirectoryAssets final : public AssetSource {
 public:
  explicit DirectoryAssets(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<Asset> load(std::string_view path) const override;

 private:
  std::filesystem::path root_;
};

// The asset path of a request's URI path: query and fragment dropped, percent
// escapes decoded, "/" meaning "/index.html". nullopt for a path that tries
// to leave the asset root or holds a NUL.
std::optional<std::string> normalize_asset_path(std::string_view uri_path);

std::string mime_for(std::string_view path);

std::optional<std::string> brotli_inflate(std::span<const unsigned char> data,
                                          std::size_t expected_size);

}  // namespace ondri::framework
