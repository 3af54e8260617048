// Natural order of names: digit runs compare by value, ASCII letters without case.
#pragma once

#include <compare>
#include <string_view>

namespace core {

// Texts are UTF-8. A run of ASCII digits counts as an unsigned 128-bit number
// (0 when it does not fit), so "img2" < "img10" and "a01" == "a1"; other
// characters compare by code point after folding A-Z to a-z.
std::strong_ordering natural_compare(std::string_view a, std::string_view b);

}  // namespace core
