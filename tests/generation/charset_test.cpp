/*
 * Checks that response bytes in many encodings come out as UTF-8 text. A byte order mark decides
 * first, then the charset of the content type, then UTF-8 as the fallback, and malformed input
 * turns into U+FFFD instead of an error. decode_text and decode_body must agree on the text;
 * decode_body takes over the string it is given, so it is also held to reusing that buffer when
 * the bytes are already valid UTF-8.
 */
#include "core/charset.h"

#include <gtest/gtest.h>

namespace {

TEST(Charset, DecodesByContentTypeWithBomFirst) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string_view> content_type;
    std::string text;
  };
  // Some literals are split in two because a hex escape takes every hex digit that follows:
  // written in one piece, \xFF and the letter b would be read as a single escape.
  const Case cases[] = {
      {"no content type is UTF-8", "\xE4\xB8\xAD", std::nullopt, "中"},
      {"GBK body", "\xD6\xD0\xCE\xC4", "application/json; charset=GBK", "中文"},
      {"gb2312 label means GBK", "\xD6\xD0", "text/plain;charset=gb2312", "中"},
      {"quoted label with blanks", "\xD6\xD0", "text/plain; Charset=\" gbk \"", "中"},
      {"unknown label falls back to UTF-8", "\xE4\xB8\xAD", "text/plain; charset=klingon", "中"},
      {"latin1 label is windows-1252", "\x80", "text/plain; charset=latin1", "€"},
      {"UTF-8 BOM over a GBK label", "\xEF\xBB\xBF\xE4\xB8\xAD", "text/plain; charset=gbk", "中"},
      {"UTF-16LE BOM over a UTF-8 label", std::string("\xFF\xFE\x2D\x4E", 4), "text/plain; charset=utf-8", "中"},
      {"UTF-16BE BOM without a label", std::string("\xFE\xFF\x4E\x2D", 4), std::nullopt, "中"},
      {"utf-16 label is little-endian", std::string("\x2D\x4E", 2), "text/plain; charset=utf-16", "中"},
      {"invalid UTF-8 becomes U+FFFD",
       "a\xFF"
       "b",
       std::nullopt,
       "a\xEF\xBF\xBD"
       "b"},
      {"truncated sequence at the end", "a\xE4\xB8", std::nullopt, "a\xEF\xBF\xBD"},
      {"GBK cut inside a character", "a\xD6", "text/plain; charset=gbk", "a\xEF\xBF\xBD"},
      {"Shift_JIS", "\x82\xA0", "text/plain; charset=sjis", "あ"},
      {"Big5", "\xA4\xA4", "text/plain; charset=big5", "中"},
      {"EUC-KR", "\xB0\xA1", "text/plain; charset=euc-kr", "가"},
      {"ISO-8859-16 decoded by hand", "\xA4\xAA", "text/plain; charset=iso-8859-16", "€Ș"},
      {"x-user-defined", "\x80", "text/plain; charset=x-user-defined", "\xEF\x9E\x80"},
      {"replacement label gives one U+FFFD", "abc", "text/plain; charset=iso-2022-kr", "\xEF\xBF\xBD"},
      {"empty body", "", "text/plain; charset=gbk", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::decode_text(c.bytes, c.content_type), c.text) << c.name;
    // The explicit copy leaves the row intact, since decode_body consumes its argument.
    EXPECT_EQ(core::decode_body(std::string(c.bytes), c.content_type), c.text) << c.name << " (body handed over)";
  }
}

