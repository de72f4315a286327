/*
 * Parses minisign keys and signatures and checks them with libsodium. A PublicKey from
 * parse_public_key goes into parse_signature, which matches the key id and proves the trusted
 * comment, but says nothing yet about the file. That takes a second step: feed the file to
 * FileHash and pass the result to verify_file, or let verify do it all for data in memory.
 */
#include "framework/updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "support/text/text.hpp"

namespace ondri::framework::minisign {
namespace {

std::string trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  return std::string(s);
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  std::string t = trim(text);
  // Room for the decoded bytes, rounded up: 56 characters give 14 * 3 + 3 = 45, enough for a
  // 42-byte key.
  std::vector<std::uint8_t> out(t.size() / 4 * 3 + 3);
  std::size_t len = 0;
  // With no ignore set and no end pointer, the whole text must be base64; a line break or stray
  // character inside makes it fail.
  if (sodium_base642bin(out.data(), out.size(), t.data(), t.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// Returns copies, because callers pass the temporary string from unwrap. Blank lines are dropped,
// so a trailing newline does not upset the count of four in parse_signature.
std::vector<std::string> lines_of(std::string_view file) {
  std::vector<std::string> out;
  for (auto line : text::split(file, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

// The file text itself when it already has its comment line, else base64 of it.
std::string unwrap(std::string_view text) {
  std::string t = trim(text);
  if (t.starts_with("untrusted comment:") || t.find('\n') != std::string::npos) return t;
  auto decoded = base64(t);
  if (decoded) {
    std::string s(decoded->begin(), decoded->end());
    if (s.starts_with("untrusted comment:")) return s;
  }
  return t;
}

bool init_sodium() {
  // The static runs once, even with several threads. sodium_init gives 1 when the library was
  // already started, so only a negative result is a failure.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  auto lines = lines_of(unwrap(text));
  std::string key_line;
  for (const auto& l : lines)
    if (!l.starts_with("untrusted comment:")) key_line = l;
  auto raw = base64(key_line);
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42. The size is tested before the bytes
  // are read, which also covers text with no key line.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected("the update public key is not a minisign public key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view signature,
                                                      const PublicKey& key) {
  if (!init_sodium()) return std::unexpected("the signature library could not start");
  auto lines = lines_of(unwrap(signature));
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with("trusted comment: "))
    return std::unexpected("the update signature is malformed");
  auto sig = base64(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!sig || sig->size() != 74) return std::unexpected("the update signature is malformed");
  Signature out;
  out.prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!out.prehashed && !legacy)
    return std::unexpected("the update signature's algorithm is unknown");
  // Tells a wrong key apart from altered data; the proof itself is the signature checks.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return std::unexpected("the update was signed with another key");
  std::memcpy(out.file_signature.data(), sig->data() + 10, 64);

  out.trusted_comment = lines[2].substr(std::strlen("trusted comment: "));
  auto global = base64(lines[3]);
  if (!global || global->size() != 64) return std::unexpected("the update signature is malformed");
  // The global signature covers the 64 signature bytes followed directly by the comment text: a
  // comment of 24 characters gives 88 bytes. The comment must therefore stay byte for byte as it
  // was in the file.
  std::vector<std::uint8_t> signed_part(out.file_signature.begin(), out.file_signature.end());
  signed_part.insert(signed_part.end(), out.trusted_comment.begin(), out.trusted_comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(),
                                  key.key.data()) != 0)
    return std::unexpected("the update signature's trusted comment was altered");
  return out;
}

// The header keeps the state as plain bytes and does not include sodium.h; this holds its size and
// alignment to what libsodium needs.
static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64);

FileHash::FileHash() {
  (void)init_sodium();
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0,
                          crypto_generichash_BYTES_MAX);
}

// How the data is cut does not matter: "ab" then "c" hashes like "abc".
void FileHash::update(std::string_view piece) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                            reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

// Call it once, after the last update; libsodium's state cannot be continued afterwards. The
// output length must equal the one given at the start.
std::array<std::uint8_t, 64> FileHash::finish() {
  std::array<std::uint8_t, 64> out{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), out.data(),
                           out.size());
  return out;
}

std::expected<void, std::string> verify_file(const std::array<std::uint8_t, 64>& hash,
                                             const Signature& signature, const PublicKey& key) {
  // A legacy signature covers the file's bytes, so it cannot be checked from a hash.
  if (!signature.prehashed)
    return std::unexpected("the update signature is not of the file's hash (sign it prehashed)");
  if (crypto_sign_verify_detached(signature.file_signature.data(), hash.data(), hash.size(),
                                  key.key.data()) != 0)
    return std::unexpected("the update's signature does not match its file");
  return {};
}

std::expected<std::string, std::string> verify(std::string_view data, std::string_view signature,
                                               const PublicKey& key) {
  auto parsed = parse_signature(signature, key);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->prehashed) {
    FileHash hash;
    hash.update(data);
    if (auto ok = verify_file(hash.finish(), *parsed, key); !ok) return std::unexpected(ok.error());
  } else if (crypto_sign_verify_detached(parsed->file_signature.data(),
                                         reinterpret_cast<const unsigned char*>(data.data()),
                                         data.size(), key.key.data()) != 0) {
    return std::unexpected("the update's signature does not match its file");
  }
  // Handed out only after the file check passed, so the caller can compare it with what it
  // expected.
  return parsed->trusted_comment;
}

}  // namespace ondri::framework::minisign
