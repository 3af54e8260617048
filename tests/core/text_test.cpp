#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Text, TrimUnicode) {
  const std::pair<std::string, std::string> cases[] = {
      {"  abc\t\n", "abc"},
      {"\xE3\x80\x80photo\xC2\xA0", "photo"},  // ideographic space, no-break space
      {"\xE2\x80\x8B"
       "a\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B"},                     // zero-width space is not white space
      {"\xE2\x80\xA8 a b \xC2\x85", "a b"},  // line separator, next line
      {" \t ", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(core::trim_unicode(in), out) << in;
}

TEST(Text, ToLowerUnicode) {
  const std::pair<std::string, std::string> cases[] = {
      {"PIC.JPG", "pic.jpg"},
      {"\xC3\x80"
       "B",
       "\xC3\xA0"
       "b"},                                                     // À
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ becomes two characters
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(core::to_lower_unicode(in), out) << in;
}

TEST(Text, FirstAndLastScalars) {
  const std::string text =
      "a\xE4\xB8\xAD"
      "b\xF0\x9F\x98\x80";  // a 中 b 😀
  EXPECT_EQ(core::first_scalars(text, 2), "a\xE4\xB8\xAD");
  EXPECT_EQ(core::last_scalars(text, 2), "b\xF0\x9F\x98\x80");
  EXPECT_EQ(core::first_scalars(text, 0), "");
  EXPECT_EQ(core::last_scalars(text, 0), "");
  EXPECT_EQ(core::first_scalars(text, 9), text);
  EXPECT_EQ(core::last_scalars(text, 9), text);
}

TEST(Text, LossyUtf8ReplacesMaximalSubparts) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xE4\xB8\xAD", "plain \xE4\xB8\xAD"},
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"x\xE2\x82", "x" + r},               // cut short at the end
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xFF", r},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(core::lossy_utf8(in), out) << in;
    EXPECT_EQ(core::is_valid_utf8(in), in == out) << in;
  }
}

}  // namespace
