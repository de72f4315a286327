/*
 * Computes SHA-256 through OpenSSL, in line or on a worker thread, and implements SipHash,
 * MurmurHash2 and fixed-width hex directly. In the background form, bytes gather in a batch on the
 * caller's thread, full batches move through a mutex-guarded queue to the worker, and emptied
 * buffers come back for reuse. One condition variable serves the waits of both sides. The digest
 * may be read only after the last batch is queued and the worker joined.
 */
#include "support/hash/hash.hpp"

#include <openssl/evp.h>

#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/sync/sync.hpp"

namespace ondri::hash {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
  // Runs also when the Sha256 constructor throws, since impl_ is complete by then; freeing a null
  // context does nothing.
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it. A
// moved-from object has no Impl and may only be destroyed or assigned to.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

std::array<std::uint8_t, 32> Sha256::digest() {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, out.data(), &len);
  return out;
}

namespace {
constexpr char kHex[] = "0123456789abcdef";
}

std::string Sha256::hex_digest() {
  const auto d = digest();
  std::string s;
  s.reserve(64);
  for (auto b : d) {
    s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 15]);
  }
  return s;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.hex_digest();
}

struct BackgroundSha256::Impl {
  static constexpr std::size_t kMaxPending = 16 << 20;
  // Small pieces are gathered into batches of this size before the thread
  // sees them, so that a stream of 16 KiB reads wakes it seldom.
  static constexpr std::size_t kBatch = 1 << 20;
  std::string batch;  // used by the caller's thread only
  sync::Mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> pieces ONDRI_GUARDED_BY(mutex);
  // Hashed batches, kept for reuse: fresh megabyte buffers would cost a page
  // fault per page.
  std::vector<std::string> spare ONDRI_GUARDED_BY(mutex);
  std::size_t pending ONDRI_GUARDED_BY(mutex) = 0;
  bool closing ONDRI_GUARDED_BY(mutex) = false;
  Sha256 sha;  // used by the thread only
  std::thread thread;

  void run() {
    for (;;) {
      std::string piece;
      {
        sync::MutexLock lock(mutex);
        lock.wait(changed, [&]() ONDRI_REQUIRES(mutex) { return !pieces.empty() || closing; });
        // An empty queue here means closing is set, so batches queued before the close are hashed
        // before the thread ends.
        if (pieces.empty()) return;
        piece = std::move(pieces.front());
        pieces.pop_front();
      }
      sha.update(piece);
      {
        sync::MutexLock lock(mutex);
        // Subtracted only after hashing, so the batch in work still counts towards the bound. The
        // size must be read before the clear.
        pending -= piece.size();
        piece.clear();
        if (spare.size() < 4) spare.push_back(std::move(piece));
      }
      changed.notify_all();
    }
  }
  void close() {
    {
      sync::MutexLock lock(mutex);
      // hex_digest closes first and the destructor again; a second join would throw.
      if (closing) return;
      closing = true;
    }
    changed.notify_all();
    thread.join();
  }
};

BackgroundSha256::BackgroundSha256() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

BackgroundSha256::~BackgroundSha256() { impl_->close(); }

void BackgroundSha256::update(std::string_view bytes) {
  auto& batch = impl_->batch;
  if (batch.capacity() < Impl::kBatch) batch.reserve(Impl::kBatch);
  batch.append(bytes);
  if (batch.size() < Impl::kBatch) return;
  flush();
}

void BackgroundSha256::flush() {
  if (impl_->batch.empty()) return;
  sync::MutexLock lock(impl_->mutex);
  // The bound is tested before the batch is added, so pending can pass 16 MiB by less than one
  // batch.
  lock.wait(impl_->changed,
            [&]() ONDRI_REQUIRES(impl_->mutex) { return impl_->pending < Impl::kMaxPending; });
  impl_->pending += impl_->batch.size();
  impl_->pieces.push_back(std::move(impl_->batch));
  // A moved-from string has unspecified contents, so the batch starts again from an empty one.
  impl_->batch = std::string();
  if (!impl_->spare.empty()) {
    impl_->batch = std::move(impl_->spare.back());
    impl_->spare.pop_back();
  }
  lock.unlock();
  impl_->changed.notify_all();
}

std::string BackgroundSha256::hex_digest() {
  // Must come before the close, because the thread leaves once it finds closing set and the queue
  // empty. After the join, this thread may use sha without a lock.
  flush();
  impl_->close();
  return impl_->sha.hex_digest();
}

namespace {

inline std::uint64_t load64le(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline std::uint32_t load32le(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t whole = n - n % 8;
  auto compress = [&](std::uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < c_rounds; ++i) s.round();
    s.v0 ^= m;
  };
  for (std::size_t i = 0; i < whole; i += 8) compress(load64le(p + i));
  // The last word holds the length modulo 256 in its top byte and up to seven left-over bytes
  // below, and is compressed even when none are left. For the 15 bytes 00 to 0e, the first eight
  // go through the loop and this becomes 0x0f0e0d0c0b0a0908.
  std::uint64_t last = std::uint64_t(n & 0xff) << 56;
  for (std::size_t i = 0; i < n % 8; ++i) last |= std::uint64_t(p[whole + i]) << (8 * i);
  compress(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < d_rounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint32_t murmurhash2(std::string_view bytes, std::uint32_t seed) {
  constexpr std::uint32_t m = 0x5bd1e995;
  constexpr int r = 24;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t len = bytes.size();
  std::uint32_t h = seed ^ static_cast<std::uint32_t>(len);
  while (len >= 4) {
    std::uint32_t k = load32le(p);
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    p += 4;
    len -= 4;
  }
  // One to three left-over bytes are XORed in, then mixed by a single multiplication; "abc" XORs
  // in 0x636261. With none left, no case matches and h goes on unchanged.
  switch (len) {
    case 3:
      h ^= std::uint32_t(p[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= std::uint32_t(p[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= p[0];
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

std::string hex64(std::uint64_t v) {
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[i] = kHex[v & 15];
  return s;
}

std::string hex32(std::uint32_t v) {
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) s[i] = kHex[v & 15];
  return s;
}

}  // namespace ondri::hash
