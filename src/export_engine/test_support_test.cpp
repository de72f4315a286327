// Shared helpers of the export tests (compiled into the test binary only).
#include <fstream>
#include <stdexcept>

#include "export_engine/internal.hpp"
#include "export_engine/test_support.hpp"
#include "path_rules/storage.hpp"

namespace ondri::export_engine::test {

namespace {
// Reads two bytes as a little-endian number, the byte order of zip headers: the bytes 34 12 give
// 0x1234. Going through unsigned char keeps a byte above 0x7f from being sign-extended into the
// high half.
std::uint16_t u16(const std::string& d, std::size_t o) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d[o]) |
                                    (static_cast<unsigned char>(d[o + 1]) << 8));
}
std::uint32_t u32(const std::string& d, std::size_t o) {
  // The high half is widened before the shift; as a plain int, a value of 0x8000 or more would be
  // shifted into the sign bit.
  return u16(d, o) | (std::uint32_t(u16(d, o + 2)) << 16);
}
}  // namespace

std::vector<RawEntry> raw_entries(const std::filesystem::path& zip) {
  const std::string d = testing::read_all(zip);
  // The end record follows the directory, so the search runs backwards and the same four bytes
  // inside earlier entry data are not taken for it.
  const std::size_t eocd = d.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) throw std::runtime_error("no end record");
  std::size_t count = u16(d, eocd + 10);
  std::size_t at = u32(d, eocd + 16);
  std::vector<RawEntry> out;
  for (std::size_t i = 0; i < count; ++i) {
    // Also guards the walk: if the lengths added up below led to a wrong place, the signature
    // would not match here.
    if (u32(d, at) != 0x02014b50) throw std::runtime_error("bad central header");
    RawEntry e;
    e.made_by = u16(d, at + 4);
    e.flags = u16(d, at + 8);
    e.method = u16(d, at + 10);
    e.dos_time = u16(d, at + 12);
    e.dos_date = u16(d, at + 14);
    e.size = u32(d, at + 24);
    const std::size_t name_len = u16(d, at + 28);
    e.central_extra = u16(d, at + 30);
    e.comment = u16(d, at + 32);
    e.external = u32(d, at + 38);
    const std::size_t local = u32(d, at + 42);
    e.name = d.substr(at + 46, name_len);
    // The local header has its own extra length, which may differ from the central one, so it is
    // read through the entry's local offset.
    e.local_extra = u16(d, local + 28);
    out.push_back(e);
    // A central header is 46 fixed bytes plus three variable parts: a 9-byte name with no extra
    // data or comment moves on by 55.
    at += 46 + name_len + e.central_extra + e.comment;
  }
  return out;
}

std::vector<std::string> entry_names(const std::filesystem::path& zip) {
  std::vector<std::string> names;
  for (const auto& e : raw_entries(zip)) names.push_back(e.name);
  return names;
}

// game_ is built from dir_, so dir_ must stay declared before it in the class.
Installation::Installation() : game_(dir_.path() / "World of Warcraft" / "_retail_") {
  std::filesystem::create_directories(game_ / "Interface" / "AddOns" / "ElvUI");
  std::filesystem::create_directories(game_ / "WTF" / "Account");
  path_rules::set_program_dir_override(dir_.path() / "program");
  clear_export_jobs_for_tests();
}

// The program folder override and the folder opener are set outside this object and would outlast
// it. This body runs before dir_ is destroyed, so the override is dropped first.
Installation::~Installation() {
  path_rules::set_program_dir_override(std::nullopt);
  set_folder_opener({});
}

std::filesystem::path Installation::write(const std::string& rel, std::string_view content) const {
  return dir_.write("World of Warcraft/_retail_/" + rel, content);
}

std::filesystem::path Installation::exports() const { return *installation_exports_dir(checked()); }

ExportSelection selection(std::vector<std::string> saved_variables, bool settings) {
  ExportSelection s;
  s.savedVariablePaths = std::move(saved_variables);
  s.includeSettings = settings;
  s.profileName = "Raid UI";
  s.description = "Main raid setup";
  return s;
}

}  // namespace ondri::export_engine::test
