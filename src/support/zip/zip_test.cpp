/*
 * Exercises the zip writer, the reader, the threaded entry pipeline and the Deflate helpers,
 * largely on real files in temporary folders. Writer tests go through create, then adding or
 * streaming entries, then finish, and check the result by parsing the central directory here, by
 * reading it back with Reader, or by running unzip. Reader tests start from archives built by the
 * raw zip helper, by the zip command, or by damaging the bytes of a good one. Several expected
 * sizes and CRCs are fixed numbers, so the generated text and the order of entries feed directly
 * into them. Tests that shell out need zip and unzip on the path.
 */
#include "support/zip/zip.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/zip/detail.hpp"
#include "testing/raw_zip.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::zip {
namespace {

using ondri::testing::read_all;
using ondri::testing::TempDir;

// Returns the raw status of std::system, so callers compare with 0 for success. The redirection is
// glued to the end of the string and therefore binds to the last command of a list or pipeline,
// which matters to callers that redirect output themselves.
int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Single quotes keep spaces intact for the shell, which archives named after case labels need ("in
// memory.zip"). The path itself must hold no single quote.
std::string q(const fs::Path& p) { return "'" + p.string() + "'"; }

// The central directory record of each entry, read straight from the bytes.
struct CentralRecord {
  // The high byte of made_by is the host system and the low byte the zip version; the upper 16
  // bits of external carry the Unix mode.
  std::uint16_t made_by, flags, method;
  std::uint32_t dos, crc, csize, usize, external;
  std::string name;
  std::uint16_t extra_len;
};

// Copies instead of casting because record fields lie at unaligned offsets. The value comes out in
// the host's byte order, so it equals the little-endian zip field on a little-endian host. The
// caller ensures that at + 4 stays inside the string.
std::uint32_t u32(const std::string& s, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
// Same rules as u32, for two bytes.
std::uint16_t u16(const std::string& s, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

// Finds records by scanning for their signature rather than by following the end record, so it
// works without trusting the offsets under test. The price is that a signature occurring by chance
// in entry data would count as a record. The bound of 46 is the fixed part of a central record.
std::vector<CentralRecord> central_records(const std::string& bytes) {
  std::vector<CentralRecord> out;
  for (std::size_t i = 0; i + 46 <= bytes.size(); ++i) {
    if (u32(bytes, i) != 0x02014b50) continue;
    // The initializers follow the order of the struct's fields, not of the record: the name at 46
    // takes its length from offset 28, and the extra field's length comes from 30.
    CentralRecord r{
        u16(bytes, i + 4),  u16(bytes, i + 8),  u16(bytes, i + 10),
        u32(bytes, i + 12), u32(bytes, i + 16), u32(bytes, i + 20),
        u32(bytes, i + 24), u32(bytes, i + 38), bytes.substr(i + 46, u16(bytes, i + 28)),
        u16(bytes, i + 30)};
    out.push_back(r);
    // Together with the loop's own ++i this skips 46 bytes plus the name: for "Interface/" that is
    // 45 + 10 + 1 = 56. Extra fields and comments are not skipped but scanned like other bytes.
    i += 45 + r.name.size();
  }
  return out;
}

// Text from a fixed seed: the same n gives the same bytes on each run, and a shorter text is a
// prefix of a longer one. Archive sizes and CRCs expected further down depend on it, so changing
// the seed, the multiplier or the line format breaks them. The arithmetic wraps modulo 2^32 by
// design of unsigned types.
std::string big_text(std::size_t n) {
  std::string s;
  s.reserve(n);
  std::uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += "key" + std::to_string(x % 977) + " = " + std::to_string(x) + ",\n";
  }
  // The loop stops after a whole line and may overshoot, so the last line is cut to give exactly n
  // bytes.
  s.resize(n);
  return s;
}

// Adds one entry of each kind, then checks the records twice: field by field from the bytes, and
// through unzip and Reader.
TEST(Writer, SetsTheFixedFieldsOnEveryEntry) {
  TempDir dir;
  const auto path = dir / "a.zip";
  auto w = Writer::create(path);
  ASSERT_TRUE(w);
  // Given without a slash; the stored name is expected to be "Interface/", which is what marks a
  // folder in a zip.
  ASSERT_TRUE(w->add_directory("Interface"));
  ASSERT_TRUE(w->add_bytes("WTF/Config.wtf", "SET a \"1\"\n"));
  ASSERT_TRUE(w->add_bytes("WTF/Caf\xc3\xa9.lua", "x = 1"));
  ASSERT_TRUE(w->add_bytes("WTF/empty.lua", ""));
  // The announced size, 6, matches the two writes of three bytes that follow. The calls must come
  // in the order begin_file, write, end_file.
  ASSERT_TRUE(w->begin_file("WTF/streamed.lua", 6));
  ASSERT_TRUE(w->write("abc"));
  ASSERT_TRUE(w->write("def"));
  ASSERT_TRUE(w->end_file());
  // A name of bytes that are not UTF-8 (a file named in another code page).
  ASSERT_TRUE(
      w->add_bytes("WTF/\x81"
                   "ber.lua",
                   "y = 2"));
  auto size = w->finish();
  ASSERT_TRUE(size);
  const std::string bytes = read_all(path);
  // finish reports the length of the complete archive, central directory and end record included.
  EXPECT_EQ(*size, bytes.size());

  const auto recs = central_records(bytes);
  ASSERT_EQ(recs.size(), 6u);
  // In the order the entries were added. The checks below pick out the folder by index 0 and the
  // UTF-8 name by index 2, so a new entry goes at the end or those indexes change. The literal
  // with \x81 is split because a hex escape swallows following hex digits, and "be" would count as
  // such.
  const char* names[] = {"Interface/",
                         "WTF/Config.wtf",
                         "WTF/Caf\xc3\xa9.lua",
                         "WTF/empty.lua",
                         "WTF/streamed.lua",
                         ("WTF/\x81"
                          "ber.lua")};
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const auto& r = recs[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.name, names[i]);
    EXPECT_EQ(r.dos, kFixedDosDateTime);
    EXPECT_EQ(r.made_by >> 8, 3);  // Unix
    EXPECT_EQ(r.extra_len, 0);
    // Holds for the streamed entry too, although its CRC is known only once the data has passed:
    // the writer has to go back and complete the local header instead of appending the values.
    EXPECT_EQ(r.flags & 0x8, 0);  // no data descriptor
    const bool dir_entry = i == 0;
    EXPECT_EQ(r.external >> 16, dir_entry ? kDirectoryMode : kFileMode);
    // Method 0 is stored and 8 is Deflate. The empty file is expected to say Deflate as well, not
    // stored.
    EXPECT_EQ(r.method, dir_entry ? 0 : 8);
    // The UTF-8 flag only on the name that is UTF-8 and not plain ASCII: a
    // flagged name that is not UTF-8 makes readers refuse the archive.
    EXPECT_EQ((r.flags & 0x800) != 0, i == 2);
  }
  // A second opinion from an independent tool, which tests the CRC of the entries. If unzip is not
  // installed the status is nonzero and this fails.
  EXPECT_EQ(run("unzip -tq " + q(path)), 0);

  auto rd = Reader::open(path);
  ASSERT_TRUE(rd) << rd.error().message;
  ASSERT_EQ(rd->size(), 6u);
  EXPECT_EQ(*rd->read(5), "y = 2");
  EXPECT_EQ(*rd->read(*rd->find("WTF/Config.wtf")), "SET a \"1\"\n");
  EXPECT_EQ(*rd->read(*rd->find("WTF/empty.lua")), "");
  EXPECT_EQ(*rd->read(*rd->find("WTF/streamed.lua")), "abcdef");
  EXPECT_EQ(rd->entry(2)->name, "WTF/Caf\xc3\xa9.lua");
  EXPECT_TRUE(rd->entry(0)->is_directory());
}

// Exclusive creation is the default; overwriting takes an explicit option.
TEST(Writer, ExclusiveCreateRefusesAnExistingFile) {
  TempDir dir;
  const auto path = dir.write("taken.zip", "keep me");
  auto w = Writer::create(path);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, Error::Kind::exists);
  // The refusal must come before the file is opened for truncation, so the old content is still
  // there.
  EXPECT_EQ(read_all(path), "keep me");
  auto replace = Writer::create(path, {.exclusive = false});
  ASSERT_TRUE(replace);
  ASSERT_TRUE(replace->finish());
  // An archive without entries still gets an end record, so the old text is gone.
  EXPECT_NE(read_all(path), "keep me");
}

// With a write fault planted for this path, create itself has to fail, and as io, so that callers
// can tell it from a name already taken.
TEST(Writer, CreateFailureIsAnIoError) {
  TempDir dir;
  fs::Faults faults;
  faults.fail_write(dir / "x.zip");
  auto w = Writer::create(dir / "x.zip");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, Error::Kind::io);
}

