#include "core/natural_compare.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/ascii.h"

namespace core {

namespace {

using u128 = unsigned __int128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digit run at `i` and moves past it.
u128 run_value(std::string_view s, std::size_t& i) {
  u128 value = 0;
  bool overflow = false;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    if (overflow) continue;
    const auto digit = static_cast<unsigned>(s[i] - '0');
    overflow = __builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, digit, &value);
  }
  return overflow ? 0 : value;
}

std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  std::size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; k + 8 <= n; k += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a.data() + k, 8);
      std::memcpy(&y, b.data() + k, 8);
      if (x != y) return k + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
    }
  }
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

}  // namespace

// Comparing UTF-8 bytes gives the order of code points, and no byte of a
// multi-byte character is an ASCII digit or letter, so bytes serve as characters.
std::strong_ordering natural_compare(std::string_view a, std::string_view b) {
  // Paths of one listing share long prefixes; step over the identical bytes a
  // word at a time, back to the start of a digit run that the prefix cuts.
  std::size_t start = common_prefix(a, b);
  while (start > 0 && is_digit(a[start - 1])) --start;
  std::size_t i = start, j = start;
  for (;;) {
    if (i == a.size()) return j == b.size() ? std::strong_ordering::equal : std::strong_ordering::less;
    if (j == b.size()) return std::strong_ordering::greater;
    const char ca = a[i], cb = b[j];
    if (is_digit(ca) && is_digit(cb)) {
      const u128 va = run_value(a, i), vb = run_value(b, j);
      if (va != vb) return va < vb ? std::strong_ordering::less : std::strong_ordering::greater;
      continue;
    }
    const auto fa = static_cast<unsigned char>(ascii_lower(ca)), fb = static_cast<unsigned char>(ascii_lower(cb));
    if (fa != fb) return fa <=> fb;
    ++i;
    ++j;
  }
}

}  // namespace core
