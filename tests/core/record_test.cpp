#include "core/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  static constexpr std::string_view record_name = "Size";
  static constexpr auto fields() {
    return std::tuple{core::field("width", &Size::width), core::field("height", &Size::height)};
  }
  bool operator==(const Size&) const = default;
};

struct Sample {
  std::string name;
  std::optional<std::string> note;
  std::uint16_t edge = 0;
  std::optional<double> quality;
  std::vector<Size> sizes;
  std::optional<Size> first;
  std::string theme = "system";
  std::optional<bool> keep = true;
  static constexpr std::string_view record_name = "Sample";
  static constexpr auto fields() {
    return std::tuple{core::field("name", &Sample::name),         core::field("note", &Sample::note),
                      core::field("edge", &Sample::edge),         core::field("quality", &Sample::quality),
                      core::field("sizes", &Sample::sizes),       core::omitted("first", &Sample::first),
                      core::defaulted("theme", &Sample::theme),   core::defaulted("keep", &Sample::keep)};
  }
};

struct Integers {
  std::uint16_t a = 0;
  std::uint32_t b = 0;
  std::uint64_t c = 0;
  std::int32_t d = 0;
  static constexpr std::string_view record_name = "Integers";
  static constexpr auto fields() {
    return std::tuple{core::defaulted("a", &Integers::a), core::defaulted("b", &Integers::b),
                      core::defaulted("c", &Integers::c), core::defaulted("d", &Integers::d)};
  }
};

TEST(Record, ReadsObjectForm) {
  auto r = core::read_json_text<Sample>(
      R"({"extra":[1,{"x":null}],"name":"n","note":null,"edge":65535,"quality":90,"sizes":[{"width":1,"height":2}],
          "first":{"height":4,"width":3,"depth":9},"theme":"dark","keep":null})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->name, "n");
  EXPECT_EQ(r->note, std::nullopt);
  EXPECT_EQ(r->edge, 65535);
  EXPECT_EQ(r->quality, 90.0);
  EXPECT_EQ(r->sizes, (std::vector<Size>{{1, 2}}));
  EXPECT_EQ(r->first, (Size{3, 4}));
  EXPECT_EQ(r->theme, "dark");
  EXPECT_EQ(r->keep, std::nullopt) << "null empties a defaulted optional";
}

TEST(Record, AbsentFieldsByPresence) {
  auto r = core::read_json_text<Sample>(R"({"name":"n","edge":0,"sizes":[]})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->note, std::nullopt) << "an optional field may be absent";
  EXPECT_EQ(r->first, std::nullopt);
  EXPECT_EQ(r->theme, "system") << "absent keeps the default";
  EXPECT_EQ(r->keep, true);
}

TEST(Record, ReadsArrayForm) {
  auto r = core::read_json_text<Sample>(R"(["n","a note",7,0.5,[[5,6]],null,"light"])");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->note, "a note");
  EXPECT_EQ(r->edge, 7);
  EXPECT_EQ(r->sizes, (std::vector<Size>{{5, 6}}));
  EXPECT_EQ(r->first, std::nullopt);
  EXPECT_EQ(r->theme, "light");
  EXPECT_EQ(r->keep, true) << "missing trailing elements keep their defaults";
}

struct Refusal {
  const char* name;
  std::string text;
  std::string error;
};