TEST(Writer, StreamedEntryBeyondTheLimitIsRefusedWithoutLargeEntries) {
  TempDir dir;
  auto w = Writer::create(dir / "big.zip");
  ASSERT_TRUE(w);
  // 0x100000000 is 4 GiB, one more than a 32-bit size field can hold. The announced size alone
  // causes the refusal, before data is written.
  auto r = w->begin_file("WTF/huge.lua", 0x100000000ULL);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::limit);
}

// The same entries give the archive earlier versions wrote, byte for byte
// (its size and the CRC of its bytes): whole and streamed entries, the
// level's flags, folders, the parallel pipeline.
TEST(Writer, WritesTheBytesEarlierVersionsWrote) {
  TempDir dir;
  dir.write("src/a.lua", big_text(300000));
  dir.write("src/b.lua", "return 1");
  const std::string text = big_text(20000);
  auto levels = [&](int level) {
    // The level is captured by value because the returned lambda outlives the call to levels; text
    // lives until the end of the test and can be held by reference. The builder adds the same text
    // whole and then streamed without an announced size, so both paths run at each level.
    return [&, level](const fs::Path& p) {
      auto w = Writer::create(p, {.level = level});
      ASSERT_TRUE(w && w->add_bytes("WTF/a.lua", text) && w->begin_file("WTF/s.lua") &&
                  w->write(text) && w->end_file() && w->finish());
    };
  };
  struct Case {
    const char* label;
    // Returns void because ASSERT_TRUE can only be used in functions that do.
    std::function<void(const fs::Path&)> build;
    // Both numbers pin the exact output of the compressor as well as the zip records, so a Deflate
    // implementation that chooses other blocks changes them even when the archive is valid.
    std::size_t size;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"entry kinds",
       [](const fs::Path& p) {
         auto w = Writer::create(p);
         ASSERT_TRUE(w && w->add_directory("Interface") &&
                     w->add_bytes("WTF/Config.wtf", "SET a \"1\"\n") &&
                     w->add_bytes("WTF/Caf\xc3\xa9.lua", "x = 1") &&
                     w->add_bytes("WTF/empty.lua", "") && w->begin_file("WTF/streamed.lua", 6) &&
                     w->write("abc") && w->write("def") && w->end_file() && w->finish());
       },
       572, 0xac4e43e6},
      {"level 1", levels(1), 17304, 0x9de1486d},
      {"level 2", levels(2), 16804, 0xb1c8dc45},
      {"level 9", levels(9), 15883, 0x4ee3359b},
      {"pipeline",
       [&](const fs::Path& p) {
         // Mixes a folder, a 300,000-byte file, an 8-byte file and bytes from memory, so the
         // pipeline has to put results of very different cost back into this order.
         const std::vector<Source> sources = {
             Source::directory("WTF/"), Source::file("WTF/a.lua", dir / "src/a.lua"),
             Source::file("WTF/b.lua", dir / "src/b.lua"), Source::bytes("meta.json", "{}")};
         auto w = Writer::create(p);
         ASSERT_TRUE(w && write_entries(*w, sources, {.threads = 3}) && w->finish());
       },
       111783, 0xe8246549},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = dir / "bytes.zip";
    // All cases share one path and Writer::create refuses an existing file by default. Removing a
    // file that is not there is no error, which covers the first round.
    std::filesystem::remove(path);
    // A failed assertion inside build leaves only the lambda, so the size and CRC checks below
    // still run on whatever was written.
    c.build(path);
    const std::string bytes = read_all(path);
    EXPECT_EQ(bytes.size(), c.size);
    EXPECT_EQ(crc32(bytes), c.crc);
  }
}

// Write-back started while the archive grows (every 8 MiB) changes no byte,
// also of a streamed entry whose header is completed after its first pages
// were sent to the disk.
TEST(Writer, WriteBackLeavesTheBytesAsTheyWere) {
  TempDir dir;
  // 12 MiB of bytes Deflate cannot shrink, so the archive grows about as fast as the input and
  // really passes the 8 MiB steps.
  std::string noise(12 << 20, '\0');
  std::uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods
    // and would compress.
    c = static_cast<char>(x >> 24);
  }
  auto build = [&](const fs::Path& p, bool write_back) {
    auto w = Writer::create(p, {.write_back = write_back});
    // A 9 MiB entry passes the first step by itself. The streamed entry then takes the noise
    // twice, 24 MiB, so its header is long behind when end_file completes it.
    ASSERT_TRUE(w && w->add_bytes("WTF/a.lua", std::string_view(noise).substr(0, 9 << 20)) &&
                w->begin_file("WTF/streamed.lua") && w->write(noise) && w->write(noise) &&
                w->end_file() && w->add_bytes("WTF/b.lua", "x = 1") && w->finish());
  };
  build(dir / "plain.zip", false);
  build(dir / "written-back.zip", true);
  const std::string plain = read_all(dir / "plain.zip");
  // Guards the test itself: past 24 MiB the archive has crossed the 8 MiB step three times.
  EXPECT_GT(plain.size(), std::size_t(24) << 20);
  // Compared inside EXPECT_TRUE so that a failure does not print tens of megabytes.
  EXPECT_TRUE(plain == read_all(dir / "written-back.zip"));
}

// Records of entries that need ZIP64 fields keep the Unix host, and their
// central version is never below their local header's (strict readers
// compare them): an entry announced as huge that turns out small, one
// streamed likewise, and one that really declares more than 4 GiB.
TEST(Writer, Zip64RecordsStayConsistent) {
  TempDir dir;
  const auto path = dir / "z.zip";
  const std::string text = big_text(5000);
  // Without large_entries the announcements of 5 GiB below would be refused.
  auto w = Writer::create(path, {.large_entries = true});
  ASSERT_TRUE(w);
  // The begin_deflated family takes data that is already a raw Deflate stream. The hint of 5 GiB
  // (5 x 2^30 = 5,368,709,120) is over the 32-bit range, while the text is 5,000 bytes.
  ASSERT_TRUE(w->begin_deflated("WTF/hinted.lua", 5ULL << 30));
  ASSERT_TRUE(w->write_deflated(deflate_raw(text)));
  // The writer sees only compressed bytes here, so the caller supplies the CRC and size of the
  // plain text.
  ASSERT_TRUE(w->end_deflated(crc32(text), text.size()));
  ASSERT_TRUE(w->begin_file("WTF/streamed.lua", 5ULL << 30));
  ASSERT_TRUE(w->write(text));
  ASSERT_TRUE(w->end_file());
  ASSERT_TRUE(w->begin_deflated("WTF/huge.bin", 5ULL << 30));
  ASSERT_TRUE(w->write_deflated(deflate_raw("")));
  // The writer takes the caller's word for CRC and size, which lets the test get a 5 GiB record
  // without writing 5 GiB.
  ASSERT_TRUE(w->end_deflated(0, 5ULL << 30));
  ASSERT_TRUE(w->finish());
  const std::string bytes = read_all(path);
  const auto recs = central_records(bytes);
  ASSERT_EQ(recs.size(), 3u);
  for (const auto& r : recs) {
    SCOPED_TRACE(r.name);
    // Host 3 is Unix and 45 stands for version 4.5, the one that brought ZIP64. The two small
    // entries carry it as well, since their local headers were written when they were still
    // expected to be huge.
    EXPECT_EQ(r.made_by, (3 << 8) | 45);
  }
  // All ones in the 32-bit field tells readers to take the size from the ZIP64 extra field.
  EXPECT_EQ(recs[2].usize, 0xFFFFFFFFu);
  // Two bytes of id, two of length and eight of size make 12. The compressed size fits its 32-bit
  // field and so is left out.
  EXPECT_EQ(recs[2].extra_len, 12);  // the ZIP64 field with the size
  auto rd = Reader::open(path);
  ASSERT_TRUE(rd) << rd.error().message;
  EXPECT_EQ(rd->entry(2)->size, 5ULL << 30);
  EXPECT_EQ(rd->entry(2)->unix_mode, kFileMode);
  // Only the two real entries are read back; the data of the third does not match the size it
  // declares.
  EXPECT_EQ(*rd->read(0), text);
  EXPECT_EQ(*rd->read(1), text);
}

