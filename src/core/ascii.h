// ASCII letter case: only "A" to "Z" and "a" to "z" change; every other byte, each
// byte of a multi-byte UTF-8 character included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace core {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// The same length and the same bytes once both are lower-cased.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace core
