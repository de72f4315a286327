#include "support/zip/zip.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/zip/detail.hpp"
#include "testing/raw_zip.hpp"
#include "testing/temp_dir.hpp"

namespace ondri::zip {
namespace {

using ondri::testing::read_all;
using ondri::testing::TempDir;

int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

std::string q(const fs::Path& p) { return "'" + p.string() + "'"; }

// The central directory record of each entry, read straight from the bytes.
struct CentralRecord {
  std::uint16_t made_by, flags, method;
  std::uint32_t dos, crc, csize, usize, external;
  std::string name;
  std::uint16_t extra_len;
};

std::uint32_t u32(const std::string& s, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
std::uint16_t u16(const std::string& s, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

std::vector<CentralRecord> central_records(const std::string& bytes) {
  std::vector<CentralRecord> out;
  for (std::size_t i = 0; i + 46 <= bytes.size(); ++i) {
    if (u32(bytes, i) != 0x02014b50) continue;
    CentralRecord r{
        u16(bytes, i + 4),  u16(bytes, i + 8),  u16(bytes, i + 10),
        u32(bytes, i + 12), u32(bytes, i + 16), u32(bytes, i + 20),
        u32(bytes, i + 24), u32(bytes, i + 38), bytes.substr(i + 46, u16(bytes, i + 28)),
        u16(bytes, i + 30)};
    out.push_back(r);
    i += 45 + r.name.size();
  }
  return out;
}

TEST(Writer, SetsTheFixedFieldsOnEveryEntry) {
  TempDir dir;
  const auto path = dir / "a.zip";
  auto w = Writer::create(path);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->add_directory("Interface"));
  ASSERT_TRUE(w->add_bytes("WTF/Config.wtf", "SET a \"1\"\n"));
  ASSERT_TRUE(w->add_bytes("WTF/Caf\xc3\xa9.lua", "x = 1"));
  ASSERT_TRUE(w->add_bytes("WTF/empty.lua", ""));
  ASSERT_TRUE(w->begin_file("WTF/streamed.lua", 6));
  ASSERT_TRUE(w->write("abc"));
  ASSERT_TRUE(w->write("def"));
  ASSERT_TRUE(w->end_file());
  auto size = w->finish();
  ASSERT_TRUE(size);
  const std::string bytes = read_all(path);
  EXPECT_EQ(*size, bytes.size());

  const auto recs = central_records(bytes);
  ASSERT_EQ(recs.size(), 5u);
  const char* names[] = {"Interface/", "WTF/Config.wtf", "WTF/Caf\xc3\xa9.lua", "WTF/empty.lua",
                         "WTF/streamed.lua"};
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const auto& r = recs[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.name, names[i]);
    EXPECT_EQ(r.dos, kFixedDosDateTime);
    EXPECT_EQ(r.made_by >> 8, 3);  // Unix
    EXPECT_EQ(r.extra_len, 0);
    EXPECT_EQ(r.flags & 0x8, 0);  // no data descriptor
    const bool dir_entry = i == 0;
    EXPECT_EQ(r.external >> 16, dir_entry ? kDirectoryMode : kFileMode);
    EXPECT_EQ(r.method, dir_entry ? 0 : 8);
    EXPECT_EQ((r.flags & 0x800) != 0, i == 2);  // UTF-8 flag only on the non-ASCII name
  }
  EXPECT_EQ(run("unzip -tq " + q(path)), 0);

  auto rd = Reader::open(path);
  ASSERT_TRUE(rd) << rd.error().message;
  ASSERT_EQ(rd->size(), 5u);
  EXPECT_EQ(*rd->read(*rd->find("WTF/Config.wtf")), "SET a \"1\"\n");
  EXPECT_EQ(*rd->read(*rd->find("WTF/empty.lua")), "");
  EXPECT_EQ(*rd->read(*rd->find("WTF/streamed.lua")), "abcdef");
  EXPECT_EQ(rd->entry(2)->name, "WTF/Caf\xc3\xa9.lua");
  EXPECT_TRUE(rd->entry(0)->is_directory());
}

TEST(Writer, ExclusiveCreateRefusesAnExistingFile) {
  TempDir dir;
  const auto path = dir.write("taken.zip", "keep me");
  auto w = Writer::create(path);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, Error::Kind::exists);
  EXPECT_EQ(read_all(path), "keep me");
  auto replace = Writer::create(path, {.exclusive = false});
  ASSERT_TRUE(replace);
  ASSERT_TRUE(replace->finish());
  EXPECT_NE(read_all(path), "keep me");
}

TEST(Writer, CreateFailureIsAnIoError) {
  TempDir dir;
  fs::ScopedFaults faults;
  faults.fail_write(dir / "x.zip");
  auto w = Writer::create(dir / "x.zip");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, Error::Kind::io);
}