// A failure inside an entry leaves the archive unusable rather than
// damaged: every later call reports it, and nothing more is written.
TEST(Writer, AFailureInsideAnEntryStopsTheArchive) {
  TempDir dir;
  struct Case {
    const char* label;
    WriterOptions options;
    Error::Kind kind;
  };
  for (const Case& c :
       {Case{"4 GiB without large entries", {}, Error::Kind::limit},
        Case{"4 GiB without ZIP64 fields", {.large_entries = true}, Error::Kind::format}}) {
    SCOPED_TRACE(c.label);
    const auto path = dir / "f.zip";
    // Just large_entries is taken from the case. Overwriting is allowed because both rounds use
    // the same path.
    auto w = Writer::create(path, {.exclusive = false, .large_entries = c.options.large_entries});
    ASSERT_TRUE(w);
    // A hint of 10 bytes means the local header is written without room for ZIP64 fields, which is
    // what makes a later 5 GiB impossible to record.
    ASSERT_TRUE(w->begin_deflated("WTF/a.bin", 10));
    ASSERT_TRUE(w->write_deflated(deflate_raw("")));
    // Without large entries the size breaks a limit; with them it would be allowed, but the header
    // already written has no place for it, hence the format error.
    auto r = w->end_deflated(0, 5ULL << 30);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    // The entry would be fine by itself. It fails with the kind of the first error, which shows
    // that the writer remembers it.
    auto later = w->add_bytes("WTF/b.lua", "b");
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().kind, c.kind);
    EXPECT_FALSE(w->finish());
  }
}

TEST(Writer, ManyEntriesGetZip64EndRecords) {
  TempDir dir;
  const auto path = dir / "many.zip";
  std::vector<Source> sources;
  // Past 65,535, the largest count the 16-bit field of the plain end record holds, so the ZIP64
  // end record is needed.
  constexpr int kCount = 70000;
  sources.reserve(kCount);
  for (int i = 0; i < kCount; ++i)
    sources.push_back(Source::bytes("WTF/f" + std::to_string(i), "x"));
  auto w = Writer::create(path);
  ASSERT_TRUE(w);
  ASSERT_TRUE(write_entries(*w, sources, {}));
  ASSERT_TRUE(w->finish());
  const std::string bytes = read_all(path);
  // The total can be checked by hand. Headers take 30 + 46 bytes and the data 6 for each entry,
  // 70,000 x 82 = 5,740,000; the names hold 688,890 bytes and appear twice, 1,377,780; the ZIP64
  // end record, its locator and the end record add 56 + 20 + 22 = 98. Together that is 7,117,878.
  EXPECT_EQ(bytes.size(), 7117878u);  // as earlier versions wrote it
  EXPECT_EQ(crc32(bytes), 0x0e3b36a2u);
  auto rd = Reader::open(path);
  ASSERT_TRUE(rd) << rd.error().message;
  EXPECT_EQ(rd->size(), static_cast<std::uint64_t>(kCount));
  EXPECT_EQ(rd->entry(kCount - 1)->name, "WTF/f69999");
  EXPECT_EQ(run("unzip -tq " + q(path)), 0);
}

