/*
 * Turns the bytes of a body into UTF-8 text. A byte-order mark, or else the charset parameter of a
 * Content-Type, is resolved through the label table to an encoding name, and that name picks one
 * of four paths: lossy UTF-8, the gb18030 decoder, ICU, or a small byte-by-byte decoder. The three
 * public body functions share one sniffing step, so they agree on the encoding of the same input.
 * Bad input becomes replacement characters instead of an error. The only shared state is a gb18030
 * table, built on first use and constant afterwards.
 */
#include "core/charset.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "core/ascii.h"
#include "core/text.h"

namespace core {
namespace {

// Both views point at string literals, so an encoding taken from the table stays valid for the
// life of the program.
struct Label {
  std::string_view label;
  // Later stages compare this name exactly, case included, so it must be spelled as in kConverters
  // or in the comparisons of decode_as and decode_by_hand.
  std::string_view encoding;
};

// Every label of the standard, with the encoding it denotes.
// clang-format off
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"}, {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"}, {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"}, {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"}, {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"}, {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"}, {"csisolatinarabic", "ISO-8859-6"}, {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"}, {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"}, {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"}, {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"}, {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"}, {"iso-8859-8-i", "ISO-8859-8-I"}, {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"}, {"l6", "ISO-8859-10"}, {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"}, {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"}, {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"}, {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"gb2312", "GBK"}, {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"}, {"gbk", "GBK"}, {"iso-ir-58", "GBK"}, {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"}, {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"}, {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"}, {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"}, {"windows-31j", "Shift_JIS"}, {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"}, {"csksc56011987", "EUC-KR"}, {"euc-kr", "EUC-KR"}, {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"}, {"ks_c_5601-1989", "EUC-KR"}, {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"}, {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"}, {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"}, {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"}, {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};
// clang-format on

// The ICU converter for each encoding that ICU decodes as the standard does; the
// others are decoded here (UTF-8, GBK and gb18030, ISO-8859-16, x-user-defined,
// replacement).
constexpr std::pair<std::string_view, const char*> kConverters[] = {
    {"IBM866", "IBM866"},
    {"ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"},
    {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},
    {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-8-I", "ISO-8859-8"},
    {"ISO-8859-10", "ISO-8859-10"},
    {"ISO-8859-13", "ISO-8859-13"},
    {"ISO-8859-14", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15"},
    {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-U"},
    {"macintosh", "macintosh"},
    {"windows-874", "windows-874"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"Big5", "Big5-HKSCS"},
    {"EUC-JP", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP"},
    {"Shift_JIS", "windows-31j"},
    {"EUC-KR", "windows-949"},
    {"UTF-16BE", "UTF-16BE"},
    {"UTF-16LE", "UTF-16LE"},
};

// ISO-8859-16 from 0xA0 on; ICU's data here lacks it.
constexpr std::array<char16_t, 96> kIso885916High = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD,
    0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
    0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF};

// U+FFFD as its three UTF-8 bytes, for the decoders that append to a string directly.
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Unlike std::isspace, this does not depend on the locale, takes negative char values, and leaves
// out the vertical tab.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The result is a view into the argument and lives no longer than its text; input made only of
// white space gives an empty view.
std::string_view trim_ascii_space(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// The branches follow the UTF-8 length limits: U+20AC is below 0x10000, so it gives the three
// bytes E2 82 AC. Surrogates and values above U+10FFFF are not checked for, so callers must pass
// only real code points.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Every malformed or unmappable sequence becomes one U+FFFD.
void substitute_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                            UConverterCallbackReason reason, UErrorCode* err) {
  // The reasons after UCNV_IRREGULAR are reset, close and clone notices; they carry no bad input,
  // so nothing may be written for them.
  if (reason > UCNV_IRREGULAR) return;
  static const UChar kReplacement[] = {0xFFFD};
  *err = U_ZERO_ERROR;
  // ICU calls in with the conversion error already set. It has to be cleared first, since this
  // write does nothing on a failed status and the conversion would stop at the bad sequence.
  ucnv_cbToUWriteUChars(args, kReplacement, 1, 0, err);
}

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

// The caller owns the converter. A null result means that ICU could not open the name, so each
// caller tests it before use.
Converter open_converter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter conv(ucnv_open(name, &status), ucnv_close);
  if (U_FAILURE(status)) conv.reset();
  return conv;
}

// Straight to UTF-8 in one pass: ICU converts through a small pivot buffer, so the
// body is never held as UTF-16.
std::string decode_with_icu(std::string_view bytes, const char* converter_name) {
  const Converter source = open_converter(converter_name);
  const Converter utf8 = open_converter("UTF-8");
  // Here and below, an ICU failure is reported as an empty string, not as an error.
  if (!source || !utf8) return {};
  UErrorCode status = U_ZERO_ERROR;
  // ICU's default callback can write U+001A for a bad single byte in some code pages; this one
  // gives U+FFFD for all of them.
  ucnv_setToUCallBack(source.get(), substitute_replacement, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return {};
  std::array<UChar, 4096> pivot{};
  // These two pointers mark the part of the pivot that is converted to UTF-16 but not yet written
  // as UTF-8. They live outside the loop because a pass that runs out of output leaves such units
  // behind for the next pass.
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  const char* in = bytes.data();
  const char* const in_end = bytes.data() + bytes.size();
  // Most of these encodings give at most 3 UTF-8 bytes for 2 input bytes; the rest grow the text.
  std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
  std::size_t written = 0;
  // `first` is passed as ICU's reset flag. Only the first pass may reset the converters and the
  // pivot, or units pending after an overflow would be lost. The flush flag is true throughout
  // because the whole input is present, so a sequence cut off at the end is reported as malformed
  // and not held back.
  for (bool first = true;; first = false) {
    char* target = out.data() + written;
    // ICU functions return at once when handed a failure, so the overflow of the previous pass
    // must be cleared.
    status = U_ZERO_ERROR;
    ucnv_convertEx(utf8.get(), source.get(), &target, out.data() + out.size(), &in, in_end, pivot.data(), &pivot_source,
                   &pivot_target, pivot.data() + pivot.size(), first, true, &status);
    // Progress is kept as an offset because the resize below may move the buffer; `target` is
    // worked out again from it on the next pass. `in` needs no such care, as ICU advances it and
    // the input does not move.
    written = static_cast<std::size_t>(target - out.data());
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    // The 16 extra bytes in the first size keep it above zero, so doubling makes room even for
    // very short input.
    out.resize(out.size() * 2);
  }
  // A result that fills the buffer exactly leaves only a warning about the missing terminator,
  // which U_FAILURE does not count.
  if (U_FAILURE(status)) return {};
  out.resize(written);
  return out;
}

// Takes what decode_as could not place elsewhere. Only "replacement" and "x-user-defined" are
// tested by name, and any other name is read as ISO-8859-16, so a new encoding in kLabels also
// needs a converter entry or a branch of its own.
std::string decode_by_hand(std::string_view bytes, std::string_view encoding) {
  std::string out;
  // The whole body collapses into a single U+FFFD, however long it is; only an empty body stays
  // empty.
  if (encoding == "replacement") return bytes.empty() ? out : std::string(kReplacementUtf8);
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (encoding == "x-user-defined") {
      // Maps 0x80 to U+F780 and 0xFF to U+F7FF, so the low eight bits of the code point still give
      // the byte that was sent.
      append_utf8(out, 0xF780 + (b - 0x80));
    } else {
      // Bytes 0x80 to 0x9F are control characters with the same value as their code point. The
      // table starts at 0xA0, so 0xA4 reads entry 4, U+20AC.
      append_utf8(out, b < 0xA0 ? char32_t(b) : char32_t(kIso885916High[b - 0xA0]));
    }
  }
  return out;
}

// GBK and gb18030 ---------------------------------------------------------------
//
// Both labels decode with the standard's gb18030 decoder. ICU's GB18030 converter
// differs from it: it refuses the single byte 0x80 (the euro sign here), maps
// 0xA3 0xA0 to a private-use character rather than U+3000, and before ICU 73 maps
// eighteen two-byte codes to private-use characters where the standard (following
// GB 18030-2022) has real ones. Its two-byte table is used with those corrected;
// the four-byte area is the standard's ranges.

constexpr std::size_t kGb18030TwoBytePointers = 126 * 190;

// The two-byte codes whose code point differs from ICU's before version 73 or 74.
constexpr std::pair<std::uint16_t, char16_t> kGb18030TwoByteFixes[] = {
    {0xA3A0, 0x3000}, {0xA6D9, 0xFE10}, {0xA6DA, 0xFE12}, {0xA6DB, 0xFE11}, {0xA6DC, 0xFE13},
    {0xA6DD, 0xFE14}, {0xA6DE, 0xFE15}, {0xA6DF, 0xFE16}, {0xA6EC, 0xFE17}, {0xA6ED, 0xFE18},
    {0xA6F3, 0xFE19}, {0xFE59, 0x9FB4}, {0xFE61, 0x9FB5}, {0xFE66, 0x9FB6}, {0xFE67, 0x9FB7},
    {0xFE6D, 0x9FB8}, {0xFE7E, 0x9FB9}, {0xFE90, 0x9FBA}, {0xFEA0, 0x9FBB},
};

// The four-byte area below U+10000: each entry starts a run of consecutive pointers
// that map to consecutive code points.
constexpr std::pair<std::uint16_t, char16_t> kGb18030Ranges[] = {
    {0, 0x0080},     {36, 0x00A5},    {38, 0x00A9},    {45, 0x00B2},    {50, 0x00B8},    {81, 0x00D8},
    {89, 0x00E2},    {95, 0x00EB},    {96, 0x00EE},    {100, 0x00F4},   {103, 0x00F8},   {104, 0x00FB},
    {105, 0x00FD},   {109, 0x0102},   {126, 0x0114},   {133, 0x011C},   {148, 0x012C},   {172, 0x0145},
    {175, 0x0149},   {179, 0x014E},   {208, 0x016C},   {306, 0x01CF},   {307, 0x01D1},   {308, 0x01D3},
    {309, 0x01D5},   {310, 0x01D7},   {311, 0x01D9},   {312, 0x01DB},   {313, 0x01DD},   {341, 0x01FA},
    {428, 0x0252},   {443, 0x0262},   {544, 0x02C8},   {545, 0x02CC},   {558, 0x02DA},   {741, 0x03A2},
    {742, 0x03AA},   {749, 0x03C2},   {750, 0x03CA},   {805, 0x0402},   {819, 0x0450},   {820, 0x0452},
    {7922, 0x2011},  {7924, 0x2017},  {7925, 0x201A},  {7927, 0x201E},  {7934, 0x2027},  {7943, 0x2031},
    {7944, 0x2034},  {7945, 0x2036},  {7950, 0x203C},  {8062, 0x20AD},  {8148, 0x2104},  {8149, 0x2106},
    {8152, 0x210A},  {8164, 0x2117},  {8174, 0x2122},  {8236, 0x216C},  {8240, 0x217A},  {8262, 0x2194},
    {8264, 0x219A},  {8374, 0x2209},  {8380, 0x2210},  {8381, 0x2212},  {8384, 0x2216},  {8388, 0x221B},
    {8390, 0x2221},  {8392, 0x2224},  {8393, 0x2226},  {8394, 0x222C},  {8396, 0x222F},  {8401, 0x2238},
    {8406, 0x223E},  {8416, 0x2249},  {8419, 0x224D},  {8424, 0x2253},  {8437, 0x2262},  {8439, 0x2268},
    {8445, 0x2270},  {8482, 0x2296},  {8485, 0x229A},  {8496, 0x22A6},  {8521, 0x22C0},  {8603, 0x2313},
    {8936, 0x246A},  {8946, 0x249C},  {9046, 0x254C},  {9050, 0x2574},  {9063, 0x2590},  {9066, 0x2596},
    {9076, 0x25A2},  {9092, 0x25B4},  {9100, 0x25BE},  {9108, 0x25C8},  {9111, 0x25CC},  {9113, 0x25D0},
    {9131, 0x25E6},  {9162, 0x2607},  {9164, 0x260A},  {9218, 0x2641},  {9219, 0x2643},  {11329, 0x2E82},
    {11331, 0x2E85}, {11334, 0x2E89}, {11336, 0x2E8D}, {11346, 0x2E98}, {11361, 0x2EA8}, {11363, 0x2EAB},
    {11366, 0x2EAF}, {11370, 0x2EB4}, {11372, 0x2EB8}, {11375, 0x2EBC}, {11389, 0x2ECB}, {11682, 0x2FFC},
    {11686, 0x3004}, {11687, 0x3018}, {11692, 0x301F}, {11694, 0x302A}, {11714, 0x303F}, {11716, 0x3094},
    {11723, 0x309F}, {11725, 0x30F7}, {11730, 0x30FF}, {11736, 0x312A}, {11982, 0x322A}, {11989, 0x3232},
    {12102, 0x32A4}, {12336, 0x3390}, {12348, 0x339F}, {12350, 0x33A2}, {12384, 0x33C5}, {12393, 0x33CF},
    {12395, 0x33D3}, {12397, 0x33D6}, {12510, 0x3448}, {12553, 0x3474}, {12851, 0x359F}, {12962, 0x360F},
    {12973, 0x361B}, {13738, 0x3919}, {13823, 0x396F}, {13919, 0x39D1}, {13933, 0x39E0}, {14080, 0x3A74},
    {14298, 0x3B4F}, {14585, 0x3C6F}, {14698, 0x3CE1}, {15583, 0x4057}, {15847, 0x4160}, {16318, 0x4338},
    {16434, 0x43AD}, {16438, 0x43B2}, {16481, 0x43DE}, {16729, 0x44D7}, {17102, 0x464D}, {17122, 0x4662},
    {17315, 0x4724}, {17320, 0x472A}, {17402, 0x477D}, {17418, 0x478E}, {17859, 0x4948}, {17909, 0x497B},
    {17911, 0x497E}, {17915, 0x4984}, {17916, 0x4987}, {17936, 0x499C}, {17939, 0x49A0}, {17961, 0x49B8},
    {18664, 0x4C78}, {18703, 0x4CA4}, {18814, 0x4D1A}, {18962, 0x4DAF}, {19043, 0x9FA6}, {33469, 0xE76C},
    {33470, 0xE7C8}, {33471, 0xE7E7}, {33484, 0xE815}, {33485, 0xE819}, {33490, 0xE81F}, {33497, 0xE827},
    {33501, 0xE82D}, {33505, 0xE833}, {33513, 0xE83C}, {33520, 0xE844}, {33536, 0xE856}, {33550, 0xE865},
    {37845, 0xF92D}, {37921, 0xF97A}, {37948, 0xF996}, {38029, 0xF9E8}, {38038, 0xF9F2}, {38064, 0xFA10},
    {38065, 0xFA12}, {38066, 0xFA15}, {38069, 0xFA19}, {38075, 0xFA22}, {38076, 0xFA25}, {38078, 0xFA2A},
    {39108, 0xFE32}, {39109, 0xFE45}, {39113, 0xFE53}, {39114, 0xFE58}, {39115, 0xFE67}, {39116, 0xFE6C},
    {39265, 0xFF5F}, {39394, 0xFFE6},
};

using Gb18030TwoByteIndex = std::array<char16_t, kGb18030TwoBytePointers>;

// Built once from ICU's table; 0 marks a code without a code point.
const Gb18030TwoByteIndex& gb18030_two_byte_index() {
  // A function-local static is initialized once even when several threads arrive together, and the
  // table is only read after that.
  static const Gb18030TwoByteIndex index = [] {
    Gb18030TwoByteIndex table{};
    const Converter conv = open_converter("GB18030");
    // Without the converter the table stays all zero, the corrections included, and every two-byte
    // code then decodes to U+FFFD.
    if (!conv) return table;
    UErrorCode status = U_ZERO_ERROR;
    // With the stop callback an unmapped code ends in a failure status. A substituting callback
    // would hand back one U+FFFD unit, which would look like a real mapping.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    for (std::size_t pointer = 0; pointer < table.size(); ++pointer) {
      // Each lead byte from 0x81 has 190 trail bytes: 63 from 0x40 to 0x7E and 127 from 0x80 to
      // 0xFE. The larger offset skips 0x7F. Pointer 6555 is 34 * 190 + 95, which gives lead 0xA3
      // and trail 95 + 0x41 = 0xA0.
      const unsigned lead = 0x81 + static_cast<unsigned>(pointer / 190);
      const unsigned trail_offset = static_cast<unsigned>(pointer % 190);
      const unsigned trail = trail_offset + (trail_offset < 0x3F ? 0x40 : 0x41);
      const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      UChar unit[2] = {};
      // A previous code may have stopped with an error, so both the status and the converter start
      // afresh for each code.
      status = U_ZERO_ERROR;
      ucnv_reset(conv.get());
      // Only a single UTF-16 unit fits an entry; a failure or a longer result leaves the 0 in
      // place.
      if (ucnv_toUChars(conv.get(), unit, 2, code, 2, &status) == 1 && U_SUCCESS(status)) table[pointer] = unit[0];
    }
    // Runs after the ICU pass so that these values win whatever the installed ICU maps. The index
    // is the inverse of the split above: 0xA6D9 gives 37 * 190 + 0xD9 - 0x41 = 7182.
    for (const auto& [code, code_point] : kGb18030TwoByteFixes) {
      table[static_cast<std::size_t>((code >> 8) - 0x81) * 190 + (code & 0xFF) - ((code & 0xFF) < 0x7F ? 0x40 : 0x41)] =
          code_point;
    }
    return table;
  }();
  return index;
}

// The code point of a four-byte pointer, or 0 when it has none.
char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  // The gap lies between the last pointer of the basic plane, 39419 for U+FFFF, and the first
  // supplementary one. The upper limit is 189000 + 0xFFFFF, which is U+10FFFF. Returning 0 is
  // unambiguous because the lowest code point mapped here is U+0080.
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  // A single exception inside the run that starts at 820; the range lookup would give U+1E3F for
  // it.
  if (pointer == 7457) return 0xE7C7;
  if (pointer >= 189000) return 0x10000 + (pointer - 189000);
  // Finds the first run that starts after the pointer; the one before it holds the pointer. This
  // relies on the table being sorted, and on its first run starting at 0, so that there is always
  // an entry to step back to. Pointer 40 stops at the run from 45 and uses the one from 38: 0x00A9
  // + 2 = U+00AB.
  const auto* after = std::upper_bound(std::begin(kGb18030Ranges), std::end(kGb18030Ranges), pointer,
                                       [](std::uint32_t p, const auto& range) { return p < range.first; });
  const auto& range = *(after - 1);
  return range.second + (pointer - range.first);
}

// The end of the run of ASCII bytes that starts at `i`, eight bytes at a time.
std::size_t ascii_run_end(std::string_view text, std::size_t i) {
  // memcpy allows a read at any alignment, and the mask tests the top bit of all eight bytes, so
  // byte order does not matter. On a hit `i` stays at the start of that word; the byte loop then
  // finds the exact position and also handles a tail of fewer than eight bytes.
  for (std::uint64_t word = 0; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

bool in_range(unsigned byte, unsigned low, unsigned high) { return byte >= low && byte <= high; }

// The standard's gb18030 decoder. A byte that ends a bad sequence is read again
// when the standard says so: an ASCII trail byte, and the bytes after the lead of
// a bad four-byte sequence.
std::string decode_gb18030(std::string_view text) {
  const Gb18030TwoByteIndex& index = gb18030_two_byte_index();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::string out;
  // A two-byte code usually becomes three UTF-8 bytes, hence one and a half times the input; this
  // is only a hint, and the string can still grow.
  out.reserve(size + size / 2);
  for (std::size_t i = 0; i < size;) {
    const unsigned first = bytes[i];
    if (first < 0x80) {
      // The run holds at least the current byte, so the loop always moves forward.
      const std::size_t end = ascii_run_end(text, i);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    // Neither byte can lead a sequence. Once they are handled, `first` is between 0x81 and 0xFE,
    // which the pointer arithmetic below depends on.
    if (first == 0x80 || first == 0xFF) {
      append_utf8(out, first == 0x80 ? char32_t{0x20AC} : char32_t{0xFFFD});
      ++i;
      continue;
    }
    // A sequence cut short by the end of the body is one error.
    if (i + 1 == size) {
      out += kReplacementUtf8;
      break;
    }
    const unsigned second = bytes[i + 1];
    // A digit as second byte marks the four-byte form. Two-byte trails start at 0x40, so the two
    // forms cannot be confused.
    if (in_range(second, 0x30, 0x39)) {
      // Only a sequence that is valid so far counts as cut short: 81 30 81 at the end gives one
      // U+FFFD. With a bad third byte, as in 81 30 41, the check below takes over and the output
      // is U+FFFD followed by "0A".
      if (i + 2 == size || (in_range(bytes[i + 2], 0x81, 0xFE) && i + 3 == size)) {
        out += kReplacementUtf8;
        break;
      }
      const unsigned third = bytes[i + 2];
      // The fourth byte can be absent here only when the third is bad; 0 then stands in for it
      // without reading past the end.
      const unsigned fourth = i + 3 < size ? bytes[i + 3] : 0;
      if (!in_range(third, 0x81, 0xFE) || !in_range(fourth, 0x30, 0x39)) {
        out += kReplacementUtf8;
        // Only the lead is dropped. For 81 30 81 41 the output is U+FFFD, then "0", and 81 41 is
        // then read as a two-byte code.
        ++i;
        continue;
      }
      // The bytes are digits of a mixed-radix number with 10, 126 and 10 values after the lead, so
      // a lead step is worth 10 * 126 * 10 = 12600. 81 30 81 30 is pointer 0, U+0080, and 90 30 81
      // 30 is 15 * 12600 = 189000, U+10000. The largest sequence gives 1587599, which fits easily
      // and is refused by the lookup.
      const std::uint32_t pointer =
          (first - 0x81) * 12600 + (second - 0x30) * 1260 + (third - 0x81) * 10 + (fourth - 0x30);
      const char32_t code_point = gb18030_ranges_code_point(pointer);
      // A well-formed sequence without a code point is consumed whole, so it costs one U+FFFD and
      // not four.
      append_utf8(out, code_point ? code_point : char32_t{0xFFFD});
      i += 4;
      continue;
    }
    char16_t code_point = 0;
    if (in_range(second, 0x40, 0x7E) || in_range(second, 0x80, 0xFE)) {
      // The largest index is 125 * 190 + 189 = 23939, the last entry of the table. A trail outside
      // both ranges, such as 0x7F or 0xFF, skips the lookup and keeps the 0 that marks an error.
      code_point = index[(first - 0x81) * 190 + (second - (second < 0x7F ? 0x40 : 0x41))];
    }
    if (code_point) {
      append_utf8(out, code_point);
      i += 2;
    } else {
      out += kReplacementUtf8;
      // An ASCII trail is left for the next round, so a stray lead byte cannot swallow a quote or
      // a markup character: 81 22 gives U+FFFD and then the quote. Any other trail is dropped
      // along with the lead.
      i += second < 0x80 ? 1 : 2;
    }
  }
  return out;
}

// The outcome of sniffing. The encoding refers to static text and not to the body, so it stays
// valid after the body is changed or moved.
struct Sniffed {
  std::string_view encoding;
  // Number of leading bytes to skip before decoding; 0 when the encoding came from the
  // Content-Type or the default.
  std::size_t bom_length = 0;
};

// A byte-order mark decides over the Content-Type's charset.
Sniffed sniff(std::string_view bytes, std::optional<std::string_view> content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return {"UTF-8", 3};
  if (bytes.starts_with("\xFE\xFF")) return {"UTF-16BE", 2};
  if (bytes.starts_with("\xFF\xFE")) return {"UTF-16LE", 2};
  if (content_type) {
    // An unknown or empty label falls back to UTF-8, the same as having no charset at all. `label`
    // is a temporary copy, but the view returned for it comes from the static table and outlives
    // it.
    if (auto label = charset_parameter(*content_type)) return {encoding_for_label(*label).value_or("UTF-8"), 0};
  }
  return {"UTF-8", 0};
}

// Expects the byte-order mark to be removed already and the encoding to be a name from kLabels,
// not a raw label.
std::string decode_as(std::string_view bytes, std::string_view encoding) {
  if (encoding == "UTF-8") return lossy_utf8(bytes);
  if (encoding == "GBK" || encoding == "gb18030") return decode_gb18030(bytes);
  for (const auto& [name, converter] : kConverters) {
    if (name == encoding) return decode_with_icu(bytes, converter);
  }
  // Reached by the names that have no converter entry: ISO-8859-16, x-user-defined and
  // replacement.
  return decode_by_hand(bytes, encoding);
}

}  // namespace

// Ignores surrounding white space and ASCII case, so " Latin1 " gives "windows-1252". The result
// points into the static table and does not depend on the argument.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  label = trim_ascii_space(label);
  for (const auto& entry : kLabels) {
    if (equal_ignoring_ascii_case(entry.label, label)) return entry.encoding;
  }
  return std::nullopt;
}

// Starts at the first semicolon, so the media type itself is never taken for a parameter. The
// first charset parameter decides, even when its value is empty or unknown: `text/html;
// Charset="utf-8"` gives utf-8.
std::optional<std::string> charset_parameter(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    const std::size_t end = rest.find(';');
    // Without a further semicolon `end` is npos, and substr then takes everything that is left.
    std::string_view param = trim_ascii_space(rest.substr(0, end));
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && equal_ignoring_ascii_case(trim_ascii_space(param.substr(0, eq)), "charset")) {
      std::string_view value = trim_ascii_space(param.substr(eq + 1));
      // Quotes go only as a pair. The size test keeps a lone quote from counting as both the
      // opening and the closing one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    // `end` counts from the start of `rest`, which is at + 1. In "a;b;c" the first semicolon is at
    // 1 and `end` is 1, so the next one is at 1 + 1 + 1 = 3. When there is none, npos ends the
    // loop.
    at = end == std::string_view::npos ? end : at + 1 + end;
  }
  return std::nullopt;
}

// Always builds a new string and leaves the input alone; decode_body is the variant that can reuse
// the buffer.
std::string decode_text(std::string_view bytes, std::optional<std::string_view> content_type) {
  const Sniffed sniffed = sniff(bytes, content_type);
  return decode_as(bytes.substr(sniffed.bom_length), sniffed.encoding);
}

// Tells only that UTF-8 was chosen and that there is no mark to strip. The bytes are not
// validated, so decoding may still have to replace malformed ones.
bool readable_as_sent(std::string_view body, std::optional<std::string_view> content_type) {
  const Sniffed sniffed = sniff(body, content_type);
  return sniffed.encoding == "UTF-8" && sniffed.bom_length == 0;
}

// Valid UTF-8 is handed back in its own buffer, which spares a second copy of a large body. The
// caller's string is taken over only on that path; on the other one it is just read.
std::string decode_body(std::string&& body, std::optional<std::string_view> content_type) {
  const Sniffed sniffed = sniff(body, content_type);
  if (sniffed.encoding == "UTF-8" && is_valid_utf8(std::string_view(body).substr(sniffed.bom_length))) {
    // Erasing shifts the remaining bytes to the front in place, and does nothing when there was no
    // mark.
    body.erase(0, sniffed.bom_length);
    return std::move(body);
  }
  return decode_as(std::string_view(body).substr(sniffed.bom_length), sniffed.encoding);
}

}  // namespace core
