// The game's macros-cache.txt: the strict reader, and the merge of a
// package's macros into the installed file. Input: the installed text, a NUL,
// the package's text. What the merge writes, the reader reads again.
#include "fuzz.hpp"
#include "import_engine/macros.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = ondri::fuzz::split_at_nul(ondri::fuzz::text(data, size), 2);
  const auto installed = ondri::import_engine::parse_macros_cache(parts[0]);
  (void)ondri::import_engine::parse_macros_cache(parts[1]);
  const auto merged = ondri::import_engine::merge_macros_cache(parts[0], parts[1]);
  if (merged) {
    const auto reread = ondri::import_engine::parse_macros_cache(*merged);
    ondri::fuzz::require(reread.has_value(), "a merged file reads again");
    ondri::fuzz::require(installed && reread->size() > installed->size(),
                         "a merge keeps the installed macros and adds some");
  }
  return 0;
}
