/*
 * Trims, lower-cases, cuts, checks and repairs UTF-8 text, with ICU supplying the character
 * properties and case mappings. Validation and repair share sequence_at, which measures one
 * sequence by its bytes. Trimming decodes scalars at both ends, and the cutting functions just
 * count the bytes that are not continuation bytes, so they expect valid text.
 */
#include "core/text.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace core {

namespace {

// Length of the well-formed sequence at `i`, or the negated length of its maximal
// ill-formed subpart (at least 1 byte).
std::ptrdiff_t sequence_at(std::string_view s, std::size_t i) {
  // Needs i < s.size(). The bytes E2 82 41 give -2: the first two could begin a three-byte
  // sequence, but 41 cannot end it.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // The tighter second-byte bounds keep out overlong forms (after E0 and F0), surrogates (after
    // ED) and values above U+10FFFF (after F4).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -static_cast<std::ptrdiff_t>(k);
    const auto b = static_cast<unsigned char>(s[i + k]);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return -static_cast<std::ptrdiff_t>(k);
  }
  return static_cast<std::ptrdiff_t>(need + 1);
}

// The scalar at `i` of valid text and the offset after it.
UChar32 next_scalar(std::string_view s, std::size_t& i) {
  UChar32 c = 0;
  std::int32_t pos = 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data() + i);
  const auto len = static_cast<std::int32_t>(std::min<std::size_t>(s.size() - i, 4));
  // U8_NEXT gives a negative value for an ill-formed sequence, which is_white_space then rejects
  // before asking ICU.
  U8_NEXT(p, pos, len, c);
  i += static_cast<std::size_t>(pos);
  return c;
}

bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string trim_unicode(std::string_view text) { return std::string(trim_unicode_view(text)); }

std::string_view trim_unicode_view(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_scalar(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back to the lead byte of the last character, but not past begin.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(text[start])) --start;
    std::size_t after = start;
    // A decoded length that does not reach end exactly means stray bytes there, so trimming stops.
    if (!is_white_space(next_scalar(text, after)) || after != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string to_lower_unicode(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(text.size(), '\0');
  const auto length = static_cast<std::int32_t>(text.size());
  auto lower = [&] {
    // ICU does nothing when handed a failed status, so it is reset before the second try.
    status = U_ZERO_ERROR;
    return ucasemap_utf8ToLower(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(), length,
                                &status);
  };
  std::int32_t needed = lower();
  // Lower-casing can lengthen text: U+0130 takes two bytes and becomes three. ICU then reports the
  // size needed, and the second call has room for it.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(needed), '\0');
    needed = lower();
  }
  // ICU fails only on texts beyond its 2 GiB limit; such a text stays as it is.
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

std::string first_scalars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size(); ++end) {
    // Stops at the lead byte of scalar count + 1, so the trailing bytes of the last kept scalar
    // stay in. With count 1, a two-byte letter followed by "a" is cut at offset 2.
    if (!is_continuation(text[end]) && seen++ == count) break;
  }
  return std::string(text.substr(0, end));
}

std::string last_scalars(std::string_view text, std::size_t count) {
  std::size_t begin = text.size();
  for (std::size_t seen = 0; begin > 0 && seen < count;) {
    --begin;
    // A scalar counts once its lead byte is reached, so the cut never falls inside a sequence of
    // valid text.
    if (!is_continuation(text[begin])) ++seen;
  }
  return std::string(text.substr(begin));
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const std::ptrdiff_t n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out += "\xEF\xBF\xBD";
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Replies are mostly ASCII (base64 images): 32 bytes at a time while they are.
    if (i + 32 <= bytes.size()) {
      std::uint64_t words[4];
      // memcpy reads the words without needing aligned data; a top bit set in one of the bytes
      // marks non-ASCII.
      std::memcpy(words, bytes.data() + i, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0) {
        i += 32;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::ptrdiff_t n = sequence_at(bytes, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace core
