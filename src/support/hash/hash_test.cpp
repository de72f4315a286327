/*
 * Checks the hashes against fixed expected values, and checks that SHA-256 gives the same digest
 * in one call, in pieces and on the background thread. The tests use only local objects, so they
 * can run in any order.
 */
#include "support/hash/hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ondri::hash {
namespace {

TEST(Sha256, KnownAnswers) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, StreamingEqualsOneShot) {
  std::string data(200000, 'x');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  Sha256 h;
  // 7777 is no multiple of SHA-256's 64-byte block, so the pieces before the last end inside a
  // block; substr cuts the last one to the 5575 bytes left.
  for (std::size_t i = 0; i < data.size(); i += 7777)
    h.update(std::string_view(data).substr(i, 7777));
  EXPECT_EQ(h.hex_digest(), sha256_hex(data));
}

TEST(Sha256, InTheBackgroundEqualsInLine) {
  // More than the pending bound, in pieces of every size, so that updates wait.
  std::string data(40 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) >> 3);
  BackgroundSha256 bg;
  std::size_t at = 0;
  for (std::size_t n = 1; at < data.size(); n = n * 3 + 1) {
    const std::size_t take = std::min(n % (3 << 20), data.size() - at);
    bg.update(std::string_view(data).substr(at, take));
    at += take;
  }
  EXPECT_EQ(bg.hex_digest(), sha256_hex(data));
  BackgroundSha256 empty;
  EXPECT_EQ(empty.hex_digest(), sha256_hex(""));
  BackgroundSha256 abandoned;  // destroyed with pieces pending
  // Three bytes stay below the batch size, so the destructor drops them and only has to wake and
  // join the thread.
  abandoned.update("abc");
}

TEST(Fnv1a64, KnownAnswers) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
  EXPECT_EQ(hex64(fnv1a64("a")), "af63dc4c8601ec8c");
}

TEST(SipHash, ReferenceVectorOfSipHash24) {
  // The reference paper's vector: key 00..0f, message 00..0e.
  std::string msg;
  for (int i = 0; i < 15; ++i) msg.push_back(static_cast<char>(i));
  // Each key half is its eight bytes read little-endian. The 15-byte message makes one whole word
  // and a seven-byte tail.
  EXPECT_EQ(siphash(2, 4, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, msg),
            0xa129ca6149be45e5ULL);
}

TEST(SipHash, OneThreeWithZeroKeys) {
  // A text hashed the way the icon cache names are: its bytes, then 0xFF.
  EXPECT_EQ(hex64(siphash13(std::string("abc") + '\xff')), "ef09e0f4895a251d");
}

TEST(MurmurHash2, KnownAnswers) {
  struct Case {
    std::string_view text;
    std::uint32_t seed;
    std::uint32_t want;
  };
  // The texts cover a three-byte tail alone, no input at all, and ten bytes that make two blocks
  // and a two-byte tail.
  const Case cases[] = {
      {"abc", 1, 1621425345u},
      {"", 1, 1540447798u},
      {"1540447798", 1, 100803977u},
  };
  for (const auto& c : cases) EXPECT_EQ(murmurhash2(c.text, c.seed), c.want) << c.text;
}

TEST(Hex, KeepsLeadingZeros) {
  EXPECT_EQ(hex64(0x1), "0000000000000001");
  EXPECT_EQ(hex32(0xabc), "00000abc");
}

}  // namespace
}  // namespace ondri::hash
