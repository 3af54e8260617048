/*
 * Exercises records, structs that describe their own fields, through reading, writing and two
 * shortcuts that work on the JSON text directly. Each record lists its keys and member pointers in
 * fields(), and that one list drives the object form, the array form, the order of output and the
 * layout the shortcuts expect. Compaction and the search for pretty elements are checked against
 * plain reading and writing, so the slow path defines the right answer. Both also run with input
 * arriving in small parts, which must not change the outcome.
 */
#include "core/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

// The smallest record, used nested. record_name is the name that error messages show, as in
// "expected struct Size".
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  static constexpr std::string_view record_name = "Size";
  // The order here is significant: it is the order keys are written in and the meaning of
  // positions in the array form, where `[5,6]` is width 5 and height 6.
  static constexpr auto fields() {
    return std::tuple{core::field("width", &Size::width), core::field("height", &Size::height)};
  }
  // Needed to compare vectors and optionals of Size in the tests; Sample has no such operator and
  // is checked member by member.
  bool operator==(const Size&) const = default;
};

// Covers the three kinds of presence. A key under core::field must be there unless its member is
// optional, core::omitted is left out of the output while empty, and core::defaulted keeps the
// member's initial value when the key is absent.
struct Sample {
  std::string name;
  std::optional<std::string> note;
  std::uint16_t edge = 0;
  std::optional<double> quality;
  std::vector<Size> sizes;
  std::optional<Size> first;
  std::string theme = "system";
  // Starts as true, not empty, so that an absent key (stays true) can be told from an explicit
  // null (becomes empty).
  std::optional<bool> keep = true;
  static constexpr std::string_view record_name = "Sample";
  static constexpr auto fields() {
    return std::tuple{core::field("name", &Sample::name),       core::field("note", &Sample::note),
                      core::field("edge", &Sample::edge),       core::field("quality", &Sample::quality),
                      core::field("sizes", &Sample::sizes),     core::omitted("first", &Sample::first),
                      core::defaulted("theme", &Sample::theme), core::defaulted("keep", &Sample::keep)};
  }
};

// Every field is defaulted, so a text can name just the one integer it tests.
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
  // Unknown keys, `extra` here and `depth` in the nested record, are skipped whatever they hold.
  // Keys may come in any order: `height` before `width` still gives Size{3, 4}. The integer 90 is
  // accepted for a double.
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
  // Leaves out all that may be absent; `name`, `edge` and `sizes` are the keys that must be
  // present.
  auto r = core::read_json_text<Sample>(R"({"name":"n","edge":0,"sizes":[]})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->note, std::nullopt) << "an optional field may be absent";
  EXPECT_EQ(r->first, std::nullopt);
  EXPECT_EQ(r->theme, "system") << "absent keeps the default";
  EXPECT_EQ(r->keep, true);
}

TEST(Record, ReadsArrayForm) {
  // Seven elements for eight fields, matched by position. The null is `first`, and only the
  // defaulted `keep` is missing at the end.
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

// Faults of shape or range carry no position, whereas a fault of the JSON syntax keeps its line
// and column.
TEST(Record, Refusals) {
  // The first fault met in the text wins, not the first in fields(): with `edge` ahead of `name`,
  // the bad edge is reported. The length in array errors is the number of elements given, and the
  // 8 expected for Sample counts optional and defaulted fields too.
  const Refusal cases[] = {
      {"missing required", R"({"note":"x","edge":1,"sizes":[]})", "missing field `name`"},
      {"missing nested", R"({"name":"n","edge":1,"sizes":[{"width":1}]})", "missing field `height`"},
      {"duplicate key", R"({"name":"n","edge":1,"name":"m","sizes":[]})", "duplicate field `name`"},
      {"duplicate of an absent-able key", R"({"name":"n","edge":1,"sizes":[],"theme":"a","theme":"b"})",
       "duplicate field `theme`"},
      {"first fault in document order", R"({"edge":-1,"name":5,"sizes":[]})",
       "invalid value: integer `-1`, expected u16"},
      {"null where a text belongs", R"({"name":null,"edge":1,"sizes":[]})", "invalid type: null, expected a string"},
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

// Two refusals must stay apart: an integer outside the range is an invalid value, while a number
// that parses as floating is an invalid type, even when it is whole, like `2.0` or `1e3`.
TEST(Record, IntegerKindsAndRanges) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> error;  // empty when accepted
  };
  // 2^64 and `-0` parse as floating, so they fail by type and not by range. Messages spell floats
  // without an exponent: 1.5e-7 appears as 0.00000015, and 2^64 as its shortest digits filled up
  // with zeros, 18446744073709552000.0.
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
      // The message is evaluated only when the expectation fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error();
    }
  }
  // Puts the limits of all four types in one array, in the order of Integers::fields().
  auto limits = core::read_json_text<Integers>(R"([65535,4294967295,18446744073709551615,-2147483648])");
  ASSERT_TRUE(limits.has_value());
  EXPECT_EQ(limits->a, 65535);
  EXPECT_EQ(limits->b, 4294967295u);
  EXPECT_EQ(limits->c, 18446744073709551615u);
  EXPECT_EQ(limits->d, -2147483648);
}