TEST(Record, Refusals) {
  const Refusal cases[] = {
      {"missing required", R"({"note":"x","edge":1,"sizes":[]})", "missing field `name`"},
      {"missing nested", R"({"name":"n","edge":1,"sizes":[{"width":1}]})", "missing field `height`"},
      {"duplicate key", R"({"name":"n","edge":1,"name":"m","sizes":[]})", "duplicate field `name`"},
      {"duplicate of an absent-able key", R"({"name":"n","edge":1,"sizes":[],"theme":"a","theme":"b"})",
       "duplicate field `theme`"},
      {"first fault in document order", R"({"edge":-1,"name":5,"sizes":[]})",
       "invalid value: integer `-1`, expected u16"},
      {"null where a text belongs", R"({"name":null,"edge":1,"sizes":[]})",
       "invalid type: null, expected a string"},
      {"number where a text belongs", R"({"name":12,"edge":1,"sizes":[]})",
       "invalid type: integer `12`, expected a string"},
      {"text where a number belongs", R"({"name":"n","edge":"1","sizes":[]})",
       "invalid type: string \"1\", expected u16"},
      {"text with escapes in the message", R"({"name":"n","edge":"a\"b\\c\nd","sizes":[]})",
       "invalid type: string \"a\\\"b\\\\c\\nd\", expected u16"},
      {"boolean where a float belongs", R"({"name":"n","edge":1,"quality":true,"sizes":[]})",
       "invalid type: boolean `true`, expected f64"},
      {"object where a list belongs", R"({"name":"n","edge":1,"sizes":{}})", "invalid type: map, expected a sequence"},
      {"null where a list belongs", R"({"name":"n","edge":1,"sizes":null})", "invalid type: null, expected a sequence"},
      {"text where a record belongs", R"({"name":"n","edge":1,"sizes":["big"]})",
       "invalid type: string \"big\", expected struct Size"},
      {"not an object at all", R"(true)", "invalid type: boolean `true`, expected struct Sample"},
      {"array form too short", R"(["n"])", "invalid length 1, expected struct Sample with 8 elements"},
      {"array form too long", R"(["n",null,1,null,[],null,"t",true,9])",
       "invalid length 9, expected fewer elements in array"},
      {"nested array form too short", R"({"name":"n","edge":1,"sizes":[[1]]})",
       "invalid length 1, expected struct Size with 2 elements"},
      {"parse fault keeps its place", "{\"name\":\"n\",\n\"edge\":01}", "invalid number at line 2 column 9"},
  };
  for (const auto& c : cases) {
    auto r = core::read_json_text<Sample>(c.text);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(Record, IntegerKindsAndRanges) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> error;  // empty when accepted
  };
  const Case cases[] = {
      {"u16 largest", R"({"a":65535})", std::nullopt},
      {"u16 beyond", R"({"a":65536})", "invalid value: integer `65536`, expected u16"},
      {"u16 negative", R"({"a":-1})", "invalid value: integer `-1`, expected u16"},
      {"u16 tiny fraction", R"({"a":1.5e-7})", "invalid type: floating point `0.00000015`, expected u16"},
      {"u16 fraction", R"({"a":1.5})", "invalid type: floating point `1.5`, expected u16"},
      {"u16 exponent", R"({"a":1e3})", "invalid type: floating point `1000.0`, expected u16"},
      {"u16 whole fraction", R"({"a":2.0})", "invalid type: floating point `2.0`, expected u16"},
      {"u16 negative zero", R"({"a":-0})", "invalid type: floating point `-0.0`, expected u16"},
      {"u32 largest", R"({"b":4294967295})", std::nullopt},
      {"u32 beyond", R"({"b":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"u64 largest", R"({"c":18446744073709551615})", std::nullopt},
      {"u64 beyond", R"({"c":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"u64 negative", R"({"c":-1})", "invalid value: integer `-1`, expected u64"},
      {"u64 huge exponent", R"({"c":1e300})",
       "invalid type: floating point `1" + std::string(300, '0') + ".0`, expected u64"},
      {"i32 smallest", R"({"d":-2147483648})", std::nullopt},
      {"i32 below", R"({"d":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {"i32 above", R"({"d":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {"i32 fraction", R"({"d":-1.5})", "invalid type: floating point `-1.5`, expected i32"},
  };
  for (const auto& c : cases) {
    auto r = core::read_json_text<Integers>(c.text);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error();
    }
  }
  auto limits = core::read_json_text<Integers>(R"([65535,4294967295,18446744073709551615,-2147483648])");
  ASSERT_TRUE(limits.has_value());
  EXPECT_EQ(limits->a, 65535);
  EXPECT_EQ(limits->b, 4294967295u);
  EXPECT_EQ(limits->c, 18446744073709551615u);
  EXPECT_EQ(limits->d, -2147483648);
}

TEST(Record, WritesInDeclaredOrder) {
  Sample s;
  s.name = "n";
  s.edge = 7;
  s.quality = 90;
  s.sizes = {{1, 2}};
  EXPECT_EQ(core::write_json(s),
            R"({"name":"n","note":null,"edge":7,"quality":90.0,"sizes":[{"width":1,"height":2}],"theme":"system","keep":true})")
      << "an omitted optional is left out while empty, a plain one is written as null";
  s.first = Size{3, 4};
  s.sizes.clear();
  s.keep.reset();
  EXPECT_EQ(core::write_json(s, core::json::Style::pretty),
            "{\n  \"name\": \"n\",\n  \"note\": null,\n  \"edge\": 7,\n  \"quality\": 90.0,\n  \"sizes\": [],\n"
            "  \"first\": {\n    \"width\": 3,\n    \"height\": 4\n  },\n  \"theme\": \"system\",\n  \"keep\": null\n}");
}

TEST(Record, WrittenRecordReadsBack) {
  Sample s;
  s.name = "\xE4\xB8\xAD \"quoted\"\n";
  s.note = "\x01";
  s.edge = 65535;
  s.quality = 0.92;
  s.sizes = {{0, 4294967295u}};
  auto back = core::read_json_text<Sample>(core::write_json(s, core::json::Style::pretty));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->name, s.name);
  EXPECT_EQ(back->note, s.note);
  EXPECT_EQ(back->quality, 0.92);
  EXPECT_EQ(back->sizes, s.sizes);
}

// A record given up to the writer writes as the same record copied would; its long
// plain text (an image) becomes the JSON text's buffer when it has room, with what
// precedes it moved in front; a long text with escapes and a short one are copied.
TEST(Record, WrittenWhenGivenUpAsWhenCopied) {
  struct Case {
    const char* name;
    std::string note;
    bool room;            // the text's buffer has room for what goes around it
    bool becomes_buffer;  // the written text is the note's buffer
  };
  const Case cases[] = {
      {"long plain text with room", std::string(100'000, 'Q'), true, true},
      {"long plain text without room", std::string(100'000, 'Q'), false, false},
      {"long text with escapes", std::string(100'000, 'Q') + "\"\n", true, false},
      {"short text", "short", true, false},
  };
  for (const Case& c : cases) {
    Sample s;
    s.name = "n";
    s.sizes = {{1, 2}};
    s.note = c.note;
    const std::string copied = core::write_json(s);
    if (c.room) s.note->reserve(c.note.size() + 4096);
    const char* buffer = s.note->data();
    const std::string taken = core::write_json_taking(std::move(s));
    EXPECT_EQ(taken, copied) << c.name;
    EXPECT_EQ(taken.data() == buffer, c.becomes_buffer) << c.name;
  }
}

}  // namespace
