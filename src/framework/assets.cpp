/*
 * Turns a request's URI path into an asset path and looks its bytes up, either in a table of
 * Brotli streams or in a folder. Normalizing comes first, since the table lookup compares the path
 * exactly and the folder lookup drops its first character as the slash. Both loaders pair the
 * bytes with a type chosen from the extension. Nothing is cached here, so an embedded file is
 * inflated again on each load, and a file that is absent or cannot be decoded comes back as
 * nullopt.
 */
#include "framework/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "support/fs/fs.hpp"
#include "support/text/text.hpp"

namespace ondri::framework {

std::optional<std::string> normalize_asset_path(std::string_view uri_path) {
  auto cut = uri_path.find_first_of("?#");
  if (cut != std::string_view::npos) uri_path = uri_path.substr(0, cut);
  std::string decoded;
  for (std::size_t i = 0; i < uri_path.size(); ++i) {
    char c = uri_path[i];
    // The bound makes sure both digits are there. A malformed escape such as "%zz" or a trailing
    // "%4" stays literal, and decoding runs once: "%252e" becomes "%2e", not a dot.
    if (c == '%' && i + 2 < uri_path.size()) {
      int hi = text::hex_digit(uri_path[i + 1]), lo = text::hex_digit(uri_path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        c = static_cast<char>(hi * 16 + lo);
        i += 2;
      }
    }
    if (c == '\0') return std::nullopt;
    decoded += c == '\\' ? '/' : c;
  }
  if (decoded.empty() || decoded.front() != '/') decoded.insert(decoded.begin(), '/');
  std::size_t start = 1;
  // Segments are compared after decoding and after backslashes became slashes, so "/a/%2e%2e/b" is
  // seen as "a", "..", "b" and refused, while "a..b" passes as a plain name.
  while (start <= decoded.size()) {
    auto end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    if (decoded.compare(start, end - start, "..") == 0) return std::nullopt;
    start = end + 1;
  }
  if (decoded == "/") decoded = "/index.html";
  return decoded;
}

std::string mime_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes = {{
      {".html", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".map", "application/json"},  {".webmanifest", "application/manifest+json"},
  }};
  // The dot in each extension keeps "/a.mjs" from matching ".js". Case matters: "/a.PNG" gets the
  // generic type.
  for (auto [ext, type] : kTypes)
    if (path.ends_with(ext)) return std::string(type);
  return "application/octet-stream";
}

std::optional<std::string> brotli_inflate(std::span<const unsigned char> data,
                                          std::size_t expected_size) {
  std::string out(expected_size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written. A stream holding more
  // than that fails in the decoder and a shorter one fails the size comparison, so the expected
  // size must be exact.
  std::size_t out_size = expected_size;
  if (expected_size == 0) {
    // An empty file still carries a valid (tiny) stream; decode into a scratch byte.
    std::array<std::uint8_t, 1> scratch{};
    out_size = scratch.size();
    auto r = BrotliDecoderDecompress(data.size(), data.data(), &out_size, scratch.data());
    if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != 0) return std::nullopt;
    return std::string();
  }
  auto r = BrotliDecoderDecompress(data.size(), data.data(), &out_size,
                                   reinterpret_cast<std::uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != expected_size) return std::nullopt;
  return out;
}

std::optional<Asset> EmbeddedAssets::load(std::string_view path) const {
  auto it = std::find_if(files_.begin(), files_.end(),
                         [&](const EmbeddedAsset& a) { return a.path == path; });
  if (it == files_.end()) return std::nullopt;
  auto bytes = brotli_inflate({it->data, it->size}, it->original_size);
  if (!bytes) return std::nullopt;
  return Asset{std::move(*bytes), mime_for(path)};
}

std::optional<Asset> DirectoryAssets::load(std::string_view path) const {
  auto file = root_ / std::filesystem::path(path.substr(1));
  auto bytes = fs::read_file(file);
  if (!bytes) return std::nullopt;
  return Asset{std::move(*bytes), mime_for(path)};
}

}  // namespace ondri::framework
