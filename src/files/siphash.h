// SipHash, streamed, with a chosen number of rounds; the drag cache names its
// folders with SipHash-1-3.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace files {

class SipHash {
 public:
  SipHash(std::uint64_t k0, std::uint64_t k1, int compression_rounds, int finalization_rounds);
  void update(std::string_view bytes);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v_[4];
  int c_rounds_;
  int d_rounds_;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  std::uint64_t length_ = 0;
};

// The cache folder name of an image: SipHash-1-3 with both keys zero over the byte
// length (64-bit little-endian) followed by the bytes, as 16 lower-case hex digits.
std::string drag_cache_key(std::string_view bytes);

}  // namespace files
