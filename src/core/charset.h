// Text of a reply body by the charset that its Content-Type names, looked up by
// the labels of the WHATWG Encoding Standard and decoded as that standard says:
// with ICU's converters, except for UTF-8, for GBK and gb18030 (where ICU's
// converter differs from the standard) and for the few that ICU's data lacks.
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

// The same for a body that the caller gives up: valid UTF-8 (the usual reply) is
// checked in place and comes back as the same string, without a copy.
std::string decode_body(std::string&& body, std::optional<std::string_view> content_type);

// Whether a body is read as UTF-8 as it came: no byte-order mark, and the Content-Type
// names no other charset. Such a body, when it is valid UTF-8, is its own text.
bool readable_as_sent(std::string_view body, std::optional<std::string_view> content_type);

}  // namespace core