TEST(WriteEntries, KeepsOrderAndReportsProgress) {
  TempDir dir;
  // At 3 MiB it lies between the two whole-entry limits used below, so the same file is read whole
  // in some cases and streamed in others.
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  dir.write("src/big.bin", big);
  dir.write("src/small.lua", "return 1");
  dir.write("src/empty.txt", "");
  std::vector<Source> sources = {
      Source::directory("WTF/"),
      Source::file("WTF/big.bin", dir / "src/big.bin"),
      Source::file("WTF/small.lua", dir / "src/small.lua"),
      Source::file("WTF/empty.txt", dir / "src/empty.txt"),
      Source::bytes("ondri-backup-metadata.json", "{}"),
  };
  struct Case {
    const char* label;
    // Files above this many bytes are streamed: 3 MiB stays whole under a limit of 8 MiB and is
    // streamed under one of 1 MiB.
    std::size_t whole_limit;
    unsigned threads;
    std::size_t block = 1 << 20;
  };
  // Blocks of 70,001 bytes do not divide the file: 3,145,728 bytes make 44 full blocks and a last
  // one of 65,684, so the joins fall at uneven places.
  for (const Case& c :
       {Case{"in memory", 8 << 20, 4}, Case{"streamed", 1 << 20, 2},
        Case{"streamed in odd blocks", 1 << 20, 3, 70001}, Case{"one thread", 8 << 20, 1}}) {
    SCOPED_TRACE(c.label);
    const auto path = dir / (std::string(c.label) + ".zip");
    auto w = Writer::create(path);
    ASSERT_TRUE(w);
    // Atomic because on_read may be called from several workers at once. The two vectors after it
    // have no lock, so the test relies on calls of on_entry not overlapping.
    std::atomic<std::uint64_t> read{0};
    std::vector<std::uint64_t> sizes;
    std::vector<std::pair<std::size_t, std::uint64_t>> written;
    WriteHooks hooks;
    hooks.threads = c.threads;
    hooks.whole_entry_limit = c.whole_limit;
    hooks.stream_block = c.block;
    hooks.on_read = [&](std::uint64_t n) {
      // Progress arrives in steps of at most 64 KiB, also for a file that is read whole, so a
      // progress bar keeps moving.
      EXPECT_LE(n, 65536u);
      read += n;
    };
    hooks.on_entry = [&](const WrittenEntry& e) {
      sizes.push_back(e.archive_size);
      written.emplace_back(e.index, e.size);
    };
    ASSERT_TRUE(write_entries(*w, sources, hooks));
    auto total = w->finish();
    ASSERT_TRUE(total);
    // The 8 is the length of "return 1". The metadata entry comes from memory and is not counted
    // as read.
    EXPECT_EQ(read.load(), big.size() + 8);
    ASSERT_EQ(sizes.size(), 4u);  // file and byte entries, not folders
    // Pairs of index and plain size. The index is the position in sources, so the folder at 0
    // leaves a gap at the front but does not shift the others.
    const std::vector<std::pair<std::size_t, std::uint64_t>> each = {
        {1, big.size()}, {2, 8}, {3, 0}, {4, 2}};
    EXPECT_EQ(written, each);
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    // The last entry is reported before finish adds the central directory and the end record, so
    // its archive size stays below the total.
    EXPECT_LT(sizes.back(), *total);
    EXPECT_EQ(run("unzip -tq " + q(path)), 0);
    auto rd = Reader::open(path);
    ASSERT_TRUE(rd);
    ASSERT_EQ(rd->size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(rd->entry(i)->name, sources[i].name);
    EXPECT_EQ(*rd->read(1), big);
    std::string streamed;
    // Reads the same entry again through the streaming call, whose chunks must add up to what the
    // whole read gave.
    ASSERT_TRUE(rd->read_to(1, [&](std::string_view chunk) -> Result<void> {
      streamed.append(chunk);
      return {};
    }));
    EXPECT_EQ(streamed, big);
  }
}

// Files large enough to be deflated ahead of the entries before them still
// land in their place, and the archive is byte for byte the one a single
// thread writes, also when the budget holds only a few of them at once and
// when the entries are fed while they are found.
TEST(WriteEntries, LongFilesTakenAheadLandInTheirPlace) {
  TempDir dir;
  std::vector<Source> sources;
  std::vector<std::string> contents;
  for (int i = 0; i < 120; ++i) {
    // Picks 5, 22, 39, 56, 73, 90 and 107, seven files of a little over 1.5 MiB. The others grow
    // by 331 bytes per index, from nothing to 39,389, so a long file has cheap ones waiting on
    // both sides.
    const bool long_one = i % 17 == 5;
    contents.push_back(big_text(long_one ? (3u << 19) + std::size_t(i) : std::size_t(i) * 331));
    const std::string file = "src/" + std::to_string(i);
    dir.write(file, contents.back());
    sources.push_back(Source::file("WTF/f" + std::to_string(i) + ".lua", (dir / file).native(),
                                   contents.back().size()));
  }
  // Writes the same sources under a given name, either from the finished list or through a
  // producer, and returns the bytes of the archive for comparison.
  auto write = [&](const std::string& name, WriteHooks hooks, bool fed) {
    const auto path = dir / name;
    std::optional<Writer> w;
    if (fed) {
      const Producer produce = [&](EntryFeed& feed) -> Result<Writer*> {
        // Steps of ten fit because there are 120 sources; another count that is not a multiple of
        // ten would run the range past the end.
        for (std::size_t i = 0; i < sources.size(); i += 10)
          feed.append({sources.begin() + static_cast<std::ptrdiff_t>(i),
                       sources.begin() + static_cast<std::ptrdiff_t>(i + 10)});
        auto created = Writer::create(path);
        if (!created) return std::unexpected(created.error());
        w.emplace(std::move(*created));
        // The pointer leads into w, which is declared outside the producer so that the writer
        // outlives it and can still be finished afterwards.
        return &*w;
      };
      EXPECT_TRUE(write_entries(produce, hooks));
    } else {
      auto created = Writer::create(path);
      EXPECT_TRUE(created);
      // ASSERT_TRUE cannot be used in a lambda that returns a string, so the failure is recorded
      // above and an empty result makes the comparison fail as well.
      if (!created) return std::string();
      w.emplace(std::move(*created));
      EXPECT_TRUE(write_entries(*w, sources, hooks));
    }
    // finish comes before read_all, otherwise the central directory would be absent from the bytes
    // compared.
    EXPECT_TRUE(w && w->finish());
    return read_all(path);
  };
  // The reference for the runs below. It is itself checked against the original contents first, so
  // equal bytes later also mean correct bytes.
  const std::string one_thread = write("one.zip", {.threads = 1}, false);
  auto rd = Reader::open(dir / "one.zip");
  ASSERT_TRUE(rd);
  ASSERT_EQ(rd->size(), sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(rd->entry(i)->name, sources[i].name);
    EXPECT_EQ(*rd->read(i), contents[i]);
  }
  struct Case {
    const char* label;
    unsigned threads;
    // The long files hold over 10 MiB together, so 96 MiB has room for them at once while 8 and 6
    // MiB do not, and work must wait for memory without getting stuck.
    std::size_t budget;
    bool fed;
  };
  for (const Case& c :
       {Case{"eight threads", 8, 96 << 20, false}, Case{"a budget of a few", 6, 8 << 20, false},
        Case{"fed", 8, 96 << 20, true}, Case{"fed, tight", 4, 6 << 20, true}}) {
    SCOPED_TRACE(c.label);
    std::vector<std::size_t> order;
    WriteHooks hooks;
    hooks.threads = c.threads;
    hooks.memory_budget = c.budget;
    hooks.on_entry = [&](const WrittenEntry& e) { order.push_back(e.index); };
    EXPECT_EQ(write(std::string(c.label) + ".zip", hooks, c.fed), one_thread);
    ASSERT_EQ(order.size(), sources.size());
    // Entries are reported in the order of the sources, even when a later file was finished first.
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
  }
}

// A file made ahead inflates to what it held, is handed over once, and
// only files of the size given, long enough, are made at all.
TEST(DeflateAhead, MakesLongFilesOfTheSizeGiven) {
  TempDir dir;
  const std::string text = big_text(400000);
  dir.write("long.lua", text);
  dir.write("short.lua", "short");
  dir.write("other.lua", text);
  // The second argument is the shortest length worth making ahead: 400,000 bytes pass 1,000 and
  // the 5 bytes of short.lua do not.
  DeflateAhead ahead(kDefaultLevel, 1000);
  ahead.add((dir / "long.lua").native(), text.size());
  ahead.add((dir / "short.lua").native(), 5);
  ahead.add((dir / "other.lua").native(), text.size() - 1);  // not the size it has
  // Called after the last add and before the first take; the checks below count on the work being
  // complete.
  ahead.settle();
  auto made = ahead.take((dir / "long.lua").native());
  ASSERT_TRUE(made);
  // The stamp describes the file as it was when read, which is what a later user compares before
  // relying on the data.
  EXPECT_EQ(made->stamp.size, text.size());
  EXPECT_EQ(made->crc, crc32(text));
  EXPECT_EQ(*inflate_raw({made->deflated.get(), made->deflated_size}, text.size()), text);
  // The first take moved the result out, so asking again for the same path gives nothing.
  EXPECT_FALSE(ahead.take((dir / "long.lua").native()));
  EXPECT_FALSE(ahead.take((dir / "short.lua").native()));
  // The file holds 400,000 bytes and was announced with 399,999, so what was read did not fit the
  // announcement and was not kept.
  EXPECT_FALSE(ahead.take((dir / "other.lua").native()));
  EXPECT_FALSE(ahead.take((dir / "never.lua").native()));
}

// What was made ahead is written only for the file it was made from,
// unchanged since; otherwise the file is read in its turn, and the archive
// and its faults are those of a run without it.
TEST(WriteEntries, FilesMadeAheadStandOnlyForTheFileAsItWasRead) {
  struct Case {
    const char* label;
    // A plain function pointer is enough because the lambdas capture nothing; the file and a spare
    // of equal size are passed in.
    void (*change)(const fs::Path& file, const fs::Path& spare);
    bool fails;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](const fs::Path&, const fs::Path&) {}, false},
      {"rewritten at the same size",
       [](const fs::Path& f, const fs::Path&) {
         std::string t = read_all(f);
         // Picks a letter that differs from the one there, so the content changes for certain
         // while the length stays.
         t[10] = t[10] == 'x' ? 'y' : 'x';
         ondri::testing::write_all(f, t);
         // The clock file times come from may not have moved on.
         const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
       },
       false},
      {"grown",
       [](const fs::Path& f, const fs::Path&) {
         ondri::testing::write_all(f, read_all(f) + "more = 1,\n");
       },
       false},
      {"replaced by another file of its size",
       [](const fs::Path& f, const fs::Path& spare) { std::filesystem::rename(spare, f); }, false},
      {"removed", [](const fs::Path& f, const fs::Path&) { std::filesystem::remove(f); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::vector<Source> sources;
    std::vector<fs::Path> longs;
    for (int i = 0; i < 24; ++i) {
      // Picks 2, 8, 14 and 20. Adding i makes the sizes differ, so a result delivered for the
      // wrong file would show.
      const bool long_one = i % 6 == 2;
      const std::string file = "src/" + std::to_string(i);
      dir.write(file, big_text(long_one ? 300000 + std::size_t(i) : 2000 + std::size_t(i)));
      if (long_one) longs.push_back(dir / file);
    }
    DeflateAhead ahead;
    for (const auto& f : longs) ahead.add(f.native(), std::filesystem::file_size(f));
    // Has to finish before the files are changed; otherwise some would be read after the change
    // and the cases would test nothing.
    ahead.settle();
    for (const auto& f : longs) {
      std::string other = read_all(f);
      // Reversed bytes give a spare of the same size but other content, so size alone cannot tell
      // the two apart. It is written anew for each file, since one of the cases renames it away.
      std::reverse(other.begin(), other.end());
      ondri::testing::write_all(dir / "spare", other);
      c.change(f, dir / "spare");
    }
    for (int i = 0; i < 24; ++i) {
      const fs::Path f = dir / ("src/" + std::to_string(i));
      std::error_code ec;
      // The overload with an error code does not throw for the removed file, which then goes in as
      // unmeasured. Sizes are taken after the change, so they describe the files as the writer
      // will find them.
      const auto size = std::filesystem::file_size(f, ec);
      sources.push_back(Source::file("WTF/f" + std::to_string(i) + ".lua", f.native(),
                                     ec ? Source::kUnmeasured : size));
    }
    // Passes back the first error from any stage, so that a run with files made ahead and one
    // without can be compared in failure as well as in success.
    auto write = [&](const char* name, DeflateAhead* with) -> Result<std::string> {
      auto w = Writer::create(dir / name);
      if (!w) return std::unexpected(w.error());
      WriteHooks hooks;
      hooks.ahead = with;
      if (auto r = write_entries(*w, sources, hooks); !r) return std::unexpected(r.error());
      if (auto r = w->finish(); !r) return std::unexpected(r.error());
      return read_all(dir / name);
    };
    // The run without anything made ahead sets the expectation for the second one.
    const auto plain = write("plain.zip", nullptr);
    const auto made = write("made.zip", &ahead);
    ASSERT_EQ(plain.has_value(), !c.fails);
    ASSERT_EQ(made.has_value(), plain.has_value());
    if (!plain) {
      // A caller must not be able to tell from the error whether work was done ahead.
      EXPECT_EQ(made.error().kind, plain.error().kind);
      EXPECT_EQ(made.error().message, plain.error().message);
      continue;
    }
    EXPECT_TRUE(*made == *plain) << "the archives differ";
    auto rd = Reader::open(dir / "made.zip");
    ASSERT_TRUE(rd);
    for (std::size_t i = 0; i < sources.size(); ++i) {
      auto data = rd->read(i);
      ASSERT_TRUE(data) << data.error().message;
      // Compares with the file as it is now, which catches an archive that holds the content from
      // before the change in both runs.
      EXPECT_TRUE(*data == read_all(sources[i].path)) << sources[i].name;
    }
  }
}

// Entries given while the producer still finds them are read ahead, and
// written in the order given once it answers the archive; a producer that
// fails stops everything before any archive exists.
TEST(WriteEntries, TakesEntriesFromAProducer) {
  TempDir dir;
  std::vector<std::string> names;
  std::vector<std::string> contents;
  for (int i = 0; i < 300; ++i) {
    names.push_back("WTF/f" + std::to_string(i) + ".lua");
    // Spreads the lengths between 0 and 39,999 without order: 40 gives 39,880 and 41 gives 877.
    contents.push_back(big_text(static_cast<std::size_t>(i) * 997 % 40000));
    dir.write("src/" + std::to_string(i), contents.back());
  }
  const auto path = dir / "fed.zip";
  // Lives outside the producer because the pointer returned from it must stay valid while the
  // entries are written and until finish.
  std::optional<Writer> writer;
  std::atomic<std::uint64_t> read_before_answer{0};
  std::atomic<bool> answered{false};
  WriteHooks hooks;
  hooks.threads = 3;
  // Counts only what is read before the producer has answered; both variables are atomic because
  // the hook runs on other threads than the producer.
  hooks.on_read = [&](std::uint64_t n) {
    if (!answered) read_before_answer += n;
  };
  const Producer produce = [&](EntryFeed& feed) -> Result<Writer*> {
    for (int batch = 0; batch < 3; ++batch) {
      std::vector<Source> some;
      for (int i = batch * 100; i < batch * 100 + 100; ++i)
        some.push_back(
            Source::file(names[static_cast<std::size_t>(i)], dir / ("src/" + std::to_string(i))));
      feed.append(std::move(some));
    }
    // The first entries are read while the producer is still at work.
    for (int n = 0; n < 5000 && read_before_answer == 0; ++n)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The wait above gives up after 5,000 x 2 ms, about 10 seconds, so a pipeline that reads
    // nothing until the answer fails here instead of hanging.
    EXPECT_GT(read_before_answer.load(), 0u);
    // Reading ahead must not need the archive: nothing has been created at this point.
    EXPECT_FALSE(std::filesystem::exists(path));
    std::vector<Source> last;
    last.push_back(Source::bytes("meta.json", "{}"));
    // This batch arrives after reading has begun and must still end up as the last entry.
    feed.append(std::move(last));
    auto w = Writer::create(path);
    if (!w) return std::unexpected(w.error());
    writer.emplace(std::move(*w));
    answered = true;
    return &*writer;
  };
  ASSERT_TRUE(write_entries(produce, hooks));
  ASSERT_TRUE(writer->finish());
  auto rd = Reader::open(path);
  ASSERT_TRUE(rd);
  // The 300 files plus the metadata entry fed last.
  ASSERT_EQ(rd->size(), names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(rd->entry(i)->name, names[i]);
    EXPECT_EQ(*rd->read(i), contents[i]);
  }
  EXPECT_EQ(rd->entry(names.size())->name, "meta.json");

  // Feeds an entry first, so the failure arrives while there may be work under way that has to be
  // stopped.
  const Producer failing = [&](EntryFeed& feed) -> Result<Writer*> {
    std::vector<Source> some;
    some.push_back(Source::file(names[0], dir / "src/0"));
    feed.append(std::move(some));
    return std::unexpected(Error{Error::Kind::io, "the walk failed", {}});
  };
  auto r = write_entries(failing, hooks);
  ASSERT_FALSE(r);
  // The producer's own error comes back unchanged, not one about the stopped work.
  EXPECT_EQ(r.error().message, "the walk failed");
}

TEST(WriteEntries, StopsAtAMissingFileOrCancellation) {
  TempDir dir;
  dir.write("a.lua", "a");
  // The existing file comes first, so the failure happens with a good entry ahead of it.
  std::vector<Source> sources = {Source::file("WTF/a.lua", dir / "a.lua"),
                                 Source::file("WTF/gone.lua", dir / "gone.lua")};
  {
    auto w = Writer::create(dir / "missing.zip");
    ASSERT_TRUE(w);
    auto r = write_entries(*w, sources, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::io);
    // The message has to name the file, or a user could not tell which of many failed.
    EXPECT_NE(r.error().message.find("gone.lua"), std::string::npos);
  }
  {
    // Set before the start, so the very first check sees it. The hooks hold only a pointer, and
    // the flag must outlive the call.
    std::atomic<bool> cancel{true};
    auto w = Writer::create(dir / "cancel.zip");
    ASSERT_TRUE(w);
    WriteHooks hooks;
    hooks.cancel = &cancel;
    auto r = write_entries(*w, sources, hooks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::cancelled);
  }
}

TEST(Reader, RefusesWhatIsNotAZip) {
  TempDir dir;
  for (const char* bytes : {"this is not a zip archive at all", ""}) {
    auto r = Reader::open(dir.write("junk.zip", bytes));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::format);
    EXPECT_EQ(r.error().message, "Not a zip archive");
  }
  auto missing = Reader::open(dir / "none.zip");
  ASSERT_FALSE(missing);
  // The wording for a missing file is left open here; it just must not be empty.
  EXPECT_FALSE(missing.error().message.empty());
}

