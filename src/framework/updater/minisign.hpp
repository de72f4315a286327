// Minisign signatures: Ed25519 over the BLAKE2b-512 hash of the file ("ED",
// prehashed, so a file of any size is checked as it streams), with a global
// signature over the signature and its trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace ondri::framework::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Takes the public-key file's text, or base64 of it (as the feed settings hold
// it), or the bare key line.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// A signature whose key id is the key's and whose trusted comment is the one
// that was signed; the file itself is checked with `verify_file`.
struct Signature {
  bool prehashed = true;
  std::array<std::uint8_t, 64> file_signature{};
  std::string trusted_comment;
};

// `signature` is the .minisig file's text or base64 of it.
std::expected<Signature, std::string> parse_signature(std::string_view signature,
                                                      const PublicKey& key);

// BLAKE2b-512 of a file fed piece by piece.
class FileHash {
 public:
  FileHash();
  void update(std::string_view piece);
  std::array<std::uint8_t, 64> finish();

 private:
  alignas(64) std::array<unsigned char, 384> state_{};
};

// Whether `hash` (the file's BLAKE2b-512) is what `signature` signed.
std::expected<void, std::string> verify_file(const std::array<std::uint8_t, 64>& hash,
                                             const Signature& signature, const PublicKey& key);

// The whole check of a file in memory; answers the trusted comment. A
// legacy signature over the file itself ("Ed") is checked here too.
std::expected<std::string, std::string> verify(std::string_view data, std::string_view signature,
                                               const PublicKey& key);

}  // namespace ondri::framework::minisign
