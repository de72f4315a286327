// The .toc reader: any bytes give fields, and a file fed in pieces (as the
// scanner reads big files) gives the fields of the whole.
#include "addon_scanner/toc.hpp"
#include "fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the pieces.
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view text = ondri::fuzz::text(data + 1, size - 1);
  const auto whole = ondri::addon_scanner::parse_toc_file(text);
  ondri::addon_scanner::TocParser parser;
  for (std::size_t at = 0; at < text.size(); at += piece) parser.feed(text.substr(at, piece));
  parser.finish();
  ondri::fuzz::require(parser.fields() == whole, "pieces give the fields of the whole file");
  if (whole.title) (void)ondri::addon_scanner::clean_toc_title(*whole.title);
  return 0;
}
