/*
 * Computes a keyed 64-bit hash over input that may arrive in pieces. update() gathers
 * little-endian words and compress() mixes each into the state, with bytes short of a word waiting
 * in tail_; the split between calls does not affect the result.
 */
#include "files/siphash.h"

#include <bit>

#include <fmt/format.h>

namespace files {
namespace {

void sip_round(std::uint64_t (&v)[4]) {
  v[0] += v[1];
  v[1] = std::rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = std::rotl(v[0], 32);
  v[2] += v[3];
  v[3] = std::rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = std::rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = std::rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = std::rotl(v[2], 32);
}

}  // namespace

SipHash::SipHash(std::uint64_t k0, std::uint64_t k1, int compression_rounds, int finalization_rounds)
    : v_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
         k1 ^ 0x7465646279746573ULL},
      c_rounds_(compression_rounds),
      d_rounds_(finalization_rounds) {}

void SipHash::compress(std::uint64_t m) {
  v_[3] ^= m;
  for (int r = 0; r < c_rounds_; ++r) sip_round(v_);
  v_[0] ^= m;
}

void SipHash::update(std::string_view bytes) {
  // Whole words straight from the input while no bytes are pending.
  while (length_ % 8 == 0 && bytes.size() >= 8) {
    std::uint64_t m = 0;
    // Going from the last byte to the first builds a little-endian word on any host.
    for (int k = 7; k >= 0; --k) m = m << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(k)]);
    compress(m);
    length_ += 8;
    bytes.remove_prefix(8);
  }
  for (unsigned char b : bytes) {
    const unsigned shift = 8 * static_cast<unsigned>(length_ % 8);
    tail_ |= static_cast<std::uint64_t>(b) << shift;
    ++length_;
    if (length_ % 8 == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }
}

std::uint64_t SipHash::finish() const {
  // Works on a copy, so the object can take more input afterwards.
  SipHash h = *this;
  // At most seven bytes are pending, which leaves the top byte free for the length modulo 256.
  h.compress(h.tail_ | (h.length_ & 0xff) << 56);
  h.v_[2] ^= 0xff;
  for (int r = 0; r < h.d_rounds_; ++r) sip_round(h.v_);
  return h.v_[0] ^ h.v_[1] ^ h.v_[2] ^ h.v_[3];
}

std::string drag_cache_key(std::string_view bytes) {
  SipHash h(0, 0, 1, 3);
  const std::uint64_t length = bytes.size();
  char prefix[8];
  // A length of 258 becomes 02 01 and six zero bytes; this full word leaves nothing pending before
  // the image.
  for (int k = 0; k < 8; ++k) prefix[k] = static_cast<char>(length >> (8 * k) & 0xff);
  h.update({prefix, sizeof prefix});
  h.update(bytes);
  return fmt::format("{:016x}", h.finish());
}

}  // namespace files
