#include "core/file_names.h"

#include <unicode/utf8.h>

namespace core {

std::string drop_unsafe_name_chars(std::string_view name, std::size_t max_chars, std::size_t max_bytes) {
  constexpr std::u32string_view kReserved = U"<>:\"/\\|?*";
  std::string out;
  out.reserve(name.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto n = static_cast<std::int32_t>(name.size());
  std::size_t kept = 0;
  for (std::int32_t i = 0; i < n && kept < max_chars;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    if (c < 0 || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    if (kReserved.find(static_cast<char32_t>(c)) != std::u32string_view::npos) continue;
    const auto character = name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    if (out.size() + character.size() > max_bytes) break;
    out.append(character);
    ++kept;
  }
  return out;
}

}  // namespace core
