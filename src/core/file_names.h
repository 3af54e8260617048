// Character filtering shared by the commands that turn a suggested name into a
// file stem.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Drops control characters (U+0000-U+001F, U+007F-U+009F), < > : " / \ | ? * and
// malformed UTF-8, then keeps at most the first `max_chars` characters, and no more
// of them than fit in `max_bytes` bytes (a file name is limited in bytes here).
std::string drop_unsafe_name_chars(std::string_view name, std::size_t max_chars, std::size_t max_bytes);

}  // namespace core