TEST(Writer, StreamedEntryBeyondTheLimitIsRefusedWithoutLargeEntries) {
  TempDir dir;
  auto w = Writer::create(dir / "big.zip");
  ASSERT_TRUE(w);
  auto r = w->begin_file("WTF/huge.lua", 0x100000000ULL);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::limit);
}

// Entries whose local header lies beyond 4 GiB come out of minizip with the
// MS-DOS host byte; the writer turns it back to Unix in every central record.
TEST(Writer, CentralRecordsGetTheUnixHostBack) {
  TempDir dir;
  const auto path = dir / "hosts.zip";
  auto w = Writer::create(path);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->add_directory("WTF/"));
  ASSERT_TRUE(w->add_bytes("WTF/\xC3\xA9.lua", "x"));
  ASSERT_TRUE(w->add_bytes("WTF/b.lua", "y"));
  ASSERT_TRUE(w->finish());
  std::string bytes = read_all(path);
  const std::size_t cd = bytes.find("PK\x01\x02");
  const std::size_t eocd = bytes.rfind("PK\x05\x06");
  ASSERT_NE(cd, std::string::npos);
  std::string central = bytes.substr(cd, eocd - cd);
  for (std::size_t i = central.find("PK\x01\x02"); i != std::string::npos;
       i = central.find("PK\x01\x02", i + 4))
    central[i + 5] = 0;
  detail::set_unix_hosts(central);
  bytes.replace(cd, central.size(), central);
  const auto records = central_records(bytes);
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records) EXPECT_EQ(r.made_by >> 8, 3) << r.name;
}

TEST(Writer, ManyEntriesGetZip64EndRecords) {
  TempDir dir;
  const auto path = dir / "many.zip";
  std::vector<Source> sources;
  constexpr int kCount = 70000;
  sources.reserve(kCount);
  for (int i = 0; i < kCount; ++i)
    sources.push_back(Source::bytes("WTF/f" + std::to_string(i), "x"));
  auto w = Writer::create(path);
  ASSERT_TRUE(w);
  ASSERT_TRUE(write_entries(*w, sources, {}));
  ASSERT_TRUE(w->finish());
  auto rd = Reader::open(path);
  ASSERT_TRUE(rd) << rd.error().message;
  EXPECT_EQ(rd->size(), static_cast<std::uint64_t>(kCount));
  EXPECT_EQ(rd->entry(kCount - 1)->name, "WTF/f69999");
  EXPECT_EQ(run("unzip -tq " + q(path)), 0);
}

TEST(WriteEntries, KeepsOrderAndReportsProgress) {
  TempDir dir;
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
    std::size_t whole_limit;
    unsigned threads;
    std::size_t block = 1 << 20;
  };
  for (const Case& c :
       {Case{"in memory", 8 << 20, 4}, Case{"streamed", 1 << 20, 2},
        Case{"streamed in odd blocks", 1 << 20, 3, 70001}, Case{"one thread", 8 << 20, 1}}) {
    SCOPED_TRACE(c.label);
    const auto path = dir / (std::string(c.label) + ".zip");
    auto w = Writer::create(path);
    ASSERT_TRUE(w);
    std::atomic<std::uint64_t> read{0};
    std::vector<std::uint64_t> sizes;
    WriteHooks hooks;
    hooks.threads = c.threads;
    hooks.whole_entry_limit = c.whole_limit;
    hooks.stream_block = c.block;
    hooks.on_read = [&](std::uint64_t n) {
      EXPECT_LE(n, 65536u);
      read += n;
    };
    hooks.on_entry = [&](std::uint64_t s) { sizes.push_back(s); };
    ASSERT_TRUE(write_entries(*w, sources, hooks));
    auto total = w->finish();
    ASSERT_TRUE(total);
    EXPECT_EQ(read.load(), big.size() + 8);
    ASSERT_EQ(sizes.size(), 4u);  // file and byte entries, not folders
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    EXPECT_LT(sizes.back(), *total);
    EXPECT_EQ(run("unzip -tq " + q(path)), 0);
    auto rd = Reader::open(path);
    ASSERT_TRUE(rd);
    ASSERT_EQ(rd->size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(rd->entry(i)->name, sources[i].name);
    EXPECT_EQ(*rd->read(1), big);
    std::string streamed;
    ASSERT_TRUE(rd->read_to(1, [&](std::string_view chunk) -> Result<void> {
      streamed.append(chunk);
      return {};
    }));
    EXPECT_EQ(streamed, big);
  }
}

