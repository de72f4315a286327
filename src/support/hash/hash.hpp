// The hashes the program relies on, each exactly as published: SHA-256
// (package and restore point checksums), 64-bit FNV-1a (installation folder
// labels), SipHash-1-3 (icon cache file names) and the 32-bit MurmurHash2
// (AddOn fingerprints). Every function hashes the bytes it is given; callers
// decide what goes in (for example a trailing 0xFF byte for SipHash).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ondri::hash {

// Streaming SHA-256 over OpenSSL.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void update(std::string_view bytes);
  std::array<std::uint8_t, 32> digest();  // ends the stream
  std::string hex_digest();               // 64 lower-case hex digits; ends the stream

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string sha256_hex(std::string_view bytes);

// SHA-256 computed on a thread of its own, so that hashing a stream does not
// slow the thread that moves it (a transfer's network thread). Pieces are
// copied and hashed in order; `update` waits while 16 MiB are pending.
class BackgroundSha256 {
 public:
  BackgroundSha256();
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;
  void update(std::string_view bytes);
  // Waits for every piece; ends the stream.
  std::string hex_digest();

 private:
  void flush();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

inline constexpr std::uint64_t kFnv1a64Offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ULL;

constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t state = kFnv1a64Offset) {
  for (unsigned char c : bytes) {
    state ^= c;
    state *= kFnv1a64Prime;
  }
  return state;
}

// SipHash with `c` compression and `d` finalisation rounds (SipHash-1-3 is
// siphash(1, 3, ...), the reference SipHash-2-4 is siphash(2, 4, ...)).
std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::string_view bytes);
inline std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0) {
  return siphash(1, 3, k0, k1, bytes);
}

// 32-bit MurmurHash2 (m = 0x5bd1e995, r = 24), blocks read little-endian.
std::uint32_t murmurhash2(std::string_view bytes, std::uint32_t seed);

// Exactly 16 (or 8) lower-case hex digits, leading zeros kept.
std::string hex64(std::uint64_t v);
std::string hex32(std::uint32_t v);

}  // namespace ondri::hash
