// A package's manifest (ondri-export-metadata.json) as the exporter reads it
// back and as the importer reads it: what the exporter reads, it writes back
// to a text that reads the same.
#include "export_engine/package.hpp"
#include "fuzz.hpp"
#include "import_engine/package.hpp"

using ondri::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = ondri::fuzz::text(data, size);
  if (auto manifest = ondri::export_engine::parse_export_manifest(text)) {
    auto again = ondri::export_engine::parse_export_manifest(
        ondri::export_engine::write_export_manifest(*manifest));
    require(again && *again == *manifest, "a manifest written back reads the same");
  }
  if (auto manifest = ondri::import_engine::read_import_manifest(text)) {
    (void)ondri::import_engine::validate_import_manifest(*manifest, {}, false);
    (void)ondri::import_engine::validate_import_manifest(*manifest, {}, true);
  }
  return 0;
}