// `first` is empty in the first half and set in the second, which shows it absent and then in its
// declared place between `sizes` and `theme`.
TEST(Record, WritesInDeclaredOrder) {
  Sample s;
  s.name = "n";
  s.edge = 7;
  s.quality = 90;
  s.sizes = {{1, 2}};
  EXPECT_EQ(
      core::write_json(s),
      R"({"name":"n","note":null,"edge":7,"quality":90.0,"sizes":[{"width":1,"height":2}],"theme":"system","keep":true})")
      << "an omitted optional is left out while empty, a plain one is written as null";
  s.first = Size{3, 4};
  s.sizes.clear();
  // An emptied defaulted optional is written as null, not left out; otherwise reading it back
  // would restore the default true.
  s.keep.reset();
  EXPECT_EQ(
      core::write_json(s, core::json::Style::pretty),
      "{\n  \"name\": \"n\",\n  \"note\": null,\n  \"edge\": 7,\n  \"quality\": 90.0,\n  \"sizes\": [],\n"
      "  \"first\": {\n    \"width\": 3,\n    \"height\": 4\n  },\n  \"theme\": \"system\",\n  \"keep\": null\n}");
}

// Uses values that are easily damaged on the way: text of several bytes a character, quotes, a
// control character, the largest u16 and u32, and a fraction with no exact binary form.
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

// A record of the kinds an index holds, for the in-place compaction.
struct Kept {
  std::string id;
  std::uint64_t ts = 0;
  std::optional<std::string> note;
  // Holds any JSON value. Compaction takes one as it stands only if the keys of its objects ascend
  // without repeats.
  std::optional<core::json::Value> extra;
  std::vector<Size> sizes;
  bool flag = false;
  // The one defaulted field. A text without it reads well but cannot be compacted in place, as
  // writing would have to add the default.
  std::string theme = "system";
  static constexpr std::string_view record_name = "Kept";
  static constexpr auto fields() {
    return std::tuple{core::field("id", &Kept::id),          core::field("ts", &Kept::ts),
                      core::field("note", &Kept::note),      core::field("extra", &Kept::extra),
                      core::field("sizes", &Kept::sizes),    core::field("flag", &Kept::flag),
                      core::defaulted("theme", &Kept::theme)};
  }
};

// `rest` follows the id; every case is compared with reading then writing.
std::string kept(std::string_view id_text,
                 std::string_view rest = R"("ts":1,"note":null,"extra":null,"sizes":[],"flag":true,"theme":"t")") {
  // Doubled braces are fmt's way to print single ones. id_text goes in as raw JSON, so callers
  // supply the quotes themselves or pass `5` or `null` to provoke a refusal.
  return fmt::format(R"({{"id":{},{}}})", id_text, rest);
}

