// ASCII letter case: only "A" to "Z" and "a" to "z" change; every other byte, each
// byte of a multi-byte UTF-8 character included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace core {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit in either case, or -1 for any other byte.
constexpr int hex_digit_value(int c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_ascii_hex_digit(int c) { return hex_digit_value(c) >= 0; }

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// The same length and the same bytes once both are lower-cased.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace core
