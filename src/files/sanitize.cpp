#include "files/sanitize.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace files {
namespace {

constexpr std::string_view kReserved = "<>:\"/\\|?*";

// Byte length of the white space at the front (from_back false) or back of `s`.
std::size_t white_space_run(std::string_view s, bool from_back) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t i = from_back ? n : 0;
  while (from_back ? i > 0 : i < n) {
    std::int32_t next = i;
    UChar32 c = 0;
    if (from_back) U8_PREV(p, 0, next, c);
    else U8_NEXT(p, next, n, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = next;
  }
  return static_cast<std::size_t>(from_back ? n - i : i);
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(b < 0x20 || kReserved.find(ch) != std::string_view::npos ? '_' : ch);
  }
  std::string_view s = out;
  s.remove_prefix(white_space_run(s, false));
  s.remove_suffix(white_space_run(s, true));
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  if (s.empty()) return "image";
  return std::string(s);
}

}  // namespace files