// Bytes after the end record are tolerated by a plain open and refused by
// the strict one, and by the walk of the local headers.
TEST(Reader, TrailingBytes) {
  TempDir dir;
  const auto path = dir / "t.zip";
  ondri::testing::write_raw_zip(path, {ondri::testing::RawZipEntry::file("WTF/a.lua", "a")});
  ondri::testing::write_all(path, read_all(path) + "trailing bytes");
  auto plain = Reader::open(path, {.check_local_headers = false});
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(*plain->read(0), "a");
  auto strict = Reader::open(path);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message, "Not a zip archive");
  // The reader that opened without checks reads its entry but still fails the walk when asked for
  // it later.
  EXPECT_FALSE(plain->walk_layout());
}

// What other tools write opens with every check and reads back: Info-ZIP's
// stored entries, an archive comment, an entry streamed from a pipe (its
// CRC and sizes in a data descriptor after the data).
TEST(Reader, ReadsWhatOtherToolsWrite) {
  TempDir dir;
  const std::string content = big_text(50000);
  dir.write("in/WTF/a.txt", content);
  struct Case {
    const char* label;
    std::string command;  // makes x.zip in the folder "in"
    const char* entry;
  };
  // The third command pipes zip into cat, so zip cannot go back to fill in the header and calls
  // the entry "-". It is wrapped in sh -c because run appends its own redirection: a bare "cat >
  // x.zip >/dev/null" would send the archive to the second target and leave x.zip empty.
  const Case cases[] = {
      {"stored", "zip -q -0 x.zip WTF/a.txt", "WTF/a.txt"},
      {"commented", "echo 'a comment' | zip -q -z x.zip WTF/a.txt", "WTF/a.txt"},
      {"data descriptor", "sh -c 'zip -q - - < WTF/a.txt | cat > x.zip'", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The zip command adds to an archive that exists, so one left from the case before would mix
    // in its entries.
    std::filesystem::remove(dir / "in/x.zip");
    ASSERT_EQ(run("cd " + q(dir / "in") + " && " + c.command), 0);
    // Runs once with the default checks and once with the walk of the layout in place of the local
    // header check.
    for (const ReaderLimits& limits :
         {ReaderLimits{}, ReaderLimits{.check_local_headers = false, .check_layout = true}}) {
      auto rd = Reader::open(dir / "in/x.zip", limits);
      ASSERT_TRUE(rd) << rd.error().message;
      auto index = rd->find(c.entry);
      ASSERT_TRUE(index);
      EXPECT_EQ(*rd->read(*index), content);
    }
  }
}

// Writes an archive with Info-ZIP, then damages its bytes.
class HostileArchive : public ::testing::Test {
 protected:
  TempDir dir;
  // Makes a fresh one-entry archive. The old one is removed first since zip would update it, and
  // -X leaves out extra attributes, so the headers stay plain.
  fs::Path make(const std::string& content) {
    dir.write("in/WTF/a.txt", content);
    const auto path = dir / "x.zip";
    std::filesystem::remove(path);
    EXPECT_EQ(run("cd " + q(dir / "in") + " && zip -q -X -6 " + q(path) + " WTF/a.txt"), 0);
    return path;
  }
  // Overwrites four bytes at the given offset in each place where the signature occurs. The scan
  // does not know record lengths, so the offset must lie inside the kind of record named by magic.
  void patch_all(const fs::Path& path, std::size_t offset_in_record, std::uint32_t magic,
                 std::uint32_t value) {
    std::string bytes = read_all(path);
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
      if (u32(bytes, i) == magic) std::memcpy(bytes.data() + i + offset_in_record, &value, 4);
    ondri::testing::write_all(path, bytes);
  }
};

TEST_F(HostileArchive, CrcMismatchIsRefused) {
  const auto path = make(std::string(1000, 'a'));
  // The CRC sits at 14 in a local header and at 16 in a central record. Both get the same wrong
  // value, so the headers agree, the open succeeds and only reading the data can reveal it.
  patch_all(path, 14, 0x04034b50, 0x12345678);
  patch_all(path, 16, 0x02014b50, 0x12345678);
  auto rd = Reader::open(path);
  ASSERT_TRUE(rd) << rd.error().message;
  auto r = rd->read(0);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("CRC"), std::string::npos) << r.error().message;
  auto streamed = rd->read_to(0, [](std::string_view) -> Result<void> { return {}; });
  ASSERT_FALSE(streamed);
}

