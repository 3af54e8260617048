/*
 * Builds the error messages that the record reader templates return. The wording of what was found
 * comes from unexpected(), which invalid_type() and invalid_value_integer() set beside the
 * expectation; the other messages need only names and counts. No value is judged here: the reader
 * finds the mismatch and picks the function.
 */
#include "core/record.h"

#include <fmt/format.h>

namespace core::record_detail {

namespace {

// A string as a debugging view shows it: quoted, with quotes, backslashes and
// control characters escaped.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up do not count as below 0x20 and UTF-8 text passes through
  // unescaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string unexpected(const json::Value& v) {
  switch (v.type) {
    case json::Type::null: return "null";
    case json::Type::boolean: return v.boolean ? "boolean `true`" : "boolean `false`";
    case json::Type::string: return "string " + debug_quoted(v.text);
    case json::Type::array: return "sequence";
    case json::Type::object: return "map";
    case json::Type::number: {
      const json::Number n = v.number();
      switch (n.kind) {
        case json::Number::Kind::unsigned_int: return fmt::format("integer `{}`", n.u);
        case json::Number::Kind::negative_int: return fmt::format("integer `{}`", n.i);
        case json::Number::Kind::floating: {
          std::string text = "floating point `";
          json::append_plain_double(text, n.f);
          return text + "`";
        }
      }
    }
  }
  return "value";
}

std::string invalid_type(const json::Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(v), expected);
}

// For a number of integer kind that the member cannot hold: 300 read into a u8 gives "invalid
// value: integer `300`, expected u8".
std::string invalid_value_integer(const json::Value& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected(v), expected);
}

// When an array is too short, the length is the index of the first required field without a value:
// one item for two required fields gives "invalid length 1".
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string elements_expectation(std::string_view record_name, std::size_t count) {
  return fmt::format("struct {} with {} element{}", record_name, count, count == 1 ? "" : "s");
}

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

}  // namespace core::record_detail
