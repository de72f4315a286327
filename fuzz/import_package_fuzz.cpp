// A whole package as the importer validates it before anything is written:
// the archive's directory, every entry's path, the manifest and its
// statistics, with and without a target character.
#include "fuzz.hpp"
#include "import_engine/package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = ondri::fuzz::scratch_dir() / "package.zip";
  ondri::fuzz::write_file(file, ondri::fuzz::text(data, size));
  (void)ondri::import_engine::validate_import_package(file.string(), std::nullopt);
  (void)ondri::import_engine::validate_import_package(
      file.string(), ondri::CharacterTarget{"ACCOUNT", "Realm", "Target"});
  return 0;
}
