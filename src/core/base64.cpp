#include "core/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace core {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr unsigned char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_symbols() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kSymbols = make_symbols();

// One table per position of a quad, each symbol pre-shifted to its place in the
// 24 bits of output; an invalid byte sets bit 24 so one test covers the quad.
constexpr std::uint32_t kBadQuad = 1u << 24;
constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = kSymbols[c] == kInvalid ? kBadQuad : std::uint32_t{kSymbols[c]} << shift;
  return t;
}
constexpr auto kQuad0 = make_shifted(18);
constexpr auto kQuad1 = make_shifted(12);
constexpr auto kQuad2 = make_shifted(6);
constexpr auto kQuad3 = make_shifted(0);

// Every 12-bit value as its two output characters.
constexpr std::array<char, 8192> make_pairs() {
  std::array<char, 8192> t{};
  for (int v = 0; v < 4096; ++v) {
    t[2 * v] = kAlphabet[v >> 6];
    t[2 * v + 1] = kAlphabet[v & 63];
  }
  return t;
}
constexpr auto kPairs = make_pairs();

#if defined(__x86_64__)
// Sixteen symbols at a time with SSE4.1 (the nibble-table method of Muła and
// Lemire): classify every byte, translate, then pack the 6-bit values. Stops at
// the first block holding a byte outside the alphabet and gives the input length
// consumed; each block stores 16 bytes of which 12 are output.
__attribute__((target("sse4.1"))) std::size_t decode_vectors_sse41(const unsigned char* src, std::size_t body,
                                                                   char* dst) {
  const __m128i lut_lo =
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i lut_hi =
      _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i lut_roll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i mask_2f = _mm_set1_epi8(0x2F);
  const __m128i pack_pairs = _mm_set1_epi32(0x01400140);
  const __m128i pack_quads = _mm_set1_epi32(0x00011000);
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  std::size_t i = 0;
  for (; i + 16 <= body; i += 16, dst += 12) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i hi_nibbles = _mm_and_si128(_mm_srli_epi32(in, 4), mask_2f);
    const __m128i lo_nibbles = _mm_and_si128(in, mask_2f);
    const __m128i hi = _mm_shuffle_epi8(lut_hi, hi_nibbles);
    const __m128i lo = _mm_shuffle_epi8(lut_lo, lo_nibbles);
    if (!_mm_testz_si128(lo, hi)) break;
    const __m128i roll = _mm_shuffle_epi8(lut_roll, _mm_add_epi8(_mm_cmpeq_epi8(in, mask_2f), hi_nibbles));
    const __m128i values = _mm_add_epi8(in, roll);
    const __m128i packed = _mm_madd_epi16(_mm_maddubs_epi16(values, pack_pairs), pack_quads);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(packed, order));
  }
  return i;
}

// Twelve bytes at a time: spread each 3 bytes over a 32-bit lane, cut out the
// four 6-bit values with multiplies, and map them to the alphabet with one
// table lookup. Reads 16 bytes per 12 used; gives the input length consumed.
__attribute__((target("sse4.1"))) std::size_t encode_vectors_sse41(const unsigned char* src, std::size_t size,
                                                                   char* dst) {
  const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
  const __m128i mask_02 = _mm_set1_epi32(0x0FC0FC00);
  const __m128i shift_02 = _mm_set1_epi32(0x04000040);
  const __m128i mask_13 = _mm_set1_epi32(0x003F03F0);
  const __m128i shift_13 = _mm_set1_epi32(0x01000010);
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  std::size_t i = 0;
  for (; i + 16 <= size; i += 12, dst += 16) {
    const __m128i in = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), spread);
    const __m128i indices = _mm_or_si128(_mm_mulhi_epu16(_mm_and_si128(in, mask_02), shift_02),
                                         _mm_mullo_epi16(_mm_and_si128(in, mask_13), shift_13));
    // 0..25 -> 13, 26..51 -> 0, 52..63 -> 1..12: the entry of the offset table.
    __m128i entry = _mm_subs_epu8(indices, _mm_set1_epi8(51));
    entry = _mm_or_si128(entry, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), indices), _mm_set1_epi8(13)));
    const __m128i text = _mm_add_epi8(_mm_shuffle_epi8(offsets, entry), indices);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), text);
  }
  return i;
}

bool has_sse41() {
  static const bool sse41 = __builtin_cpu_supports("sse4.1");
  return sse41;
}

std::size_t decode_vectors(const unsigned char* src, std::size_t body, char* dst) {
  return has_sse41() ? decode_vectors_sse41(src, body, dst) : 0;
}

std::size_t encode_vectors(const unsigned char* src, std::size_t size, char* dst) {
  return has_sse41() ? encode_vectors_sse41(src, size, dst) : 0;
}
#else
std::size_t decode_vectors(const unsigned char*, std::size_t, char*) { return 0; }
std::size_t encode_vectors(const unsigned char*, std::size_t, char*) { return 0; }
#endif

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

// Four input bytes in one load, first byte lowest.
inline std::uint32_t load_quad(const unsigned char* p) {
  std::uint32_t q;
  std::memcpy(&q, p, 4);
  if constexpr (std::endian::native == std::endian::big) q = __builtin_bswap32(q);
  return q;
}

inline std::uint32_t decode_quad(std::uint32_t q) {
  return kQuad0[q & 0xFF] | kQuad1[(q >> 8) & 0xFF] | kQuad2[(q >> 16) & 0xFF] | kQuad3[q >> 24];
}

