#include "core/ascii.h"

#include <gtest/gtest.h>

namespace {

TEST(Ascii, LowerChangesOnlyAsciiLetters) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"Content-Type", "content-type"},
      {"@AZ[`az{", "@az[`az{"},  // the neighbours of both letter ranges stay
      {"IMAGE/PNG; CHARSET=UTF-8", "image/png; charset=utf-8"},
      {"\xC3\x80\xC3\x89", "\xC3\x80\xC3\x89"},  // À and É are not ASCII
      {"\xE2\x84\xAA", "\xE2\x84\xAA"},          // the Kelvin sign stays, though Unicode lowers it to k
      {std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(core::ascii_lower(text), lower) << text;
}

TEST(Ascii, UpperChangesOnlyAsciiLetters) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"*.jpeg", "*.JPEG"}, {"@AZ[`az{", "@AZ[`AZ{"}, {"abcdef0123", "ABCDEF0123"},
      {"Ã Ã©", "Ã Ã©"},  // à and é are not ASCII
  };
  for (const auto& [text, upper] : cases) EXPECT_EQ(core::ascii_upper(text), upper) << text;
}

TEST(Ascii, EqualIgnoringCase) {
  struct Case {
    const char* name;
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"same", "auto", "auto", true},         {"capitals", "AUTO", "auto", true},
      {"mixed", "xN--", "Xn--", true},        {"hex digits", "ABCDEF0123", "abcdef0123", true},
      {"longer", "auto ", "auto", false},     {"shorter", "aut", "auto", false},
      {"both empty", "", "", true},           {"neighbours are not letters", "@", "`", false},
      {"bracket against Z", "[", "{", false}, {"non-ASCII is not folded", "\xC3\x80", "\xC3\xA0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(core::equal_ignoring_ascii_case(c.b, c.a), c.equal) << c.name << " (reversed)";
  }
}

}  // namespace
