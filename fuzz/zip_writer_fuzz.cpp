// A file's bytes, any bytes, through the archive writer the way backups and
// exports write them: held whole, or read in blocks deflated apart and
// joined into one Deflate stream (the first input byte picks the block
// size, 4 to 64 KiB). Reading the archive back must give the same bytes.
#include <string>

#include "fuzz.hpp"
#include "support/zip/zip.hpp"

namespace zip = ondri::zip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view content = ondri::fuzz::text(data + 1, size - 1);
  const auto dir = ondri::fuzz::scratch_dir();
  ondri::fuzz::write_file(dir / "in.lua", content);
  const std::size_t block = (std::size_t{data[0]} % 16 + 1) << 12;
  for (const bool streamed : {false, true}) {
    const auto path = dir / "out.zip";
    auto writer = zip::Writer::create(path, {.exclusive = false});
    ondri::fuzz::require(bool(writer), "the archive can be created");
    zip::WriteHooks hooks;
    hooks.threads = 2;
    hooks.whole_entry_limit = streamed ? 0 : 1 << 20;
    hooks.stream_block = block;
    const zip::Source sources[] = {zip::Source::file("WTF/in.lua", dir / "in.lua")};
    ondri::fuzz::require(bool(zip::write_entries(*writer, sources, hooks)), "the entry is written");
    ondri::fuzz::require(bool(writer->finish()), "the archive is finished");
    auto reader = zip::Reader::open(path);
    ondri::fuzz::require(bool(reader), "the archive opens");
    auto back = reader->read(0, 1 << 24);
    ondri::fuzz::require(back && *back == content, "the entry reads back as written");
  }
  return 0;
}
