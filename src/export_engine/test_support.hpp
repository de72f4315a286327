// Test helpers: a small game installation on disk and a reader of the raw
// zip headers, so tests see exactly what the package writer put down.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "export_engine/export_engine.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::export_engine {

// The checked installation of a game path, as a command hands it to the
// engine; throws for a path that names none (a fault of the test itself).
inline InstallationPath installation(const std::string& game_path) {
  auto checked = InstallationPath::check(game_path);
  if (!checked) throw std::runtime_error(checked.error());
  return std::move(*checked);
}

}  // namespace ondri::export_engine

namespace ondri::export_engine::test {

struct RawEntry {
  std::string name;
  std::uint16_t made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t external = 0;
  std::uint16_t central_extra = 0;
  std::uint16_t comment = 0;
  std::uint16_t local_extra = 0;
  std::uint64_t size = 0;
};
// The central directory of a zip file, in order.
std::vector<RawEntry> raw_entries(const std::filesystem::path& zip);
std::vector<std::string> entry_names(const std::filesystem::path& zip);

// An installation "_retail_" below a temporary folder, with the program
// folder pointed at the same temporary folder.
class Installation {
 public:
  Installation();
  ~Installation();
  std::filesystem::path game() const { return game_; }
  std::string game_text() const { return game_.string(); }
  InstallationPath checked() const { return installation(game_text()); }
  std::filesystem::path write(const std::string& rel, std::string_view content) const;
  std::filesystem::path exports() const;
  const testing::TempDir& dir() const { return dir_; }

 private:
  testing::TempDir dir_;
  std::filesystem::path game_;
};

ExportSelection selection(std::vector<std::string> saved_variables, bool settings = false);

}  // namespace ondri::export_engine::test
