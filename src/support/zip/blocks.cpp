// One Deflate stream from pieces deflated apart. libdeflate deflates a whole
// buffer into a complete stream whose last block is final; to append another
// piece, that block's final bit is cleared and an empty stored block brings
// the stream to a byte boundary (what zlib's sync flush writes). Where the
// last block starts and ends is only known by walking the blocks, so this
// reads the stream's structure: block headers and Huffman codes, without
// producing the data.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/zip/detail.hpp"

namespace ondri::zip::detail {

namespace {

constexpr unsigned kMaxCodeBits = 15;

// The stream's bits, least significant first.
class Bits {
 public:
  explicit Bits(std::string_view s) : s_(s) {}
  // The next `n` bits (at most 32), zeros past the end.
  std::uint32_t peek(unsigned n) const {
    const std::size_t byte = pos_ >> 3;
    std::uint64_t v = 0;
    if (byte + 8 <= s_.size()) {
      v = le64(s_.data() + byte);
    } else {
      for (std::size_t i = 0; byte + i < s_.size(); ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s_[byte + i])) << (8 * i);
    }
    return static_cast<std::uint32_t>((v >> (pos_ & 7)) & ((std::uint64_t{1} << n) - 1));
  }
  std::uint32_t take(unsigned n) {
    const std::uint32_t v = peek(n);
    pos_ += n;
    return v;
  }
  void skip(std::size_t n) { pos_ += n; }
  void align() { pos_ = (pos_ + 7) & ~std::size_t{7}; }
  std::size_t pos() const { return pos_; }
  bool overrun() const { return pos_ > s_.size() * 8; }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// A Huffman code as a table indexed by the next `bits` stream bits: each
// entry holds the symbol and its code length (0: no code starts so).
class Code {
 public:
  // From the code lengths of symbols 0..n-1; false for lengths that do not
  // form a prefix code.
  bool build(const std::uint8_t* lengths, unsigned n) {
    std::array<unsigned, kMaxCodeBits + 1> count{};
    bits_ = 0;
    for (unsigned s = 0; s < n; ++s) {
      ++count[lengths[s]];
      if (lengths[s] > bits_) bits_ = lengths[s];
    }
    count[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      left = 2 * left - static_cast<int>(count[len]);
      if (left < 0) return false;  // more codes than the lengths allow
    }
    table_.assign(std::size_t{1} << bits_, 0);
    std::array<unsigned, kMaxCodeBits + 2> next{};
    for (unsigned len = 1; len <= kMaxCodeBits; ++len)
      next[len + 1] = (next[len] + count[len]) << 1;
    for (unsigned s = 0; s < n; ++s) {
      const unsigned len = lengths[s];
      if (len == 0) continue;
      const unsigned code = next[len]++;
      unsigned reversed = 0;
      for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
      for (std::size_t i = reversed; i < table_.size(); i += std::size_t{1} << len)
        table_[i] = static_cast<std::uint32_t>(s << 4 | len);
    }
    return true;
  }
  // The next symbol, or nothing when no code matches.
  std::optional<unsigned> decode(Bits& in) const {
    if (bits_ == 0) return std::nullopt;
    const std::uint32_t e = table_[in.peek(bits_)];
    if ((e & 15) == 0) return std::nullopt;
    in.skip(e & 15);
    return e >> 4;
  }

