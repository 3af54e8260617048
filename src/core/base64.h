// Base64 with the standard alphabet ("+", "/") and canonical "=" padding.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace core {

// Strict decoding: padding required, no white space, unused low bits zero. A fault
// gives the decoder's description, e.g. "Invalid symbol 10, offset 4.".
std::expected<std::string, std::string> decode_base64(std::string_view text);

// Padded encoding without line breaks.
std::string encode_base64(std::string_view bytes);

}  // namespace core