// GBK and gb18030 labels both decode with the standard's gb18030 decoder: its
// four-byte area, its single-byte euro sign, its current two-byte mappings and its
// rule for which bytes of a bad sequence are read again.
TEST(Charset, GbkAndGb18030DecodeAsTheStandardSays) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // A four-byte code is a mixed-radix number with digits counted from 0x81, 0x30, 0x81 and 0x30.
  // 81 30 81 39 is therefore pointer 9, nine places after U+0080, which gives U+0089. In the rows
  // on bad sequences, bytes after the lead are decoded again: 81 30 20 yields U+FFFD, then the
  // digit 0, then a space, so plain text after a damaged character is not swallowed.
  const Case cases[] = {
      {"four bytes: first pointer", "\x81\x30\x81\x30", "\u0080"},
      {"four bytes: inside a range", "\x81\x30\x81\x39", "\u0089"},
      {"four bytes: U+FE10 by its old code", "\x84\x31\x82\x36", "\uFE10"},
      {"four bytes: last BMP pointer", "\x84\x31\xA4\x39", "\uFFFF"},
      {"four bytes: the special pointer", "\x81\x35\xF4\x37", "\uE7C7"},
      {"four bytes: first supplementary", "\x90\x30\x81\x30", "\U00010000"},
      {"four bytes: last code point", "\xE3\x32\x9A\x35", "\U0010FFFF"},
      {"four bytes: past the last code point", "\xE3\x32\x9A\x36", "\uFFFD"},
      {"four bytes: between the two areas", "\x84\x31\xA5\x30", "\uFFFD"},
      {"single byte 0x80 is the euro sign",
       "a\x80"
       "b",
       "a\u20ACb"},
      {"single byte 0xFF", "\xFF", "\uFFFD"},
      {"0xA3 0xA0 is the ideographic space", "\xA3\xA0", "\u3000"},
      {"0xA8 0xBC", "\xA8\xBC", "\u1E3F"},
      {"vertical comma of GB 18030-2022", "\xA6\xD9", "\uFE10"},
      {"vertical ideographic full stop", "\xA6\xDA", "\uFE12"},
      {"ideograph of GB 18030-2022", "\xFE\x59", "\u9FB4"},
      {"ASCII trail byte is read again", "\x81\x7F", "\uFFFD\x7F"},
      {"non-ASCII bad trail byte is taken",
       "\x81\xFF"
       "a",
       "\uFFFDa"},
      {"bad third byte: second and third read again", "\x81\x30\x20", "\uFFFD0 "},
      {"bad fourth byte: the rest read again", "\x81\x30\x81\x20", "\uFFFD0\uFFFD "},
      {"cut after the lead", "a\x81", "a\uFFFD"},
      {"cut inside four bytes", "\x81\x30\x81", "\uFFFD"},
  };
  // Running one table under three labels shows that gbk and gb2312 do not get a narrower decoder
  // than gb18030.
  for (std::string_view label : {"gbk", "gb18030", "gb2312"}) {
    const std::string type = "text/html; charset=" + std::string(label);
    for (const auto& c : cases) EXPECT_EQ(core::decode_text(c.bytes, type), c.text) << label << ": " << c.name;
  }
}

TEST(Charset, ValidUtf8BodyIsMovedThroughWithoutACopy) {
  // The text must be long: short strings are commonly stored inside the string object, and moving
  // one would change its data address even without a copy. Replacing three letters with one
  // three-byte character keeps the size at 1 << 20.
  std::string body(1 << 20, 'x');
  body.replace(0, 3, "\xE4\xB8\xAD");
  const char* const buffer = body.data();
  const std::string text = core::decode_body(std::move(body), "application/json; charset=utf-8");
  EXPECT_EQ(text.data(), buffer);
  EXPECT_EQ(text.size(), std::size_t{1} << 20);

  std::string with_bom = "\xEF\xBB\xBF" + std::string(1 << 20, 'y');
  const char* const bom_buffer = with_bom.data();
  const std::string without = core::decode_body(std::move(with_bom), std::nullopt);
  // The mark has to be removed in place, by shifting the rest down three bytes, for the address to
  // stay the same.
  EXPECT_EQ(without.data(), bom_buffer);
  EXPECT_EQ(without, std::string(1 << 20, 'y'));
}

// UTF-16 labels and those of the replacement encoding are left out because they do not decode
// ASCII bytes to themselves.
TEST(Charset, EveryLabelOfAnAsciiCompatibleEncodingDecodesAscii) {
  for (std::string_view label :
       {"utf8",   "866",         "l2",      "latin3",    "iso-8859-4",      "cyrillic", "arabic",      "greek",
        "hebrew", "logical",     "latin6",  "iso885913", "iso8859-14",      "l9",       "iso-8859-16", "koi",
        "koi8-u", "mac",         "tis-620", "cp1250",    "x-cp1251",        "ascii",    "cp1253",      "latin5",
        "cp1255", "cp1256",      "cp1257",  "cp1258",    "x-mac-ukrainian", "chinese",  "gb18030",     "cn-big5",
        "euc-jp", "iso-2022-jp", "ms932",   "korean",    "x-user-defined"}) {
    const std::string type = "text/plain; charset=" + std::string(label);
    EXPECT_EQ(core::decode_text("plain {\"a\":1}", type), "plain {\"a\":1}") << label;
  }
}

TEST(Charset, LabelsAreMatchedWithoutCaseOrSurroundingBlanks) {
  EXPECT_EQ(core::encoding_for_label(" UTF-8\t"), "UTF-8");
  EXPECT_EQ(core::encoding_for_label("Windows-31J"), "Shift_JIS");
  EXPECT_EQ(core::encoding_for_label("utf-7"), std::nullopt);
  // Blanks are dropped at the ends only; one inside the label makes it unknown.
  EXPECT_EQ(core::encoding_for_label("utf 8"), std::nullopt);
  EXPECT_EQ(core::charset_parameter("application/json"), std::nullopt);
  // The first charset wins, and its text is returned without a check that it names a known
  // encoding.
  EXPECT_EQ(core::charset_parameter("text/html; q=1; charset=a; charset=b"), "a");
}

}  // namespace
