// Unicode helpers for UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Without the Unicode White_Space characters at both ends.
std::string trim_unicode(std::string_view text);
// The same as a view into `text`, for a text too large to copy only to look at it.
std::string_view trim_unicode_view(std::string_view text);

// Full Unicode lower-casing (one character may become several), root locale.
std::string to_lower_unicode(std::string_view text);

// The first / last `count` Unicode scalar values of a UTF-8 text (all when shorter).
std::string first_scalars(std::string_view text, std::size_t count);
std::string last_scalars(std::string_view text, std::size_t count);

// Bytes read as UTF-8; each maximal ill-formed subpart becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace core
