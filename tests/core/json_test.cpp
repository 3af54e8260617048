/*
 * Holds core::json to exact results: the wording and position of errors, the nesting limit,
 * numbers kept in their written spelling, and strings that survive escaping. Texts go through
 * parse() or parse_taking() into a tree of values, and write(), Writer, append_escaped() or
 * append_double() produce text, which is compared with a literal or parsed back. A failed ASSERT
 * ends its test before a missing value is dereferenced, while EXPECT lets the other rows of a
 * table run.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

namespace {

using core::json::Type;

struct Refused {
  const char* name;
  std::string text;
  std::string error;
};

TEST(JsonParse, RefusesWhatStrictJsonRefuses) {
  const Refused cases[] = {
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"white space only", " \n", "EOF while parsing a value at line 2 column 0"},
      {"trailing comma in array", "[1,]", "trailing comma at line 1 column 4"},
      {"trailing comma in object", "{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"unquoted key", "{a:1}", "key must be a string at line 1 column 2"},
      {"single quotes", "'a'", "expected value at line 1 column 1"},
      {"leading zero", "01", "invalid number at line 1 column 2"},
      {"plus sign", "+1", "expected value at line 1 column 1"},
      {"bare fraction point", "1.", "EOF while parsing a value at line 1 column 2"},
      {"fraction without digits", "[1.e5]", "invalid number at line 1 column 4"},
      {"number beyond f64", "1e400", "number out of range at line 1 column 1"},
      {"misspelt literal", "trUe", "expected ident at line 1 column 3"},
      {"cut literal", "nul", "EOF while parsing a value at line 1 column 3"},
      {"text after the value", "{} x", "trailing characters at line 1 column 4"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"raw line break in a string", "\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"unknown escape", "\"\\x\"", "invalid escape at line 1 column 3"},
      {"unicode escape cut by the end", "\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"unicode escape with a non-hex digit", "[\"\\u12x4\"]", "invalid escape at line 1 column 8"},
      {"unterminated string", "\"abc", "EOF while parsing a string at line 1 column 4"},
      {"invalid utf-8 in a string", "\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"lone low surrogate", "\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"high surrogate alone", "\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"high surrogate then a letter escape", "\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"high surrogate then no low one", "\"\\uD800\\u0041\"",
       "lone leading surrogate in hex escape at line 1 column 13"},
      {"unclosed array", "[1", "EOF while parsing a list at line 1 column 2"},
      {"unclosed object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
  };
  for (const auto& c : cases) {
    auto got = core::json::parse(c.text);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().describe(), c.error) << c.name;
  }
}

TEST(JsonParse, NestingStopsAtTheDepthLimit) {
  // 127 open containers is the deepest nesting accepted.
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(core::json::parse(deepest).has_value());
  // Arrays and objects share one limit: 63 arrays, one object and 63 more arrays make 127.
  const std::string mixed =
      std::string(63, '[') + "{\"a\":" + std::string(63, '[') + std::string(63, ']') + "}" + std::string(63, ']');
  EXPECT_TRUE(core::json::parse(mixed).has_value());
  auto too_deep = core::json::parse(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(too_deep.has_value());
  // Column 128 is the bracket that goes one too deep, so the refusal comes on opening, before
  // anything is closed.
  EXPECT_EQ(too_deep.error().describe(), "recursion limit exceeded at line 1 column 128");
  // Far past the limit the parser must refuse, not run out of stack.
  EXPECT_FALSE(core::json::parse(std::string(1'000'000, '[')).has_value());
}

TEST(JsonParse, KeepsStringsSurrogatesAndNumbersAsWritten) {
  // The surrogate pair joins to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, the four bytes F0 9F 98
  // 80. The last number is 2^64, one more than an unsigned 64-bit integer holds.
  auto doc = core::json::parse(
      R"({"s":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","n":[0,-0,1.50,1e3,-12,18446744073709551616],"s":true})");
  ASSERT_TRUE(doc.has_value()) << doc.error().describe();
  ASSERT_EQ(doc->members.size(), 3u) << "a key given twice is kept twice";
  EXPECT_EQ(doc->members[0].second.text, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  // The later `s` is `true`, so the type tells which of the two members was found.
  EXPECT_EQ(doc->find("s")->type, Type::string) << "find gives the first";
  const auto& n = doc->members[1].second.items;
  ASSERT_EQ(n.size(), 6u);
  const char* literals[] = {"0", "-0", "1.50", "1e3", "-12", "18446744073709551616"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(n[i].text, literals[i]);
  using K = core::json::Number::Kind;
  EXPECT_EQ(n[0].number().kind, K::unsigned_int);
  EXPECT_EQ(n[1].number().kind, K::floating) << "-0 is a float";
  EXPECT_EQ(n[2].number().kind, K::floating);
  EXPECT_EQ(n[3].number().kind, K::floating) << "an exponent makes a float";
  EXPECT_EQ(n[4].number().i, -12);
  EXPECT_EQ(n[5].number().kind, K::floating) << "beyond 64 bits";
  EXPECT_EQ(core::json::parse(" \t\r\n\"x\" \r\n")->text, "x");
}

TEST(JsonWrite, CompactAndPrettyForms) {
  auto doc = core::json::parse(R"({"a":[1,{"b":null}],"e":[],"o":{},"s":"\u0001\"","f":1e3,"g":0.92})");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(core::json::write(*doc), R"({"a":[1,{"b":null}],"e":[],"o":{},"s":"\u0001\"","f":1e3,"g":0.92})");
  // Pretty form indents by two spaces a level, yet keeps empty containers as `[]` and `{}` on one
  // line.
  EXPECT_EQ(core::json::write(*doc, core::json::Style::pretty),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"e\": [],\n  \"o\": {},\n"
            "  \"s\": \"\\u0001\\\"\",\n  \"f\": 1e3,\n  \"g\": 0.92\n}");
}

TEST(JsonWrite, NumbersComeBackAsTheyWereWritten) {
  // These spellings would be lost by going through a double: `1.50` would drop its zero and the
  // 23-digit integer its last digits. The value must therefore carry the literal's text.
  for (const char* number : {"12345678901234567890123", "1e3", "-0", "1.50", "-0.0", "1E+2", "18446744073709551615",
                             "-9223372036854775809", "0.30000000000000004", "5e-324"}) {
    auto doc = core::json::parse(fmt::format("[{}]", number));
    ASSERT_TRUE(doc.has_value()) << number;
    EXPECT_EQ(core::json::write(*doc), fmt::format("[{}]", number));
  }
}

// Long texts are scanned eight bytes at a time: a character that must be escaped (or,
// when reading, one outside ASCII) at every place of a word and across a word's end
// survives writing and reading back; so does a large text, which is written in one go.
TEST(JsonText, EveryEscapeAtEveryPlaceOfALongText) {
  // The NUL needs the (count, char) constructor, as a "\0" literal would convert to an empty
  // string.
  const std::string specials[] = {"\"",  "\\", "\n", std::string(1, '\0'), "\x1f", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                  "\x7f"};
  for (const std::string& special : specials) {
    // Forty offsets take the special character through all eight places of a word, five times
    // over.
    for (std::size_t at = 0; at < 40; ++at) {
      const std::string text = std::string(at, 'Q') + special + std::string(40 - at, '9') + special;
      std::string written;
      core::json::append_escaped(written, text);
      auto back = core::json::parse(written);
      ASSERT_TRUE(back.has_value()) << written << ": " << back.error().describe();
      EXPECT_EQ(back->text, text) << "at " << at;
    }
  }
  // 3 << 20 is 3 MiB.
  std::string large(3 << 20, 'A');
  // The step is odd, so line feeds and quotes alternate: 0 gives a line feed, 65537 a quote. It is
  // also 1 modulo 8, so each replaced byte sits one place further within its word.
  for (std::size_t i = 0; i < large.size(); i += 65'537) large[i] = i % 2 ? '"' : '\n';
  core::json::Writer w;
  w.begin_object();
  w.key("data");
  w.string(large);
  w.key("after");
  w.u64(1);
  w.end_object();
  auto doc = core::json::parse(w.text());
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->find("data")->text, large);
  EXPECT_EQ(doc->find("after")->text, "1");
}

// A text given up to the parser: the first long string without escapes is the text's
// own buffer afterwards, the rest reads as parse() reads it; a failure leaves the text.
TEST(JsonText, ParseTakingMovesTheFirstLongPlainString) {
  // All three are long, but the escaped one comes first and must be passed over; `second` shows
  // that a later plain string is still read properly.
  const std::string image(100'000, 'i'), escaped = std::string(70'000, 'e') + "\\n", second(80'000, 's');
  const std::string text =
      R"({"short":"a","esc":")" + escaped + R"(","parts":[{"data":")" + image + R"("},")" + second + R"("],"é":"ü"})";
  std::string given = text;
  // Taken before the move, to recognise the same allocation afterwards.
  const char* buffer = given.data();
  auto taken = core::json::parse_taking(std::move(given));
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, *core::json::parse(text));
  const auto& data = taken->find("parts")->items[0].find("data")->text;
  EXPECT_EQ(data, image);
  // The image began well inside the text, so its bytes must have been shifted to the front of the
  // buffer.
  EXPECT_EQ(data.data(), buffer) << "the image was copied";
  EXPECT_EQ(taken->find("esc")->text, std::string(70'000, 'e') + "\n");

  // One text fails after the long string is complete, the other inside it.
  for (const std::string& bad : {R"({"data":")" + image + R"(",})", R"({"data":")" + image}) {
    std::string kept = bad;
    auto failed = core::json::parse_taking(std::move(kept));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().describe(), core::json::parse(bad).error().describe());
    // Reading `kept` after std::move is intended: a refused text must come back byte for byte, so
    // a failure may not leave its bytes shifted.
    EXPECT_EQ(kept, bad);
  }
}

TEST(JsonWrite, DoublesInTheShortestForm) {
  // Whole numbers get `.0` so that they still read as floating. Exponents begin at 1e16, while
  // 1e15 is spelled out; small values switch somewhere between 0.0001 and 1.5e-7. Infinity has no
  // JSON form and becomes null.
  const std::pair<double, const char*> cases[] = {
      {90, "90.0"},        {0.92, "0.92"},
      {-1.5, "-1.5"},      {0.1 + 0.2, "0.30000000000000004"},
      {1e16, "1e16"},      {1e15, "1000000000000000.0"},
      {1e21, "1e21"},      {1.5e-7, "1.5e-7"},
      {0.0001, "0.0001"},  {-0.0, "-0.0"},
      {1.0 / 0.0, "null"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    core::json::append_double(out, value);
    EXPECT_EQ(out, text) << text;
  }
}

}  // namespace

namespace {

// Bytes that are not UTF-8 travel as \udcXX escapes where a text asks for it, and
// only there.
TEST(JsonBytes, EscapedBytesComeBackAsTheSameBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string written;
  };
  const Case cases[] = {
      {"a lone byte", "/home/u/\xFF", R"("/home/u/\udcff")"},
      {"a cut sequence", "a\xC3(", R"("a\udcc3(")"},
      {"an encoded surrogate", "\xED\xA0\x80", R"("\udced\udca0\udc80")"},
      {"an overlong slash", "\xC0\xAF", R"("\udcc0\udcaf")"},
      {"valid UTF-8 stays", "相册 é 😀", R"("相册 é 😀")"},
      {"controls as usual", "\t\x01", R"("\t\u0001")"},
  };
  using core::json::Bytes;
  for (const auto& c : cases) {
    std::string out;
    core::json::append_escaped(out, c.bytes, Bytes::escaped);
    EXPECT_EQ(out, c.written) << c.name;
    auto back = core::json::parse(out, Bytes::escaped);
    ASSERT_TRUE(back.has_value()) << c.name;
    EXPECT_EQ(back->text, c.bytes) << c.name;
  }
  // Hides the outer Refused within this test.
  struct Refused {
    const char* text;
    Bytes bytes;
  };
  for (const auto& r : {Refused{R"("\udcff")", Bytes::utf8_only}, Refused{R"("\udc7f")", Bytes::escaped},
                        Refused{R"("\ud800")", Bytes::escaped}, Refused{"\"\xFF\"", Bytes::escaped}}) {
    EXPECT_FALSE(core::json::parse(r.text, r.bytes).has_value()) << r.text;
  }
}

}  // namespace
