/*
 * Pins down core::encode_base64 and core::decode_base64 with tables of fixed text and bytes, then
 * plays the two against each other on longer inputs. Decoding yields either the bytes or an error
 * text, and the exact wording of that text, with its offset, is part of what is tested. The later
 * tests use the encoder to judge the decoder, so they rely on the encoder's own table holding.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "core/image_types.h"

namespace {

// A pair used in both directions: decoding text must give bytes, and encoding bytes must give
// text. std::string lets a row hold zero bytes, as std::string(3, '\0') does.
struct Decoded {
  const char* name;
  std::string text;
  std::string bytes;
};

TEST(Base64, DecodesCanonicalText) {
  const Decoded cases[] = {
      {"empty", "", ""},
      {"three bytes", "QUJD", "ABC"},
      {"one pad", "QUI=", "AB"},
      {"two pads", "QQ==", "A"},
      {"several quads", "SGVsbG8gV29ybGQh", "Hello World!"},
      {"plus and slash", "+/+/", "\xFB\xFF\xBF"},
      {"zero bytes", "AAAA", std::string(3, '\0')},
      {"long run then pad", "QUJDQUJDQUJDQUJDQUJDQQ==", "ABCABCABCABCABCA"},
  };
  for (const auto& c : cases) {
    auto got = core::decode_base64(c.text);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.bytes) << c.name;
  }
}

// description is compared as a whole. The symbol is the byte's decimal value and the offset counts
// from 0 over the whole text: in QUJDQUJDQUJDQ*JDQUJD the * is byte 42 at offset 13.
struct Fault {
  const char* name;
  std::string text;
  std::string description;
};

TEST(Base64, DescribesEachFault) {
  // The rows also fix which fault is named when several apply. Q!JD\n has five bytes and names the
  // last one, not the ! at offset 1, while the six bytes of QUJD\n\n name the first line break.
  // QR== fails because R is 17, binary 010001: two symbols carry 12 bits for one byte, and the
  // four bits left over must be zero.
  const Fault cases[] = {
      {"padding missing", "QUI", "Invalid padding"},
      {"one pad where two belong", "QQ=", "Invalid padding"},
      {"no pad after two symbols", "QUJDQQ", "Invalid padding"},
      {"trailing line break", "QUJD\n", "Invalid symbol 10, offset 4."},
      {"trailing line break wins over an earlier fault", "Q!JD\n", "Invalid symbol 10, offset 4."},
      {"line break inside", "QU\nJD", "Invalid symbol 10, offset 2."},
      {"two line breaks at the end", "QUJD\n\n", "Invalid symbol 10, offset 4."},
      {"space between quads", "QUJD QUJD", "Invalid symbol 32, offset 4."},
      {"url-safe symbol", "QUJ-", "Invalid symbol 45, offset 3."},
      {"data prefix", "data:image/png;base64,QUJD", "Invalid symbol 58, offset 4."},
      {"non-ascii byte", "QU\xC3\xA9", "Invalid symbol 195, offset 2."},
      {"fault deep in the body", "QUJDQUJDQUJDQ*JDQUJD", "Invalid symbol 42, offset 13."},
      {"single symbol", "Q", "Invalid input length: 1"},
      {"single symbol after a quad", "QUJDQ", "Invalid input length: 5"},
      {"lone pad", "=", "Invalid symbol 61, offset 0."},
      {"pad second in the group", "Q===", "Invalid symbol 61, offset 1."},
      {"pad second in a short group", "QUJDQ=", "Invalid symbol 61, offset 5."},
      {"symbol after a pad", "QU=D", "Invalid symbol 61, offset 2."},
      {"pad inside an earlier quad", "QUJ=QUJD", "Invalid symbol 61, offset 3."},
      {"padding spilling into a fifth byte", "QUI==", "Invalid symbol 61, offset 3."},
      {"two padded quads", "AA==AA==", "Invalid symbol 61, offset 2."},
      {"low bits set after two symbols", "QR==", "Invalid last symbol 82, offset 1."},
      {"low bits set after three symbols", "QUJ=", "Invalid last symbol 74, offset 2."},
      {"low bits set after a long body", "QUJDQUJDQUJDQR==", "Invalid last symbol 82, offset 13."},
  };
  for (const auto& c : cases) {
    auto got = core::decode_base64(c.text);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.description) << c.name;
  }
}

TEST(Base64, EncodesWithPadding) {
  const Decoded cases[] = {
      {"empty", "", ""},
      {"one byte", "Zg==", "f"},
      {"two bytes", "Zm8=", "fo"},
      {"three bytes", "Zm9v", "foo"},
      {"four bytes", "Zm9vYg==", "foob"},
      {"five bytes", "Zm9vYmE=", "fooba"},
      {"six bytes", "Zm9vYmFy", "foobar"},
      {"high bytes", "+/+/", "\xFB\xFF\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::encode_base64(c.bytes), c.text) << c.name;
}

// Long inputs go through the block encoder: it must agree with encoding each
// three bytes on their own.
TEST(Base64, LongInputEncodesAsItsPieces) {
  std::string bytes;
  // Three runs of 256 bytes; i / 256 shifts each run by one, so index 256 gives 1 where index 0
  // gave 0.
  for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  std::string pieces;
  // Three bytes give four symbols and no padding, so the 256 pieces can simply be joined.
  for (std::size_t i = 0; i < bytes.size(); i += 3) pieces += core::encode_base64(bytes.substr(i, 3));
  EXPECT_EQ(core::encode_base64(bytes), pieces);
}

TEST(Base64, EveryByteValueAndLengthSurvivesTheRoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(255 - i));
  for (std::size_t length = 0; length <= all.size(); ++length) {
    const std::string bytes = all.substr(0, length);
    const std::string text = core::encode_base64(bytes);
    // Each started group of three bytes costs four symbols: length 4 gives 6 / 3 * 4 = 8.
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4) << length;
    auto back = core::decode_base64(text);
    ASSERT_TRUE(back.has_value()) << length << ": " << back.error();
    EXPECT_EQ(*back, bytes) << length;
  }
}

// Long texts go through the block decoders; every byte value at every place of a
// block must be judged and decoded as a lone quad would be.
TEST(Base64, EveryByteAtEveryPlaceOfALongText) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int byte = 0; byte < 256; ++byte) {
    // Stopping at 36 of 48 leaves the last twelve symbols as B, so the rules for the end of a text
    // don't mix in: even = counts as an invalid symbol at its own offset here.
    for (std::size_t at = 0; at < 36; ++at) {
      std::string text(48, 'B');
      text[at] = static_cast<char>(byte);
      auto got = core::decode_base64(text);
      if (alphabet.find(static_cast<char>(byte)) == std::string::npos) {
        ASSERT_FALSE(got.has_value()) << byte << " at " << at;
        EXPECT_EQ(got.error(), "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(at) + ".");
      } else {
        ASSERT_TRUE(got.has_value()) << byte << " at " << at << ": " << got.error();
        EXPECT_EQ(core::encode_base64(*got), text) << byte << " at " << at;
      }
    }
  }
}

TEST(Base64, DecodeOrErrorWrapsTheDescription) {
  EXPECT_EQ(core::decode_base64_or_error("QUJD").value(), "ABC");
  EXPECT_EQ(core::decode_base64_or_error("QUI").error(), "base64 解码失败: Invalid padding");
  EXPECT_EQ(core::decode_base64_or_error("QUJD\r\n").error(), "base64 解码失败: Invalid symbol 13, offset 4.");
}

}  // namespace