// The verdicts promise different things. `done` means the text now equals what reading and writing
// give, and `invalid` means the reader refuses it too. `other_shape` leaves the question to the
// reader: keys out of order are readable, a text cut inside a key is not.
TEST(Record, CompactsInPlaceExactlyWhatReadingThenWritingGives) {
  using core::json::Compaction;
  struct Case {
    const char* name;
    std::string text;
    Compaction verdict;
  };
  // Aggregate initialisation follows the declaration order of Kept. The first text has a quote,
  // the timestamp is the largest u64, and the keys inside `extra` already ascend.
  const std::string pretty = core::write_json(std::vector<Kept>{{"a\"1",
                                                                 18446744073709551615u,
                                                                 "中文\t\x01",
                                                                 core::json::parse(R"({"a":[1e3,-0],"b":"x"})").value(),
                                                                 {{1, 2}, {3, 4}},
                                                                 true,
                                                                 "dark"}},
                                              core::json::Style::pretty);
  // Long texts are moved as they are scanned once enough white space has gone before
  // them; an escape or a character of several bytes in the middle ends such a stretch.
  std::vector<Kept> long_texts;
  // Lengths grow by steps of 1, 97 and 13, so the stretches begin and end at varied offsets. Odd
  // rows break the run of plain characters with a quote, a Chinese character and a line feed, even
  // ones with a single two-byte character.
  for (int i = 0; i < 6; ++i) {
    std::string note = std::string(100 + 97 * i, 'a');
    note += i % 2 ? "\"中\n" : "é";
    note += std::string(300 + 13 * i, 'b');
    long_texts.push_back({std::string(70 + i, 'x'), static_cast<std::uint64_t>(i), note, std::nullopt, {}, false, "t"});
  }
  const std::string long_pretty = core::write_json(long_texts, core::json::Style::pretty);
  std::string long_spelled = long_pretty;
  // rfind picks the last note. The escape decodes to `b`, so the compacted result is the same as
  // for long_pretty, although six bytes shrink to one here.
  long_spelled.replace(long_spelled.rfind("bbbb"), 4, "b\\u0062bb");  // decoded after moves began
  // Nesting is counted from the outside: the list and the record take two levels, so 125 arrays in
  // `extra` reach the limit of 127 and 126 exceed it. Of the two cut texts, the one of 20 bytes
  // ends inside the key `note`, which counts as another shape; the one of 15 ends where the value
  // of `ts` is due, which is invalid.
  const Case cases[] = {
      {"the indented form", pretty, Compaction::done},
      {"long texts", long_pretty, Compaction::done},
      {"long texts, one spelled otherwise", long_spelled, Compaction::done},
      {"white space around", " \r\n[" + kept(R"("a")") + "] \t", Compaction::done},
      {"empty list", "[ ]", Compaction::done},
      {"other spellings of texts", "[" + kept(R"("\/\u00e9\u001F\u0008\ud83d\ude00\u0041")") + "]", Compaction::done},
      {"numbers of a value as written",
       "[" +
           kept(
               R"("a")",
               R"("ts":0,"note":"n","extra":{"a":12345678901234567890123,"b":[1.50]},"sizes":[{"width":0,"height":0}],"flag":false,"theme":"")") +
           "]",
       Compaction::done},
      {"keys out of order", R"([{"ts":1,"id":"a","note":null,"extra":null,"sizes":[],"flag":true,"theme":"t"}])",
       Compaction::other_shape},
      {"a key absent", "[" + kept(R"("a")", R"("ts":1,"note":null,"extra":null,"sizes":[],"flag":true)") + "]",
       Compaction::other_shape},
      {"an unknown key",
       "[" + kept(R"("a")", R"("ts":1,"note":null,"extra":null,"sizes":[],"flag":true,"theme":"t","x":1)") + "]",
       Compaction::other_shape},
      {"a key spelled with an escape",
       R"([{"\u0069d":"a","ts":1,"note":null,"extra":null,"sizes":[],"flag":true,"theme":"t"}])",
       Compaction::other_shape},
      {"array form", R"([["a",1,null,null,[],true,"t"]])", Compaction::other_shape},
      {"a size in array form",
       "[" + kept(R"("a")", R"("ts":1,"note":null,"extra":null,"sizes":[[1,2]],"flag":true,"theme":"t")") + "]",
       Compaction::other_shape},
      {"a value's keys out of order",
       "[" + kept(R"("a")", R"("ts":1,"note":null,"extra":{"b":1,"a":2},"sizes":[],"flag":true,"theme":"t")") + "]",
       Compaction::other_shape},
      {"a value's key twice",
       "[" + kept(R"("a")", R"("ts":1,"note":null,"extra":{"a":1,"a":2},"sizes":[],"flag":true,"theme":"t")") + "]",
       Compaction::other_shape},
      {"a number for a text", "[" + kept("5") + "]", Compaction::invalid},
      {"null for a text", "[" + kept("null") + "]", Compaction::invalid},
      {"a negative integer",
       "[" + kept(R"("a")", R"("ts":-1,"note":null,"extra":null,"sizes":[],"flag":true,"theme":"t")") + "]",
       Compaction::invalid},
      {"an exponent integer",
       "[" + kept(R"("a")", R"("ts":1e3,"note":null,"extra":null,"sizes":[],"flag":true,"theme":"t")") + "]",
       Compaction::invalid},
      {"an integer past 64 bits",
       "[" +
           kept(R"("a")", R"("ts":18446744073709551616,"note":null,"extra":null,"sizes":[],"flag":true,"theme":"t")") +
           "]",
       Compaction::invalid},
      {"a text for a flag",
       "[" + kept(R"("a")", R"("ts":1,"note":null,"extra":null,"sizes":[],"flag":"true","theme":"t")") + "]",
       Compaction::invalid},
      {"a width past 32 bits",
       "[" +
           kept(
               R"("a")",
               R"("ts":1,"note":null,"extra":null,"sizes":[{"width":4294967296,"height":0}],"flag":true,"theme":"t")") +
           "]",
       Compaction::invalid},
      {"trailing comma", "[" + kept(R"("a")") + ",]", Compaction::invalid},
      {"text after the list", "[" + kept(R"("a")") + "] x", Compaction::invalid},
      {"cut short", "[" + kept(R"("a")").substr(0, 20), Compaction::other_shape},  // left to the reader
      {"cut short after a value", "[" + kept(R"("a")").substr(0, 15), Compaction::invalid},
      {"byte-order mark", "\xEF\xBB\xBF[]", Compaction::invalid},
      {"not UTF-8", "[" + kept("\"\xC3(\"") + "]", Compaction::invalid},
      {"a raw line feed in a text", "[" + kept("\"a\nb\"") + "]", Compaction::invalid},
      {"a lone surrogate", "[" + kept(R"("\udc00")") + "]", Compaction::invalid},
      {"an unknown escape", "[" + kept(R"("\x")") + "]", Compaction::invalid},
      {"nested past the limit",
       "[" +
           kept(R"("a")", R"("ts":1,"note":null,"extra":)" + std::string(126, '[') + std::string(126, ']') +
                              R"(,"sizes":[],"flag":true,"theme":"t")") +
           "]",
       Compaction::invalid},
      {"nested to the limit",
       "[" +
           kept(R"("a")", R"("ts":1,"note":null,"extra":)" + std::string(125, '[') + std::string(125, ']') +
                              R"(,"sizes":[],"flag":true,"theme":"t")") +
           "]",
       Compaction::done},
      {"not a list", kept(R"("a")"), Compaction::invalid},
  };
  for (const auto& c : cases) {
    // Read from the original, as the compaction below overwrites its own copy.
    const auto read = core::read_json_text<std::vector<Kept>>(c.text);
    std::string text = c.text;
    const Compaction verdict = core::compact_in_place<std::vector<Kept>>(text);
    EXPECT_EQ(verdict, c.verdict) << c.name;
    if (verdict == Compaction::done) {
      ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error();
      EXPECT_EQ(text, core::write_json(*read)) << c.name;
    }
    // Checked in this direction only: a text the reader refuses may also come out as other_shape.
    if (verdict == Compaction::invalid) {
      EXPECT_FALSE(read.has_value()) << c.name;
    }
    // The same when the text arrives part by part, cut anywhere.
    for (const std::size_t part : {1, 2, 3, 7, 64}) {
      std::string arriving;
      std::size_t given = 0;
      // This form pulls its input through a callback, which fills at most `room` bytes at `at` and
      // returns how many it gave.
      const Compaction parts_verdict =
          core::compact_in_place<std::vector<Kept>>(arriving, [&](char* at, std::size_t room) {
            // Once everything is given the remainder is 0, and returning 0 is the sign that the
            // input has ended.
            const std::size_t n = std::min({part, room, c.text.size() - given});
            std::memcpy(at, c.text.data() + given, n);
            given += n;
            return n;
          });
      EXPECT_EQ(parts_verdict, verdict) << c.name << ", parts of " << part;
      // For the other verdicts the content of the buffer is left unchecked, so callers should not
      // count on it.
      if (verdict == Compaction::done) {
        EXPECT_EQ(arriving, text) << c.name << ", parts of " << part;
      }
    }
  }
}

