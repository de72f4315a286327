// A restore point's manifest (ondri-backup-metadata.json): what the reader
// takes, the writer writes back to a text that reads the same.
#include "backup_engine/archive.hpp"
#include "fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace be = ondri::backup_engine;
  if (auto manifest = be::read_backup_manifest(ondri::fuzz::text(data, size))) {
    auto again = be::read_backup_manifest(be::write_backup_manifest(*manifest));
    ondri::fuzz::require(again && *again == *manifest, "a manifest written back reads the same");
  }
  return 0;
}
