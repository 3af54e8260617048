// Text of a reply body by the charset that its Content-Type names, looked up by
// the labels of the WHATWG Encoding Standard and decoded with ICU.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// The standard's name of the encoding that a label denotes ("latin1" gives
// "windows-1252"), or nullopt for a label the standard does not list.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The value of the first `charset` parameter of a Content-Type value.
std::optional<std::string> charset_parameter(std::string_view content_type);

// Decodes `bytes` to UTF-8: a byte-order mark decides over the Content-Type's
// charset, an absent or unknown label means UTF-8, and invalid sequences become
// U+FFFD.
std::string decode_text(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace core