// The part of Kept wanted for each element: its first two fields, with the same keys and types.
// pretty_list still holds the text to all of Kept and fills only this much.
struct KeptHead {
  std::string id;
  std::uint64_t ts = 0;
  static constexpr std::string_view record_name = "KeptHead";
  static constexpr auto fields() {
    return std::tuple{core::field("id", &KeptHead::id), core::field("ts", &KeptHead::ts)};
  }
};

// The elements pretty_list tells when the text arrives `part` bytes at a time.
std::optional<std::vector<core::PrettyElement<KeptHead>>> elements_in_parts(std::string_view text, std::size_t part) {
  std::vector<core::PrettyElement<KeptHead>> elements;
  std::size_t given = 0;
  // Kept gives the layout the text must follow, KeptHead what is read out of it. The first
  // callback supplies bytes, the second receives each element.
  const bool exact = core::pretty_list<Kept, KeptHead>(
      [&](char* at, std::size_t room) {
        const std::size_t n = std::min({part, room, text.size() - given});
        std::memcpy(at, text.data() + given, n);
        given += n;
        return n;
      },
      [&](KeptHead&& head, std::uint64_t begin, std::uint64_t length) {
        // pretty_list tells a start and a length, while PrettyElement holds a start and an end, so
        // the two are added here.
        elements.push_back(
            {std::move(head), static_cast<std::size_t>(begin), static_cast<std::size_t>(begin + length)});
      });
  // The verdict comes only as the return value, so elements gathered from a text that proves
  // inexact are dropped.
  if (!exact) return std::nullopt;
  return elements;
}