// The strict open compares every local header with its central record; a
// plain one only finds where the data starts.
TEST_F(HostileArchive, LocalHeadersThatDisagreeAreRefused) {
  struct Case {
    const char* label;
    std::size_t offset;  // in the local header
    std::uint8_t value;
    const char* want;
  };
  // Offset 28 is the low byte of the extra field length: 1 is too short for the four bytes that
  // open an extra field. Offset 30 is the first letter of the name, and 8 the low byte of the
  // method.
  const Case cases[] = {
      {"damaged extra fields", 28, 1,
       "the local header of entry WTF/a.txt has damaged extra fields"},
      {"another name", 30, 'w',
       "the local header of entry WTF/a.txt does not match its central record"},
      {"another method", 8, 0,
       "the local header of entry WTF/a.txt does not match its central record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = make(std::string(1000, 'a'));
    std::string bytes = read_all(path);
    // The first local header starts at byte 0, so an offset in the header is also the offset in
    // the file.
    bytes[c.offset] = static_cast<char>(c.value);
    ondri::testing::write_all(path, bytes);
    auto strict = Reader::open(path);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message, std::string("Zip archive inconsistent: ") + c.want);
    // The same damaged bytes open without the check, which shows that the refusal comes from
    // comparing the headers and nothing else.
    EXPECT_TRUE(Reader::open(path, {.check_local_headers = false}));
  }
}

TEST_F(HostileArchive, DeclaredSizeLiesAreRefused) {
  struct Case {
    const char* label;
    std::uint32_t size;
  };
  for (const Case& c : {Case{"smaller", 10}, Case{"larger", 2000}}) {
    SCOPED_TRACE(c.label);
    const auto path = make(std::string(1000, 'a'));
    // The plain size sits at 22 in the local header and at 24 in the central record; the two are
    // changed alike so they do not contradict each other. The real size is 1,000.
    patch_all(path, 22, 0x04034b50, c.size);
    patch_all(path, 24, 0x02014b50, c.size);
    auto rd = Reader::open(path);
    if (!rd) continue;  // refused at open: fine too
    EXPECT_FALSE(rd->read(0));
    EXPECT_FALSE(rd->read_to(0, [](std::string_view) -> Result<void> { return {}; }));
  }
}

TEST_F(HostileArchive, BoundsOnSizesAndRatio) {
  const auto path = make(std::string(3 << 20, 'a'));
  {
    // The bound on the total is applied to the declared sizes at open, 3 MiB against 1 MiB, before
    // an entry is read.
    auto rd = Reader::open(path, {.max_total_size = 1 << 20});
    ASSERT_FALSE(rd);
    EXPECT_EQ(rd.error().kind, Error::Kind::limit);
  }
  {
    auto rd = Reader::open(path);
    ASSERT_TRUE(rd);
    // The second argument caps this one read; the archive itself opened under default limits.
    auto r = rd->read(0, 1 << 20);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::limit);
  }
  {
    // 3 MiB of one letter deflates far below 1/100: a ratio bound of 100 refuses it.
    auto rd = Reader::open(path, {.max_ratio = 100});
    ASSERT_TRUE(rd);
    // The ratio is judged when the entry is read, so the open above still succeeds.
    auto r = rd->read(0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::limit);
  }
}

// Deflate cannot pass about 1,032 to 1, so the densest honest entry reads
// with the default limits, however large it is; what the ratio bound
// catches is a declared size that lies upwards (refused before any byte is
// inflated or any room is made for it), and a declared size that lies
// downwards is caught by the real size, which never passes it.
TEST(Reader, TheRatioBoundCatchesDeclaredSizesThatLie) {
  TempDir dir;
  const std::string zeros(16 << 20, '\0');
  const std::string packed = ondri::testing::raw_deflate(zeros);
  ASSERT_GT(zeros.size() / packed.size(), 1000u) << "the densest Deflate gets";
  // Ties the default bound to the densest data there is: lowering it below that ratio would refuse
  // honest archives.
  ASSERT_LT(zeros.size() / packed.size(), ReaderLimits{}.max_ratio);
  struct Case {
    const char* label;
    std::optional<std::uint64_t> declared;
    std::optional<Error::Kind> refused;  // at open_entry, before any data
    bool reads;
  };
  // 2^30 is 64 times 16 MiB, so the apparent ratio is over 64,000 to 1. Declaring 8 MiB gives a
  // believable ratio, and the entry fails only once the data runs past that size.
  const Case cases[] = {
      {"an honest bomb of zeros", std::nullopt, std::nullopt, true},
      {"declares 64 times its real size", std::uint64_t{1} << 30, Error::Kind::limit, false},
      {"declares half its real size", std::uint64_t{8} << 20, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto e = ondri::testing::RawZipEntry::file("WTF/zeros.lua", zeros);
    e.size = c.declared;
    ondri::testing::write_raw_zip(dir / "r.zip", {e});
    auto rd = Reader::open(dir / "r.zip");
    ASSERT_TRUE(rd) << rd.error().message;
    std::uint64_t seen = 0;
    auto n = rd->read_to(0, [&](std::string_view piece) -> Result<void> {
      seen += piece.size();
      return {};
    });
    EXPECT_EQ(bool(n), c.reads);
    if (c.refused) {
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error().kind, *c.refused);
      EXPECT_NE(n.error().message.find("impossible compression ratio"), std::string::npos)
          << n.error().message;
      // The sink was not called at all, so the refusal came before inflating.
      EXPECT_EQ(seen, 0u);
    }
    if (c.declared) {
      // Pieces are cut off at the declared size, so a consumer that made room for it does not
      // overflow even when the read fails.
      EXPECT_LE(seen, *c.declared);
    }
    if (c.reads) {
      EXPECT_EQ(seen, zeros.size());
    }
  }
}

// Names pass through writer and reader as given, with "..", a leading slash and a backslash
// intact. Code that turns a name into a path has to judge it itself.
TEST(Reader, KeepsRawNames) {
  TempDir dir;
  const auto path = dir / "raw.zip";
  auto w = Writer::create(path);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->add_bytes("../evil.txt", "x"));
  ASSERT_TRUE(w->add_bytes("/abs.txt", "y"));
  ASSERT_TRUE(w->add_bytes("WTF\\back.txt", "z"));
  ASSERT_TRUE(w->finish());
  auto rd = Reader::open(path);
  ASSERT_TRUE(rd);
  EXPECT_EQ(rd->entry(0)->name, "../evil.txt");
  EXPECT_EQ(rd->entry(1)->name, "/abs.txt");
  EXPECT_EQ(rd->entry(2)->name, "WTF\\back.txt");
}

TEST(Codec, InflateChecksTheDeclaredSize) {
  const std::string data(5000, 'q');
  const std::string d = deflate_raw(data);
  EXPECT_EQ(*inflate_raw(d, data.size()), data);
  // Off by one in either direction is an error: the data must neither run past the declared size
  // nor end before it.
  EXPECT_FALSE(inflate_raw(d, data.size() - 1));
  EXPECT_FALSE(inflate_raw(d, data.size() + 1));
  EXPECT_FALSE(inflate_raw("garbage", 10));
}

// Pieces deflated apart and joined into one stream inflate to the pieces in
// order, whatever the data: text, incompressible bytes (stored blocks), long
// runs, empty and one-byte pieces; stored pieces join as well.
TEST(Codec, JoinedPiecesInflateToTheirData) {
  std::string noise(200000, '\0');
  std::uint32_t x = 7;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  struct Case {
    const char* label;
    std::string data;
  };
  const Case cases[] = {{"text", big_text(300000)},
                        {"noise", noise},
                        {"one letter", std::string(100000, 'a')},
                        {"one byte", "x"},
                        {"nothing", ""}};
  for (const Case& c : cases) {
    // 65,536 is one more than a stored block can hold, so stored pieces of that size need a second
    // block. 100,003 is longer than some of the inputs, which then form a single piece.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1000},
                                    std::size_t{65536}, std::size_t{100003}}) {
      for (const bool stored : {false, true}) {
        SCOPED_TRACE(std::string(c.label) + ", pieces of " + std::to_string(piece) +
                     (stored ? ", stored" : ""));
        std::string joined;
        for (std::size_t at = 0; at < c.data.size(); at += piece) {
          const std::string_view part = std::string_view(c.data).substr(at, piece);
          if (stored) {
            joined += detail::stored_blocks(part);
            continue;
          }
          // A finished Deflate stream ends with a block marked final, after which a decoder stops.
          // The mark has to go and the piece has to end on a whole byte before another can be
          // appended.
          auto open = detail::open_deflate_end(deflate_raw(part));
          ASSERT_TRUE(open);
          joined += *open;
        }
        // In bits: 1 for final, 01 for fixed codes and seven zeros for end of block, ten bits
        // padded to two bytes. The length is passed because the zero byte would otherwise end the
        // string.
        joined.append("\x03\x00", 2);  // the final, empty block
        auto back = inflate_raw(joined, c.data.size());
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(*back, c.data);
      }
    }
  }
  EXPECT_FALSE(detail::open_deflate_end("not deflate"));
  EXPECT_FALSE(detail::open_deflate_end(""));
}

// ---- The layout walk and the reads shared between threads ----

using ondri::testing::RawZipEntry;

// Opens with the walk of the layout instead of the local header check. That walk can leave a fault
// on a single entry, so tests of damaged entries get a reader to work with.
Result<Reader> open_layout(const fs::Path& path) {
  return Reader::open(path, {.check_local_headers = false, .check_layout = true});
}