TEST(WriteEntries, StopsAtAMissingFileOrCancellation) {
  TempDir dir;
  dir.write("a.lua", "a");
  std::vector<Source> sources = {Source::file("WTF/a.lua", dir / "a.lua"),
                                 Source::file("WTF/gone.lua", dir / "gone.lua")};
  {
    auto w = Writer::create(dir / "missing.zip");
    ASSERT_TRUE(w);
    auto r = write_entries(*w, sources, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::io);
    EXPECT_NE(r.error().message.find("gone.lua"), std::string::npos);
  }
  {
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
  const auto junk = dir.write("junk.zip", "this is not a zip archive at all");
  auto r = Reader::open(junk);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::format);
  auto missing = Reader::open(dir / "none.zip");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().message.empty());
}

// Writes an archive with Info-ZIP, then damages its bytes.
class HostileArchive : public ::testing::Test {
 protected:
  TempDir dir;
  fs::Path make(const std::string& content) {
    dir.write("in/WTF/a.txt", content);
    const auto path = dir / "x.zip";
    std::filesystem::remove(path);
    EXPECT_EQ(run("cd " + q(dir / "in") + " && zip -q -X -6 " + q(path) + " WTF/a.txt"), 0);
    return path;
  }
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

TEST_F(HostileArchive, DeclaredSizeLiesAreRefused) {
  struct Case {
    const char* label;
    std::uint32_t size;
  };
  for (const Case& c : {Case{"smaller", 10}, Case{"larger", 2000}}) {
    SCOPED_TRACE(c.label);
    const auto path = make(std::string(1000, 'a'));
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
    auto rd = Reader::open(path, {.max_total_size = 1 << 20});
    ASSERT_FALSE(rd);
    EXPECT_EQ(rd.error().kind, Error::Kind::limit);
  }
  {
    auto rd = Reader::open(path);
    ASSERT_TRUE(rd);
    auto r = rd->read(0, 1 << 20);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::limit);
  }
  {
    // 3 MiB of one letter deflates far below 1/100: a ratio bound of 100 refuses it.
    auto rd = Reader::open(path, {.max_ratio = 100});
    ASSERT_TRUE(rd);
    auto r = rd->read(0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::limit);
  }
}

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
  EXPECT_FALSE(inflate_raw(d, data.size() - 1));
  EXPECT_FALSE(inflate_raw(d, data.size() + 1));
  EXPECT_FALSE(inflate_raw("garbage", 10));
}

// ---- The layout walk and the reads shared between threads ----

using ondri::testing::RawZipEntry;

Result<Reader> open_layout(const fs::Path& path) {
  return Reader::open(path, {.check_local_headers = false, .check_layout = true});
}

std::string big_text(std::size_t n) {
  std::string s;
  s.reserve(n);
  std::uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += "key" + std::to_string(x % 977) + " = " + std::to_string(x) + ",\n";
  }
  s.resize(n);
  return s;
}

TEST(Layout, EntriesSharingBytesAreRefused) {
  TempDir dir;
  auto shared = RawZipEntry::file("WTF/b.lua", "payload");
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
    // Without the walk libzip opens it.
    EXPECT_TRUE(Reader::open(path, {.check_local_headers = false}));
  }
}

TEST(Layout, DeclaredCompressedBytesBeyondTheDataAreADamagedEntry) {
  TempDir dir;
  auto e = RawZipEntry::file("WTF/a.lua", "payload");
  e.compressed_size = 1u << 20;
  ondri::testing::write_raw_zip(dir / "d.zip", {e, RawZipEntry::file("WTF/b.lua", "x")});
  auto rd = open_layout(dir / "d.zip");
  ASSERT_TRUE(rd) << rd.error().message;
  EXPECT_FALSE(rd->entry(0)->problem.empty());
  std::string out;
  EXPECT_FALSE(rd->read_shared(0, out));
  EXPECT_TRUE(rd->read_shared(1, out));
  EXPECT_EQ(out, "x");
}

TEST(Layout, CarriesRawNamesFlagsAndModes) {
  TempDir dir;
  auto link = RawZipEntry::file("WTF/link", "target");
  link.external = 0120777u << 16;
  auto dos = RawZipEntry::file("WTF/dos.txt", "d");
  dos.made_by = 20;  // MS-DOS host: no mode
  auto locked = RawZipEntry::file("WTF/locked.txt", "l");
  locked.flags = 1;
  ondri::testing::write_raw_zip(
      dir / "n.zip", {RawZipEntry::file(std::string("WTF/a\0b.lua", 11), "n"), link, dos, locked});
  auto rd = open_layout(dir / "n.zip");
  ASSERT_TRUE(rd) << rd.error().message;
  EXPECT_EQ(rd->entry(0)->name, std::string("WTF/a\0b.lua", 11));
  EXPECT_EQ(rd->entry(1)->unix_mode, 0120777u);
  EXPECT_EQ(rd->entry(2)->unix_mode, std::nullopt);
  EXPECT_TRUE(rd->entry(3)->encrypted);
  std::string out;
  EXPECT_FALSE(rd->read_shared(3, out));
}

