// Minisign signatures: Ed25519 over the BLAKE2b-512 hash of the file ("ED"),
// with a global signature over the signature and its trusted comment.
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

// `signature` is the .minisig file's text or base64 of it. Succeeds only when
// the key ids match, the file's signature verifies and the trusted comment is
// the one that was signed. Returns the trusted comment.
std::expected<std::string, std::string> verify(std::string_view data, std::string_view signature,
                                               const PublicKey& key);

}  // namespace ondri::framework::minisign