inline void put6(char* out, std::uint32_t a, std::uint32_t b) {
  std::uint64_t word = std::uint64_t{a} << 40 | std::uint64_t{b} << 16;
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  std::memcpy(out, &word, 8);
}

inline void put3(char* out, std::uint32_t v) {
  out[0] = static_cast<char>(v >> 16);
  out[1] = static_cast<char>(v >> 8);
  out[2] = static_cast<char>(v);
}

// The last 1 to 4 bytes, where padding may appear. Writes at most 3 bytes.
std::expected<std::size_t, std::string> decode_last_group(std::string_view text, std::size_t start, char* out) {
  std::uint8_t morsels[4] = {};
  std::size_t symbols = 0, pads = 0, first_pad = 0;
  unsigned char last_symbol = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == kPad) {
      if (i - start < 2) return std::unexpected(invalid_symbol(b, i));
      if (pads == 0) first_pad = i;
      ++pads;
      continue;
    }
    if (pads > 0) return std::unexpected(invalid_symbol(kPad, first_pad));
    const std::uint8_t m = kSymbols[b];
    if (m == kInvalid) return std::unexpected(invalid_symbol(b, i));
    last_symbol = b;
    morsels[symbols++] = m;
  }
  if (!text.empty() && symbols < 2) return std::unexpected(fmt::format("Invalid input length: {}", start + symbols));
  if ((symbols + pads) % 4 != 0) return std::unexpected(std::string("Invalid padding"));
  const std::uint32_t bits = std::uint32_t{morsels[0]} << 26 | std::uint32_t{morsels[1]} << 20 |
                             std::uint32_t{morsels[2]} << 14 | std::uint32_t{morsels[3]} << 8;
  const std::size_t bytes = symbols * 6 / 8;
  if ((bits & (~0u >> (bytes * 8))) != 0) {
    return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", last_symbol, start + symbols - 1));
  }
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>(bits >> (24 - 8 * i));
  return bytes;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  const std::size_t rem = text.size() % 4;
  // A lone trailing byte that is neither a symbol nor padding (a line break, say)
  // is reported before anything else.
  if (rem == 1) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last != kPad && kSymbols[last] == kInvalid) return std::unexpected(invalid_symbol(last, text.size() - 1));
  }
  // Every quad but the last group decodes without padding; the last 1 to 4 bytes
  // (a full last quad included) are the group that may carry it.
  std::size_t body = text.size() - rem;
  if (rem == 0 && body >= 4) body -= 4;

  std::string out;
  std::string error;
  // Four bytes of room past the output: the block stores write whole words.
  out.resize_and_overwrite(body / 4 * 3 + 4, [&](char* dst, std::size_t) -> std::size_t {
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    char* w = dst;
    const std::size_t vector_done = decode_vectors(src, body, w);
    i += vector_done;
    w += vector_done / 4 * 3;
    // Four quads give twelve bytes, stored as two eight-byte words: the extra bytes
    // land in room that the following quads or the last group overwrite.
    for (; i + 16 <= body; i += 16, w += 12) {
      const std::uint32_t a = decode_quad(load_quad(src + i)), b = decode_quad(load_quad(src + i + 4));
      const std::uint32_t c = decode_quad(load_quad(src + i + 8)), d = decode_quad(load_quad(src + i + 12));
      if ((a | b | c | d) & kBadQuad) break;
      put6(w, a, b);
      put6(w + 6, c, d);
    }
    for (; i < body; i += 4, w += 3) {
      const std::uint32_t a = decode_quad(load_quad(src + i));
      if (a & kBadQuad) {
        // The first byte outside the alphabet in this quad, "=" included.
        for (std::size_t j = i;; ++j) {
          if (kSymbols[src[j]] == kInvalid) {
            error = invalid_symbol(src[j], j);
            return 0;
          }
        }
      }
      put3(w, a);
    }
    auto tail = decode_last_group(text, body, w);
    if (!tail) {
      error = std::move(tail.error());
      return 0;
    }
    return static_cast<std::size_t>(w - dst) + *tail;
  });
  if (!error.empty()) return std::unexpected(std::move(error));
  return out;
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  const std::size_t length = (whole + (rest ? 1 : 0)) * 4;
  // The size handed to the callback may be larger than asked (libstdc++ 12 passes
  // the grown capacity), so the length is returned as computed here.
  out.resize_and_overwrite(length, [&](char* dst, std::size_t) {
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    char* w = dst;
    const std::size_t vector_done = encode_vectors(src, bytes.size(), w);
    src += vector_done;
    w += vector_done / 3 * 4;
    for (std::size_t i = vector_done / 3; i < whole; ++i, src += 3, w += 4) {
      const std::uint32_t v = std::uint32_t{src[0]} << 16 | std::uint32_t{src[1]} << 8 | src[2];
      std::memcpy(w, &kPairs[2 * (v >> 12)], 2);
      std::memcpy(w + 2, &kPairs[2 * (v & 0xFFF)], 2);
    }
    if (rest) {
      const std::uint32_t v = std::uint32_t{src[0]} << 16 | (rest == 2 ? std::uint32_t{src[1]} << 8 : 0);
      w[0] = kAlphabet[v >> 18];
      w[1] = kAlphabet[(v >> 12) & 63];
      w[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
      w[3] = '=';
    }
    return length;
  });
  return out;
}

}  // namespace core
