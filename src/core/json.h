// A small JSON document model that keeps what the record reader must see:
// members in document order with duplicates kept, and numbers as written.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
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

// How strings carry bytes that are not UTF-8 (a folder name of the system, say).
// `escaped`: each such byte 0xXX is written as the lone surrogate escape \udcXX and
// read back as that byte, the convention of Python's "surrogateescape"; the text
// stays valid UTF-8 JSON. `utf8_only`: the escape is refused, as RFC 8259 readers do.
enum class Bytes : std::uint8_t { utf8_only, escaped };

// Strict RFC 8259 parsing of UTF-8 text; a 128th level of nesting is refused.
std::expected<Value, ParseError> parse(std::string_view text, Bytes bytes = Bytes::utf8_only);
// The same for a text that the caller gives up, when it has parsed: the first string of
// 64 KiB or more without escapes (an image in a reply) becomes the text's own buffer,
// never copied. On failure the text is left as it was.
std::expected<Value, ParseError> parse_taking(std::string&& text);

enum class Style : std::uint8_t { compact, pretty };

// Object members with sorted keys and no duplicates (the last one wins), recursively.
Value canonical(Value v);

// With the quotes; control characters as \b, \t, \n, \f, \r or \u00xx.
void append_escaped(std::string& out, std::string_view text, Bytes bytes = Bytes::utf8_only);
void append_double(std::string& out, double value);  // shortest form, "1.0" style
// A finite value with every digit written out and no exponent: 1e21 as
// "1000000000000000000000.0", as the reader's messages show numbers.
void append_plain_double(std::string& out, double value);
std::string write(const Value& v, Style style = Style::compact);

// What a Shaper made of a text: `done`, the text has the shape; `invalid`, parse()
// or the reader would refuse the text as well; `other_shape`, the text is in a shape
// the Shaper does not follow (when compacting, the text is partly rewritten).
enum class Compaction : std::uint8_t { done, invalid, other_shape };

// Walks a JSON text token by token in the shape its caller expects (see
// core::compact_in_place and core::pretty_elements), in one of two ways. Compacting
// rewrites the text in place into the compact form a writer gives: white space
// between tokens goes, texts already spelled as append_escaped spells them are kept
// byte for byte, numbers keep their text. Checking writes nothing and accepts only
// the exact indented form a writer gives. Neither accepts what parse() refuses. Each
// step answers false once the text has failed; finish() tells how.
class Shaper {
 public:
  // Appends the next bytes of the text at `at` (room for `room`); 0 at its end.
  using Source = std::function<std::size_t(char* at, std::size_t room)>;

  // Checks `text` for the indented form, as it stands at `depth`.
  explicit Shaper(std::string_view text, int depth = 0);
  // Compacts `text` in place; with a source, the rest of the text arrives through it
  // as the walk needs it, and is compacted while it is fresh in the cache. finish()
  // leaves the compact text in `text`.
  explicit Shaper(std::string& text, Source more = {});

  std::size_t position() const { return read_; }

  bool begin_object();
  // The next member's key, spelled exactly `name`; `first` for the first member.
  bool key(std::string_view name, bool first);
  bool end_object(bool any_member);
  bool begin_array();
  // True when an element follows, false at the closing bracket.
  std::optional<bool> next_item(bool first);
  bool is_null();
  bool null();
  bool boolean();
  // The number as read, for the caller to check its kind.
  std::optional<Value> number();
  bool string();
  // Any value, which must be canonical (canonical() would not change it).
  bool canonical_value();
  bool fail(Compaction verdict);
  Compaction finish();

 private:
  enum class Mode : std::uint8_t { compact, check_pretty };
  bool pretty() const;
  bool arrive();
  bool has(std::size_t size);
  template <class Read>
  bool parse_at(std::size_t from, Read read);
  void skip_ws();
  char peek();
  bool at(std::string_view bytes);
  bool separator(std::string_view bytes);
  std::string newline(int depth) const;
  void keep(std::size_t from, std::size_t moved = 0);
  bool put(std::string_view bytes);
  bool open(char c);
  std::optional<Value> scalar();

  std::string* buffer_ = nullptr;  // compacting: the text, written in place
  std::string_view text_;          // what of the text has come
  Source more_;
  bool ended_ = true;
  Mode mode_;
  std::size_t read_ = 0;
  std::size_t written_ = 0;
  int depth_ = 0;
  Compaction verdict_ = Compaction::done;
};

// Streaming writer for records: keys and values in call order.
class Writer {
 public:
  explicit Writer(Style style = Style::compact, Bytes bytes = Bytes::utf8_only) : style_(style), bytes_(bytes) {}
  // Room for a text of about this size, so that a large one is not copied as it grows.
  void reserve(std::size_t size) { out_.reserve(size); }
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
  Bytes bytes_;
  std::string out_;
  struct Level {
    bool any = false;
  };
  std::vector<Level> levels_;
  bool after_key_ = false;
};

}  // namespace core::json
