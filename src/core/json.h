// A small JSON document model that keeps what the record reader must see:
// members in document order with duplicates kept, and numbers as written.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::json {

enum class Type : std::uint8_t { null, boolean, number, string, array, object };

class Value;
using Member = std::pair<std::string, Value>;

// A number classified the way the record reader needs it: a whole number written
// without fraction or exponent that fits 64 bits is an integer, anything else a float.
struct Number {
  enum class Kind : std::uint8_t { unsigned_int, negative_int, floating };
  Kind kind = Kind::unsigned_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

class Value {
 public:
  Type type = Type::null;
  bool boolean = false;
  std::string text;             // a string's content, or a number as written
  std::vector<Value> items;     // array elements
  std::vector<Member> members;  // object members, in document order

  Value() = default;
  static Value make_null() { return Value{}; }
  static Value make_bool(bool b);
  static Value make_string(std::string s);
  static Value make_number(std::string literal);
  static Value make_u64(std::uint64_t n);
  static Value make_i64(std::int64_t n);
  static Value make_array(std::vector<Value> items = {});
  static Value make_object(std::vector<Member> members = {});

  bool is_null() const { return type == Type::null; }
  bool is_string() const { return type == Type::string; }
  bool is_object() const { return type == Type::object; }
  bool is_array() const { return type == Type::array; }

  // The first member with this key, or nullptr.
  const Value* find(std::string_view key) const;
  Number number() const;

  bool operator==(const Value&) const = default;
};

struct ParseError {
  std::string message;  // e.g. "expected `,` or `}`"
  std::size_t line = 0;
  std::size_t column = 0;
  std::string describe() const;  // "{message} at line {line} column {column}"
};

// Strict RFC 8259 parsing of UTF-8 text; a 128th level of nesting is refused.
std::expected<Value, ParseError> parse(std::string_view text);
// The same for a text that the caller gives up, when it has parsed: the first string of
// 64 KiB or more without escapes (an image in a reply) becomes the text's own buffer,
// never copied. On failure the text is left as it was.
std::expected<Value, ParseError> parse_taking(std::string&& text);

enum class Style : std::uint8_t { compact, pretty };

// Object members with sorted keys and no duplicates (the last one wins), recursively.
Value canonical(Value v);

void append_escaped(std::string& out, std::string_view text);  // with the quotes
void append_double(std::string& out, double value);            // shortest form, "1.0" style
// A finite value with every digit written out and no exponent: 1e21 as
// "1000000000000000000000.0", as the reader's messages show numbers.
void append_plain_double(std::string& out, double value);
std::string write(const Value& v, Style style = Style::compact);

// Streaming writer for records: keys and values in call order.
class Writer {
 public:
  explicit Writer(Style style = Style::compact) : style_(style) {}
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void string(std::string_view s);
  // The same for a text given up: a long one without escapes, written where it is longer
  // than what precedes it, becomes the output's buffer with that moved in front of it,
  // instead of being copied.
  void take_string(std::string&& s);
  void boolean(bool b);
  void null();
  void u64(std::uint64_t n);
  void i64(std::int64_t n);
  void f64(double d);
  void value(const Value& v);
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void close(char c);
  Style style_;
  std::string out_;
  struct Level {
    bool any = false;
  };
  std::vector<Level> levels_;
  bool after_key_ = false;
};

}  // namespace core::json
