/*
 * Gives the fuzz targets a scratch folder made on first use, file writing, input splitting and a
 * check that aborts. The splitters copy nothing: their parts are views into the caller's input,
 * which must outlive them. A failed write goes through the same check as a broken property, so it
 * stops the run too.
 */
#include "fuzz.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace ondri::fuzz {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

namespace {

struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    // In memory when the machine offers it and nobody asked for another
    // place: the file targets write one file per input.
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (std::getenv("TMPDIR") || ::access(base.c_str(), W_OK) != 0) {
      base = std::filesystem::temp_directory_path(ec);
      if (ec) base = "/tmp";
    }
    std::string pattern = (base / "ondri-fuzz-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    dir = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const std::filesystem::path& scratch_dir() {
  static const Scratch scratch;
  return scratch.dir;
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a write that fails only then shows in good() below.
  out.close();
  require(out.good(), "the scratch file is written");
}

std::vector<std::string_view> split_at_nul(std::string_view input, std::size_t count) {
  std::vector<std::string_view> parts;
  // With count 2, "a\0b\0c" gives "a" and "b\0c": the last part keeps any further NULs.
  while (parts.size() + 1 < count) {
    const auto nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

std::pair<std::string_view, std::string_view> first_line(std::string_view input) {
  const auto lf = input.find('\n');
  if (lf == std::string_view::npos) return {input, {}};
  return {input.substr(0, lf), input.substr(lf + 1)};
}

}  // namespace ondri::fuzz