// Only the writer's own indented text gives its elements as they stand; anything
// else, valid or not, gives nothing.
TEST(Record, PrettyElementsAreFoundOnlyInTheWritersIndentedForm) {
  // The second element has its own `ts`, `flag` and `theme`, so that the replacements below find
  // exactly one place in the text.
  std::vector<Kept> values{{"a\"1",
                            18446744073709551615u,
                            "中文\t\x01",
                            core::json::parse(R"({"a":[1e3,{"b":[]}],"c":{}})").value(),
                            {{1, 2}, {3, 4}},
                            true,
                            "dark"},
                           {"b", 5, std::nullopt, std::nullopt, {}, false, ""}};
  const std::string pretty = core::write_json(values, core::json::Style::pretty);
  auto elements = core::pretty_elements<Kept, KeptHead>(pretty);
  ASSERT_TRUE(elements.has_value());
  ASSERT_EQ(elements->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& e = (*elements)[i];
    EXPECT_EQ(e.head.id, values[i].id);
    EXPECT_EQ(e.head.ts, values[i].ts);
    const std::string alone = core::write_json(std::vector<Kept>{values[i]}, core::json::Style::pretty);
    // Written alone, the element has four bytes in front and two behind, hence size - 6. The range
    // found must leave out the indentation before it and the comma after it.
    EXPECT_EQ(pretty.substr(e.begin, e.end - e.begin), alone.substr(4, alone.size() - 6)) << i;  // "[\n  " … "\n]"
  }
  // An empty list is a valid result with no elements, which differs from no result at all.
  const auto none = core::pretty_elements<Kept, KeptHead>("[]");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = pretty;
    const std::size_t at = text.find(from);
    // Reports which piece is missing; replace() would then throw std::out_of_range, as npos lies
    // past the end.
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string text;
  };
  // Many of these remain valid JSON that reads into the same records, such as the one with a line
  // feed at the end. They are refused because byte ranges may be reused only if the text is
  // exactly what the writer gives. Renaming `c` to `0` breaks the order, as `0` sorts before `a`.
  const Case cases[] = {
      {"compact", core::write_json(values)},
      {"a line feed at the end", pretty + "\n"},
      {"white space in front", " " + pretty},
      {"one space more", replaced("\"ts\": 5", "\"ts\":  5")},
      {"a tab for spaces", replaced("    \"ts\": 5", "\t\"ts\": 5")},
      {"CR LF line ends", replaced(",\n    \"ts\": 5", ",\r\n    \"ts\": 5")},
      {"another spelling of a text", replaced("\"id\": \"b\"", "\"id\": \"\\u0062\"")},
      {"a value's keys out of order", replaced("\"c\": {}", "\"0\": {}")},
      {"a value laid out otherwise", replaced("\"c\": {}", "\"c\": { }")},
      {"keys out of order", replaced("\"flag\": false,\n    \"theme\": \"\"", "\"theme\": \"\",\n    \"flag\": false")},
      {"a key absent", replaced(",\n    \"theme\": \"\"", "")},
      {"cut short", pretty.substr(0, pretty.size() - 1)},
      {"a negative integer", replaced("\"ts\": 5", "\"ts\": -5")},
  };
  for (const auto& c : cases) {
    const auto found = core::pretty_elements<Kept, KeptHead>(c.text);
    EXPECT_FALSE(found.has_value()) << c.name;
    // The same texts must also fail in parts, whether a part is one byte or holds several lines.
    for (const std::size_t part : {1, 5, 300}) EXPECT_FALSE(elements_in_parts(c.text, part).has_value()) << c.name;
  }
  // Arriving in parts, cut anywhere, the same elements are found.
  for (const std::size_t part : {1, 2, 3, 7, 300}) {
    const auto in_parts = elements_in_parts(pretty, part);
    ASSERT_TRUE(in_parts.has_value()) << part;
    ASSERT_EQ(in_parts->size(), elements->size()) << part;
    for (std::size_t i = 0; i < elements->size(); ++i) {
      // Positions count from the start of the whole text, not of the part in which an element
      // arrived.
      EXPECT_EQ((*in_parts)[i].begin, (*elements)[i].begin) << part;
      EXPECT_EQ((*in_parts)[i].end, (*elements)[i].end) << part;
      EXPECT_EQ((*in_parts)[i].head.id, (*elements)[i].head.id) << part;
    }
  }
  // One byte at a time, the opening bracket arrives without the closing one that decides the case.
  EXPECT_TRUE(elements_in_parts("[]", 1).has_value());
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
    // Written first, since the taking call below gives the record up.
    const std::string copied = core::write_json(s);
    // Must come before the pointer is taken, because reserve() may move the text to another
    // buffer. The 4096 spare bytes have to hold all the JSON around the note.
    if (c.room) s.note->reserve(c.note.size() + 4096);
    const char* buffer = s.note->data();
    const std::string taken = core::write_json_taking(std::move(s));
    EXPECT_EQ(taken, copied) << c.name;
    // The same address shows more than a saved copy: `{"name":"n","note":"` takes 20 bytes, so the
    // note had to be shifted by 20 within its own buffer to let them in.
    EXPECT_EQ(taken.data() == buffer, c.becomes_buffer) << c.name;
  }
}

}  // namespace