TEST(Layout, ReadsZip64Records) {
  TempDir dir;
  auto e = RawZipEntry::file("WTF/a.lua", "sixty-four");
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
  garbage.stored = std::string("\xff\xff\xff\xff", 4);
  auto other_method = RawZipEntry::file("WTF/c.lua", "bz");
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
  lying.size = 1000;
  ondri::testing::write_raw_zip(dir / "i.zip",
                                {RawZipEntry::file("WTF/d.lua", content), stored, lying});
  auto rd = open_layout(dir / "i.zip");
  ASSERT_TRUE(rd) << rd.error().message;
  LargeBuffer scratch(1 << 20);
  for (std::uint64_t i : {0, 1}) {
    LargeBuffer out(content.size());
    ASSERT_TRUE(rd->read_shared_into(i, out.span(), scratch.span()));
    EXPECT_EQ(out.view(), content);
  }
  LargeBuffer small(1000);
  EXPECT_FALSE(rd->read_shared_into(2, small.span(), scratch.span()));
  LargeBuffer wrong(10);
  EXPECT_FALSE(rd->read_shared_into(0, wrong.span(), scratch.span()));
  LargeBuffer out(content.size());
  EXPECT_FALSE(rd->read_shared_into(0, out.span(), LargeBuffer(10).span()));
}

TEST(EntryNames, DecodedAsTheArchiveDeclares) {
  EntryInfo e;
  e.name =
      "WTF/\x81"
      "ber.lua";
  EXPECT_EQ(entry_text_name(e),
            "WTF/\xc3\xbc"
            "ber.lua");
  e.name = "\xe2\x94\x80";  // three code page 437 characters without the flag
  EXPECT_EQ(entry_text_name(e), "\xce\x93\xc3\xb6\xc3\x87");  // "ΓöÇ"
  e.flags = 0x0800;
  EXPECT_EQ(entry_text_name(e), "\xe2\x94\x80");
  e.name = "\xff";
  EXPECT_EQ(entry_text_name(e), std::nullopt);
}

}  // namespace
}  // namespace ondri::zip

namespace ondri::zip {
namespace {

// libzip answers "Zip archive inconsistent" for several faults; the reader
// says which one it was.
TEST(Reader, SaysWhyAnArchiveIsInconsistent) {
  using ondri::testing::RawZipEntry;
  using ondri::testing::RawZipOptions;
  TempDir dir;
  const std::vector<RawZipEntry> two = {RawZipEntry::file("WTF/a.txt", "a"),
                                        RawZipEntry::file("WTF/b.txt", "b")};
  auto with = [&](auto change) {
    auto entries = two;
    RawZipOptions options;
    change(entries, options);
    return std::make_pair(entries, options);
  };
  // A ZIP64 extra field that says it holds the size, and holds 3 bytes.
  std::string short_zip64;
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
         o.zip64_end = true;
         o.declared_count64 = 5;
       }),
       "the ZIP64 end record counts 5 entries, but the central directory holds 2"},
      {"an unknown method", with([](std::vector<RawZipEntry>& e, auto&) { e[1].method = 99; }),
       "entry WTF/b.txt uses compression method 99 (WinZip AES) without its AES extra field"},
      {"a name flagged UTF-8 that is not", with([](std::vector<RawZipEntry>& e, auto&) {
         e[0].name = "WTF/\xC3\x28.txt";
         e[0].flags = 0x0800;
       }),
       "entry WTF/\xEF\xBF\xBD(.txt is flagged as having a UTF-8 name, but the name is not UTF-8"},
      {"a bad ZIP64 extra field", with([&](std::vector<RawZipEntry>& e, auto&) {
         e[1].size = 0xFFFFFFFFu;
         e[1].central_extra = short_zip64;
       }),
       "entry WTF/b.txt lacks the ZIP64 extra field its sizes need"},
  };
  for (const auto& c : cases) {
    const auto path = dir / "x.zip";
    ondri::testing::write_raw_zip(path, c.archive.first, c.archive.second);
    auto r = Reader::open(path);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().message.ends_with(c.want)) << c.what << ": " << r.error().message;
    EXPECT_TRUE(r.error().message.starts_with("Zip archive inconsistent")) << c.what;
  }
}

}  // namespace
}  // namespace ondri::zip
