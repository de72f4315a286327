// The one check too slow for the tests: an entry of more than 4 GiB. Writes
// a 4.25 GiB streamed entry with ZIP64 sizes allowed, reads it back through
// the archive reader (size and CRC checked) and with `unzip -tq`, and checks
// that without ZIP64 sizes the same entry is refused. Needs about 5 MiB of
// disk (zeros deflate well) and a minute or two.
//
//   backup_zip64_bench [DIR]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/zip/zip.hpp"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ondri;

int main(int argc, char** argv) {
  // Options of the benchmark runner ("--...") are not a folder.
  const bool keep = argc > 1 && std::string_view(argv[1]).substr(0, 2) != "--";
  const stdfs::path dir =
      keep ? stdfs::path(argv[1])
           : stdfs::temp_directory_path() / fmt::format("ondri-zip64-{}", getpid());
  stdfs::create_directories(dir);
  const std::uint64_t size = (4ULL << 30) + (256ULL << 20);
  const std::string block(1 << 20, '\0');
  int failures = 0;

  const auto start = Clock::now();
  {
    auto w = zip::Writer::create(dir / "large.zip", {.exclusive = false, .large_entries = true});
    if (!w) return fmt::print(stderr, "{}\n", w.error().message), 1;
    bool ok = bool(w->begin_file("WTF/huge.bin", size));
    for (std::uint64_t done = 0; ok && done < size; done += block.size())
      ok = bool(w->write(block));
    ok = ok && w->end_file() && w->add_bytes("WTF/after.txt", "after") && w->finish();
    if (!ok) ++failures, fmt::print(stderr, "writing the large entry failed\n");
  }
  fmt::print("wrote {:.2f} GiB entry in {:.1f} s\n", size / double(1ULL << 30),
             std::chrono::duration<double>(Clock::now() - start).count());

  auto r = zip::Reader::open(dir / "large.zip",
                             {.max_entry_size = 8ULL << 30, .max_total_size = 8ULL << 30});
  if (!r) {
    ++failures;
    fmt::print(stderr, "reader: {}\n", r.error().message);
  } else {
    std::uint64_t seen = 0;
    auto n = r->read_to(0, [&](std::string_view chunk) -> zip::Result<void> {
      seen += chunk.size();
      return {};
    });
    if (!n || seen != size) ++failures, fmt::print(stderr, "reading back failed\n");
    if (r->read(1).value_or("") != "after")
      ++failures, fmt::print(stderr, "entry after the large one unreadable\n");
  }
  if (std::system(fmt::format("unzip -tq '{}'", (dir / "large.zip").string()).c_str()) != 0)
    ++failures;

  {
    auto w = zip::Writer::create(dir / "refused.zip", {.exclusive = false});
    auto begun = w ? w->begin_file("WTF/huge.bin", size) : zip::Result<void>{};
    if (!w || begun)
      ++failures, fmt::print(stderr, "a 4 GiB entry was accepted without ZIP64 sizes\n");
  }
  if (!keep) stdfs::remove_all(dir);
  fmt::print("{}\n", failures == 0 ? "ZIP64 entry check passed" : "ZIP64 entry check FAILED");
  return failures == 0 ? 0 : 1;
}