TEST(Layout, EntriesSharingBytesAreRefused) {
  TempDir dir;
  auto shared = RawZipEntry::file("WTF/b.lua", "payload");
  // Makes the second record point at the local header of entry 0, so two names claim the same
  // bytes.
  shared.share_local_of = 0;
  struct Case {
    const char* label;
    std::vector<RawZipEntry> entries;
    bool overlap;
  };
  const Case cases[] = {
      {"distinct entries",
       {RawZipEntry::file("WTF/a.lua", "payload"), RawZipEntry::file("WTF/b.lua", "x")},
       false},
      {"two records, one local header", {RawZipEntry::file("WTF/a.lua", "payload"), shared}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = dir / "o.zip";
    ondri::testing::write_raw_zip(path, c.entries);
    auto rd = open_layout(path);
    EXPECT_EQ(!rd, c.overlap);
    if (!rd) {
      EXPECT_NE(rd.error().message.find("overlap"), std::string::npos) << rd.error().message;
    }
    // Without the walk the archive opens.
    EXPECT_TRUE(Reader::open(path, {.check_local_headers = false}));
  }
}

TEST(Layout, DeclaredCompressedBytesBeyondTheDataAreADamagedEntry) {
  TempDir dir;
  auto e = RawZipEntry::file("WTF/a.lua", "payload");
  // Claims 1 MiB for a few bytes of data, reaching past the next entry and the end of the archive.
  e.compressed_size = 1u << 20;
  ondri::testing::write_raw_zip(dir / "d.zip", {e, RawZipEntry::file("WTF/b.lua", "x")});
  auto rd = open_layout(dir / "d.zip");
  // One damaged entry does not cost the whole archive: the open succeeds, the fault is noted on
  // that entry, and its neighbour still reads.
  ASSERT_TRUE(rd) << rd.error().message;
  EXPECT_FALSE(rd->entry(0)->problem.empty());
  std::string out;
  EXPECT_FALSE(rd->read_shared(0, out));
  EXPECT_TRUE(rd->read_shared(1, out));
  EXPECT_EQ(out, "x");
}

// A compressed size beyond the archive is refused before anything is read
// or allocated for it, also by a reader that skipped the local headers (a
// size near 2^62 made earlier versions try to allocate it).
TEST(Layout, CompressedSizesBeyondTheArchiveAllocateNothing) {
  TempDir dir;
  // 3 GiB still fits a 32-bit field, while 2^62 needs ZIP64, so both ways of declaring a size are
  // covered.
  for (const std::uint64_t declared : {std::uint64_t{3} << 30, std::uint64_t{1} << 62}) {
    SCOPED_TRACE(declared);
    auto e = RawZipEntry::file("WTF/a.lua", "payload");
    e.compressed_size = declared;
    ondri::testing::write_raw_zip(dir / "c.zip", {e});
    EXPECT_FALSE(Reader::open(dir / "c.zip"));
    // Without the header check the false size gets past open, so the whole, stored and streaming
    // reads below must each refuse it.
    auto rd = Reader::open(dir / "c.zip", {.check_local_headers = false});
    ASSERT_TRUE(rd) << rd.error().message;
    std::string out;
    auto read = rd->read_into(0, out);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find("outside the archive data"), std::string::npos);
    EXPECT_FALSE(rd->read_stored(0, out));
    EXPECT_FALSE(rd->read_to(0, [](std::string_view) -> Result<void> { return {}; }));
  }
}

TEST(Layout, CarriesRawNamesFlagsAndModes) {
  TempDir dir;
  auto link = RawZipEntry::file("WTF/link", "target");
  // The mode lives in the upper 16 bits; octal 0120777 is a symbolic link with full permissions.
  link.external = 0120777u << 16;
  auto dos = RawZipEntry::file("WTF/dos.txt", "d");
  dos.made_by = 20;  // MS-DOS host: no mode
  auto locked = RawZipEntry::file("WTF/locked.txt", "l");
  // Bit 0 of the flags marks an encrypted entry, which is listed but cannot be read.
  locked.flags = 1;
  ondri::testing::write_raw_zip(
      dir / "n.zip", {RawZipEntry::file(std::string("WTF/a\0b.lua", 11), "n"), link, dos, locked});
  auto rd = open_layout(dir / "n.zip");
  ASSERT_TRUE(rd) << rd.error().message;
  // The length of 11 is spelled out here and above because the name holds a zero byte, at which a
  // plain literal would be cut to "WTF/a".
  EXPECT_EQ(rd->entry(0)->name, std::string("WTF/a\0b.lua", 11));
  EXPECT_EQ(rd->entry(1)->unix_mode, 0120777u);
  // No mode at all rather than mode 0, so callers can tell a host without modes from a file
  // without permissions.
  EXPECT_EQ(rd->entry(2)->unix_mode, std::nullopt);
  EXPECT_TRUE(rd->entry(3)->encrypted);
  std::string out;
  EXPECT_FALSE(rd->read_shared(3, out));
}

TEST(Layout, ReadsZip64Records) {
  TempDir dir;
  auto e = RawZipEntry::file("WTF/a.lua", "sixty-four");
  // ZIP64 is used for the entry's own fields and, through the option below, for the end of the
  // archive, though nothing here is large enough to need it.
  e.zip64 = true;
  ondri::testing::write_raw_zip(dir / "z.zip", {RawZipEntry::directory("WTF/"), e},
                                {.zip64_end = true});
  auto rd = open_layout(dir / "z.zip");
  ASSERT_TRUE(rd) << rd.error().message;
  std::string out;
  ASSERT_TRUE(rd->read_shared(1, out));
  EXPECT_EQ(out, "sixty-four");
}

TEST(SharedReads, StopAtTheDeclaredSizeEitherWay) {
  TempDir dir;
  const std::string content = big_text(1'000'000);
  struct Case {
    const char* label;
    std::uint64_t declared;
    bool ok;
  };
  for (const Case& c :
       {Case{"true size", content.size(), true}, Case{"declares 10 bytes", 10, false},
        Case{"declares one byte more", content.size() + 1, false}}) {
    SCOPED_TRACE(c.label);
    // Deflate and stored entries are both tried, because the size is checked on different paths:
    // against what inflates and against the bytes as they lie.
    for (std::uint16_t method : {std::uint16_t{8}, std::uint16_t{0}}) {
      auto e = RawZipEntry::file("WTF/a.lua", content);
      e.method = method;
      e.size = c.declared;
      ondri::testing::write_raw_zip(dir / "s.zip", {e});
      auto rd = open_layout(dir / "s.zip");
      ASSERT_TRUE(rd) << rd.error().message;
      std::string out;
      EXPECT_EQ(bool(rd->read_shared(0, out)), c.ok);
      std::uint64_t seen = 0;
      auto n = rd->stream_shared(0, [&](std::string_view piece) -> Result<void> {
        seen += piece.size();
        return {};
      });
      EXPECT_EQ(bool(n), c.ok);
      // A lying entry never delivers more than it declared.
      EXPECT_LE(seen, c.declared);
      if (c.ok) {
        EXPECT_EQ(out, content);
      }
    }
  }
}

