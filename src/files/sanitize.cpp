/*
 * Replaces unsuitable characters byte by byte, then tidies the ends, so "a?. " becomes "a_".
 */
#include "files/sanitize.h"

#include "core/text.h"

namespace files {

std::string sanitize_file_name(std::string_view name) {
  constexpr std::string_view kReserved = "<>:\"/\\|?*";
  std::string replaced;
  replaced.reserve(name.size());
  for (char ch : name) {
    // Without the cast, UTF-8 bytes from 0x80 up could be negative and count as control
    // characters.
    const bool control = static_cast<unsigned char>(ch) < 0x20;
    replaced.push_back(control || kReserved.find(ch) != std::string_view::npos ? '_' : ch);
  }
  std::string trimmed = core::trim_unicode(replaced);
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.pop_back();
  return trimmed.empty() ? std::string("image") : trimmed;
}

}  // namespace files
