/*
 * Makes a uniquely named folder, fills it on request and deletes it on destruction.
 */
#include "testing/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ondri::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ondri-test-XXXXXX").string();
  // mkdtemp replaces the X's in tmpl itself, so path_ is taken only afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With ec, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view rel, std::string_view content) const {
  // An absolute rel would replace path_ altogether.
  const auto p = path_ / rel;
  std::filesystem::create_directories(p.parent_path());
  write_all(p, content);
  return p;
}

std::string read_all(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_all(const std::filesystem::path& p, std::string_view content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open also ends up here.
  if (!out) throw std::runtime_error("write failed: " + p.string());
}

}  // namespace ondri::testing