TEST(SharedReads, CrcAndGarbageAreRefused) {
  TempDir dir;
  auto bad_crc = RawZipEntry::file("WTF/a.lua", "some text");
  bad_crc.crc = 1;
  auto garbage = RawZipEntry::file("WTF/b.lua", std::string(100, 'a'));
  // Replaces the compressed bytes. The first byte, 0xff, sets both block type bits, a type Deflate
  // reserves, so decoding fails at once.
  garbage.stored = std::string("\xff\xff\xff\xff", 4);
  auto other_method = RawZipEntry::file("WTF/c.lua", "bz");
  // A method the shared reads do not handle. The archive still opens, and the refusal comes at the
  // read.
  other_method.method = 12;
  auto empty = RawZipEntry::file("WTF/d.lua", "");
  empty.stored = "";
  ondri::testing::write_raw_zip(dir / "c.zip", {bad_crc, garbage, other_method, empty});
  auto rd = open_layout(dir / "c.zip");
  ASSERT_TRUE(rd) << rd.error().message;
  auto sink = [](std::string_view) -> Result<void> { return {}; };
  std::string out;
  for (std::uint64_t i : {0, 1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(rd->read_shared(i, out));
    EXPECT_FALSE(rd->stream_shared(i, sink));
  }
  EXPECT_TRUE(rd->read_shared(3, out));
  EXPECT_TRUE(rd->stream_shared(3, sink));
}

TEST(SharedReads, IntoCallerMemory) {
  TempDir dir;
  const std::string content = big_text(300'000);
  auto stored = RawZipEntry::file("WTF/s.lua", content);
  stored.method = 0;
  auto lying = RawZipEntry::file("WTF/l.lua", content);
  // Declares 1,000 bytes for 300,000, to be read below into a buffer of just the declared size.
  lying.size = 1000;
  ondri::testing::write_raw_zip(dir / "i.zip",
                                {RawZipEntry::file("WTF/d.lua", content), stored, lying});
  auto rd = open_layout(dir / "i.zip");
  ASSERT_TRUE(rd) << rd.error().message;
  LargeBuffer scratch(1 << 20);
  for (std::uint64_t i : {0, 1}) {
    // The output must be as long as the declared size. A separate scratch area is passed in, so
    // the same one can serve one entry after another.
    LargeBuffer out(content.size());
    ASSERT_TRUE(rd->read_shared_into(i, out.span(), scratch.span()));
    EXPECT_EQ(out.view(), content);
  }
  LargeBuffer small(1000);
  // The buffer fits the declaration, so this failure comes from the data being longer, not from
  // the buffer's length.
  EXPECT_FALSE(rd->read_shared_into(2, small.span(), scratch.span()));
  LargeBuffer wrong(10);
  EXPECT_FALSE(rd->read_shared_into(0, wrong.span(), scratch.span()));
  LargeBuffer out(content.size());
  // Here the output fits and the scratch area of 10 bytes is what is refused. The temporary buffer
  // lives until the end of the full expression, so its span is valid during the call.
  EXPECT_FALSE(rd->read_shared_into(0, out.span(), LargeBuffer(10).span()));
}

// Small entries come through each thread's window of the archive: a reader
// opened after another one closed (and given its file descriptor number
// again) reads its own bytes, threads taking entries in turn each read
// theirs, and an entry reached out of order is read where it lies.
TEST(SharedReads, SmallEntriesThroughAWindowOfTheirOwnArchive) {
  TempDir dir;
  // Both archives get the same names and content lengths and differ only in the letter, so bytes
  // read from the wrong archive show up as the wrong letter instead of an error.
  auto entries_of = [](char tag) {
    std::vector<RawZipEntry> out;
    for (int i = 0; i < 300; ++i) {
      auto e = RawZipEntry::file("WTF/f" + std::to_string(i) + ".lua",
                                 std::string(1, tag) + " " + std::to_string(i) + " " +
                                     std::string(static_cast<std::size_t>(i % 37), tag));
      // Odd entries are stored and even ones deflated, so neighbours in a window take different
      // paths.
      if (i % 2) e.method = 0;
      out.push_back(std::move(e));
    }
    return out;
  };
  ondri::testing::write_raw_zip(dir / "a.zip", entries_of('a'));
  ondri::testing::write_raw_zip(dir / "b.zip", entries_of('b'));
  // The reader of each round is closed before the next opens, which lets the descriptor number be
  // given out again. Going back to "a" catches a window kept from the first round or from "b".
  for (const char tag : {'a', 'b', 'a'}) {
    SCOPED_TRACE(tag);
    auto rd = open_layout(dir / (tag == 'a' ? "a.zip" : "b.zip"));
    ASSERT_TRUE(rd) << rd.error().message;
    const auto want = entries_of(tag);
    // Sized before the threads start, so each writes to its own elements and no lock is needed.
    std::vector<std::string> got(want.size());
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    auto work = [&] {
      std::string out;
      // fetch_add hands out each index once. A thread stops at the first index past the end, so
      // the counter finishes a little above the count.
      for (std::size_t i; (i = next.fetch_add(1)) < want.size();) {
        if (!rd->read_shared(i, out)) ++failures;
        got[i] = out;
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    // The results may be read only after all four threads have been joined.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i].content) << i;
    std::string out;
    // Jumps from the last entry to the first and around the middle, so the window cannot simply
    // move forward.
    for (const std::size_t i : {299u, 0u, 150u, 7u}) {
      ASSERT_TRUE(rd->read_shared(i, out)) << i;
      EXPECT_EQ(out, want[i].content) << i;
    }
  }
}

TEST(EntryNames, DecodedAsTheArchiveDeclares) {
  EntryInfo e;
  e.name =
      "WTF/\x81"
      "ber.lua";
  // Without the flag the name is taken as code page 437, where 0x81 is the letter u with two dots,
  // C3 BC in UTF-8.
  EXPECT_EQ(entry_text_name(e),
            "WTF/\xc3\xbc"
            "ber.lua");
  e.name = "\xe2\x94\x80";  // three code page 437 characters without the flag
  EXPECT_EQ(entry_text_name(e), "\xce\x93\xc3\xb6\xc3\x87");  // "ΓöÇ"
  // Bit 11 declares the name to be UTF-8, so the same three bytes now pass through unchanged as
  // one character.
  e.flags = 0x0800;
  EXPECT_EQ(entry_text_name(e), "\xe2\x94\x80");
  e.name = "\xff";
  // A flagged name that is not UTF-8 gives no text at all; it does not fall back to the code page.
  EXPECT_EQ(entry_text_name(e), std::nullopt);
}

}  // namespace
}  // namespace ondri::zip

namespace ondri::zip {
namespace {

// "Zip archive inconsistent" covers several faults; the reader says which
// one it was.
TEST(Reader, SaysWhyAnArchiveIsInconsistent) {
  using ondri::testing::RawZipEntry;
  using ondri::testing::RawZipOptions;
  TempDir dir;
  const std::vector<RawZipEntry> two = {RawZipEntry::file("WTF/a.txt", "a"),
                                        RawZipEntry::file("WTF/b.txt", "b")};
  // Copies the two good entries, lets change spoil one thing and returns the entries with the
  // options, so each case differs from a valid archive in a single respect.
  auto with = [&](auto change) {
    auto entries = two;
    RawZipOptions options;
    change(entries, options);
    return std::make_pair(entries, options);
  };
  // A ZIP64 extra field that says it holds the size, and holds 3 bytes.
  std::string short_zip64;
  // Little-endian id 1, then length 3, then three bytes where a 64-bit size needs eight. Explicit
  // lengths keep the zero bytes in the string.
  short_zip64 += std::string("\x01\x00\x03\x00", 4) + std::string("\x01\x02\x03", 3);
  struct Case {
    std::string what;
    std::pair<std::vector<RawZipEntry>, RawZipOptions> archive;
    std::string want;  // what the message ends with
  };
  const Case cases[] = {
      {"a false entry count", with([](auto&, RawZipOptions& o) { o.declared_count = 3; }),
       "the end record counts 3 entries, but the central directory holds 2"},
      {"a false ZIP64 end count", with([](auto&, RawZipOptions& o) {
         // With a ZIP64 end record its own count is the one checked, and the message names that
         // record.
         o.zip64_end = true;
         o.declared_count64 = 5;
       }),
       "the ZIP64 end record counts 5 entries, but the central directory holds 2"},
      {"an unknown method", with([](std::vector<RawZipEntry>& e, auto&) { e[1].method = 99; }),
       "entry WTF/b.txt uses compression method 99 (WinZip AES) without its AES extra field"},
      {"a name flagged UTF-8 that is not", with([](std::vector<RawZipEntry>& e, auto&) {
         // C3 opens a two-byte sequence, but 28 is "(" and cannot continue it. The message shows
         // the bad byte as U+FFFD (EF BF BD) followed by the bracket, so it stays valid UTF-8
         // itself.
         e[0].name = "WTF/\xC3\x28.txt";
         e[0].flags = 0x0800;
       }),
       "entry WTF/\xEF\xBF\xBD(.txt is flagged as having a UTF-8 name, but the name is not UTF-8"},
      {"a bad ZIP64 extra field", with([&](std::vector<RawZipEntry>& e, auto&) {
         // All ones in the 32-bit size sends the reader to the ZIP64 extra field, which here is
         // too short to hold it.
         e[1].size = 0xFFFFFFFFu;
         e[1].central_extra = short_zip64;
       }),
       "entry WTF/b.txt lacks the ZIP64 extra field its sizes need"},
      {"two entries of one name",
       with([](std::vector<RawZipEntry>& e, auto&) { e[1].name = e[0].name; }),
       "the archive holds two entries named WTF/a.txt"},
      {"a record pointing at another entry's header",
       with([](std::vector<RawZipEntry>& e, auto&) { e[1].share_local_of = 0; }),
       "the local header of entry WTF/b.txt does not match its central record"},
      {"damaged extra fields",
       with([](std::vector<RawZipEntry>& e, auto&) { e[0].central_extra = "\x01"; }),
       "entry WTF/a.txt has damaged extra fields"},
  };
  for (const auto& c : cases) {
    const auto path = dir / "x.zip";
    ondri::testing::write_raw_zip(path, c.archive.first, c.archive.second);
    auto r = Reader::open(path);
    ASSERT_FALSE(r) << c.what;
    // Checks the end and the start separately, leaving open what stands between the general
    // message and the reason.
    EXPECT_TRUE(r.error().message.ends_with(c.want)) << c.what << ": " << r.error().message;
    EXPECT_TRUE(r.error().message.starts_with("Zip archive inconsistent")) << c.what;
  }
}

}  // namespace
}  // namespace ondri::zip