 private:
  std::vector<std::uint32_t> table_;
  unsigned bits_ = 0;
};

constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// The codes of a block of fixed Huffman codes.
bool fixed_codes(Code& litlen, Code& distance) {
  std::array<std::uint8_t, 288> l{};
  for (unsigned s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  std::array<std::uint8_t, 30> d{};
  d.fill(5);
  return litlen.build(l.data(), 288) && distance.build(d.data(), 30);
}

// Reads the codes a dynamic block's header describes.
bool dynamic_codes(Bits& in, Code& litlen, Code& distance) {
  const unsigned hlit = in.take(5) + 257;
  const unsigned hdist = in.take(5) + 1;
  const unsigned hclen = in.take(4) + 4;
  std::array<std::uint8_t, 19> cl{};
  for (unsigned i = 0; i < hclen; ++i)
    cl[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in.take(3));
  Code lengths_code;
  if (!lengths_code.build(cl.data(), 19)) return false;
  std::array<std::uint8_t, 320> lengths{};
  for (unsigned i = 0; i < hlit + hdist;) {
    const auto sym = lengths_code.decode(in);
    if (!sym || in.overrun()) return false;
    unsigned repeat = 1;
    std::uint8_t value = static_cast<std::uint8_t>(*sym);
    if (*sym == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + in.take(2);
    } else if (*sym == 17) {
      value = 0;
      repeat = 3 + in.take(3);
    } else if (*sym == 18) {
      value = 0;
      repeat = 11 + in.take(7);
    }
    if (i + repeat > hlit + hdist) return false;
    for (unsigned k = 0; k < repeat; ++k) lengths[i++] = value;
  }
  if (lengths[256] == 0) return false;  // no end of block
  return litlen.build(lengths.data(), hlit) && distance.build(lengths.data() + hlit, hdist);
}

// Skips the symbols of a Huffman-coded block up to its end-of-block code.
bool skip_symbols(Bits& in, const Code& litlen, const Code& distance) {
  for (;;) {
    const auto sym = litlen.decode(in);
    if (!sym || in.overrun()) return false;
    if (*sym < 256) continue;
    if (*sym == 256) return true;
    if (*sym > 285) return false;
    in.skip(kLengthExtra[*sym - 257]);
    const auto d = distance.decode(in);
    if (!d || *d > 29) return false;
    in.skip(kDistanceExtra[*d]);
  }
}

struct LastBlock {
  std::size_t header = 0;  // bit position of its header
  std::size_t end = 0;     // bit position just past it
};

// Walks the blocks up to the final one.
std::optional<LastBlock> find_last_block(std::string_view s) {
  Bits in(s);
  Code litlen, distance;
  for (;;) {
    const std::size_t header = in.pos();
    const bool final = in.take(1) != 0;
    const unsigned type = in.take(2);
    if (type == 0) {
      in.align();
      const std::uint32_t len = in.take(16);
      if ((in.take(16) ^ 0xFFFFu) != len) return std::nullopt;
      in.skip(std::size_t{len} * 8);
    } else if (type == 3) {
      return std::nullopt;
    } else {
      const bool ok =
          type == 1 ? fixed_codes(litlen, distance) : dynamic_codes(in, litlen, distance);
      if (!ok || !skip_symbols(in, litlen, distance)) return std::nullopt;
    }
    if (in.overrun()) return std::nullopt;
    if (final) return LastBlock{header, in.pos()};
  }
}

}  // namespace

std::optional<std::string> open_deflate_end(std::string_view piece) {
  const auto last = find_last_block(piece);
  if (!last) return std::nullopt;
  std::string out(piece.substr(0, (last->end + 7) / 8));
  out[last->header / 8] &= static_cast<char>(~(1u << (last->header % 8)));
  const unsigned used = last->end % 8;
  if (used != 0) out.back() &= static_cast<char>((1u << used) - 1);  // the padding is zero
  // An empty stored block: three header bits (not final, stored), padding
  // to the byte boundary, then its length 0 and the length's complement.
  if (used == 0 || used > 5) out.push_back('\0');
  out.append("\x00\x00\xff\xff", 4);
  return out;
}

std::string stored_blocks(std::string_view data) {
  std::string out;
  out.reserve(data.size() + (data.size() / 65535 + 1) * 5);
  while (!data.empty()) {
    const std::size_t n = std::min<std::size_t>(data.size(), 65535);
    out.push_back('\0');  // not final, stored
    put_le(out, n, 2);
    put_le(out, n ^ 0xFFFFu, 2);
    out.append(data.substr(0, n));
    data.remove_prefix(n);
  }
  return out;
}

}  // namespace ondri::zip::detail
