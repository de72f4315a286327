// Helpers of the import tests (compiled into the test binary only): a game
// folder, hand-made packages with a manifest that fits their entries, and a
// snapshot of a folder tree to prove that nothing was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "import_engine/import_engine.hpp"
#include "support/json/json.hpp"
#include "testing/raw_zip.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::import_engine {

// The checked installation of a game path, as a command hands it to the
// engine; throws for a path that names none (a fault of the test itself).
inline Installation installation(const std::string& game_path) {
  auto checked = Installation::check(game_path);
  if (!checked) throw std::runtime_error(checked.error());
  return std::move(*checked);
}

namespace test {

using ondri::testing::RawZipEntry;

// "<tmp>/World of Warcraft/_retail_" with Interface/AddOns and WTF; the
// program folder points into the same temporary folder.
class Game {
 public:
  Game();
  ~Game();
  std::filesystem::path path() const { return game_; }
  std::string text() const { return game_.string(); }
  std::filesystem::path write(const std::string& rel, std::string_view content) const;
  std::filesystem::path root() const { return dir_.path(); }
  const testing::TempDir& dir() const { return dir_; }

 private:
  testing::TempDir dir_;
  std::filesystem::path game_;
};

// The three directory entries every package starts with.
std::vector<RawZipEntry> base_entries();
// A manifest for `entries` whose statistics are those an import counts.
json::Json manifest_for(const std::vector<RawZipEntry>& entries);
RawZipEntry manifest_entry(const json::Json& manifest);
// `entries` followed by their manifest.
std::vector<RawZipEntry> with_manifest(std::vector<RawZipEntry> entries);
std::filesystem::path write_package(const std::filesystem::path& path,
                                    std::vector<RawZipEntry> entries);

// Every path below `root` with its size and modification time.
using TreeSnapshot = std::map<std::string, std::pair<std::uintmax_t, std::int64_t>>;
TreeSnapshot snapshot(const std::filesystem::path& root);

}  // namespace test
}  // namespace ondri::import_engine
