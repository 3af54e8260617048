#include "core/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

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

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

inline std::uint32_t decode_quad(const unsigned char* p) {
  return kQuad0[p[0]] | kQuad1[p[1]] | kQuad2[p[2]] | kQuad3[p[3]];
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
  out.resize_and_overwrite(body / 4 * 3 + 3, [&](char* dst, std::size_t) -> std::size_t {
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    char* w = dst;
    for (; i + 8 <= body; i += 8, w += 6) {
      const std::uint32_t a = decode_quad(src + i);
      const std::uint32_t b = decode_quad(src + i + 4);
      if ((a | b) & kBadQuad) break;
      put3(w, a);
      put3(w + 3, b);
    }
    for (; i < body; i += 4, w += 3) {
      const std::uint32_t a = decode_quad(src + i);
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
  out.resize_and_overwrite((whole + (rest ? 1 : 0)) * 4, [&](char* dst, std::size_t n) {
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    char* w = dst;
    for (std::size_t i = 0; i < whole; ++i, src += 3, w += 4) {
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
    return n;
  });
  return out;
}

}  // namespace core
