// Records: a plain struct declares its fields once, in order, and gets reading
// and writing from that declaration.
//
//   struct InputThumb {
//     std::string label;
//     std::string thumb_base64;
//     static constexpr std::string_view record_name = "InputThumb";
//     static constexpr auto fields() {
//       return std::tuple{core::field("label", &InputThumb::label),
//                         core::field("thumbBase64", &InputThumb::thumb_base64)};
//     }
//   };
//
// Reading accepts the object form (unknown keys ignored, a key given twice refused)
// and the array form (values in declared order). Field presence:
//   field        required; a std::optional member may be absent or null in the object form
//   defaulted    absent keeps the member's initial value, in both forms
//   omitted      as defaulted, and a std::optional member is left out when writing while empty
// A text field may name the values it holds (`TextChoices`) for the page's types.
// Integer members read exactly their kind: no sign, fraction or exponent where an
// unsigned integer belongs. Messages follow the usual JSON reader wording
// ("missing field `id`", "invalid type: null, expected a string").
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/json.h"

namespace core {

// The values a text field can hold, under the name the page's types give them. Reading
// does not check them; the page's generated types list them.
struct TextChoices {
  std::string_view name;
  std::span<const std::string_view> values;
};

template <class S, class M>
struct Field {
  std::string_view name;
  M S::*member;
  bool defaulted = false;
  bool omit_when_empty = false;
  const TextChoices* choices = nullptr;
};

template <class S, class M>
constexpr Field<S, M> field(std::string_view name, M S::*member) {
  return {name, member, false, false};
}

template <class S, class M>
constexpr Field<S, M> field(std::string_view name, M S::*member, const TextChoices& choices) {
  return {name, member, false, false, &choices};
}

template <class S, class M>
constexpr Field<S, M> defaulted(std::string_view name, M S::*member) {
  return {name, member, true, false};
}

template <class S, class M>
constexpr Field<S, M> omitted(std::string_view name, M S::*member) {
  return {name, member, true, true};
}

template <class T>
concept Record = requires {
  T::fields();
  T::record_name;
};

namespace record_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
constexpr bool is_integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;

std::string unexpected(const json::Value& v);
std::string invalid_type(const json::Value& v, std::string_view expected);
std::string invalid_value_integer(const json::Value& v, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string elements_expectation(std::string_view record_name, std::size_t count);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

}  // namespace record_detail

// The expectation named in an "invalid type" message for a member of type T.
template <class T>
std::string expected_name() {
  using namespace record_detail;
  if constexpr (is_optional<T>::value) return expected_name<typename T::value_type>();
  else if constexpr (std::is_same_v<T, std::string>) return "a string";
  else if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (is_integer<T>) return std::string(integer_name<T>());
  else if constexpr (std::is_floating_point_v<T>) return "f64";
  else if constexpr (is_vector<T>::value) return "a sequence";
  else if constexpr (Record<T>) return "struct " + std::string(T::record_name);
  else return "any valid JSON value";
}

// Reads `v` into `out`; an error gives the reader's message.
template <class T>
std::optional<std::string> read_value(const json::Value& v, T& out);

template <class T>
std::expected<T, std::string> read_json(const json::Value& v) {
  T out{};
  if (auto err = read_value(v, out)) return std::unexpected(std::move(*err));
  return out;
}

// Parses and reads a whole text; parse faults carry their line and column.
template <class T>
std::expected<T, std::string> read_json_text(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error().describe());
  return read_json<T>(*doc);
}

namespace record_detail {

template <class I>
std::optional<std::string> read_integer(const json::Value& v, I& out) {
  if (v.type != json::Type::number) return invalid_type(v, integer_name<I>());
  const json::Number n = v.number();
  using L = std::numeric_limits<I>;
  switch (n.kind) {
    case json::Number::Kind::unsigned_int:
      if (n.u > static_cast<std::uint64_t>(L::max())) return invalid_value_integer(v, integer_name<I>());
      out = static_cast<I>(n.u);
      return std::nullopt;
    case json::Number::Kind::negative_int:
      if constexpr (std::is_unsigned_v<I>) {
        return invalid_value_integer(v, integer_name<I>());
      } else {
        if (n.i < static_cast<std::int64_t>(L::min())) return invalid_value_integer(v, integer_name<I>());
        out = static_cast<I>(n.i);
        return std::nullopt;
      }
    case json::Number::Kind::floating:
      break;
  }
  return invalid_type(v, integer_name<I>());
}

template <class S, class M>
std::optional<std::string> absent_field(const Field<S, M>& f, S& out, bool object_form, std::size_t index,
                                        std::size_t count) {
  if (f.defaulted) return std::nullopt;
  if (object_form) {
    if constexpr (is_optional<M>::value) {
      out.*(f.member) = std::nullopt;
      return std::nullopt;
    } else {
      return missing_field(f.name);
    }
  }
  return invalid_length(index, elements_expectation(S::record_name, count));
}

template <Record T>
std::optional<std::string> read_record(const json::Value& v, T& out) {
  constexpr auto fields = T::fields();
  constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
  if (v.type == json::Type::object) {
    bool seen[count > 0 ? count : 1] = {};
    std::optional<std::string> error;
    for (const auto& [key, member] : v.members) {
      std::size_t index = 0;
      std::apply(
          [&](const auto&... f) {
            ((!error && key == f.name ? (seen[index]
                                              ? (void)(error = duplicate_field(f.name))
                                              : (void)(seen[index] = true, error = read_value(member, out.*(f.member))))
                                       : (void)0,
              ++index),
             ...);
          },
          fields);
      if (error) return error;
    }
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          ((!error && !seen[index] ? (void)(error = absent_field(f, out, true, index, count)) : (void)0, ++index),
           ...);
        },
        fields);
    return error;
  }
  if (v.type == json::Type::array) {
    std::optional<std::string> error;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          ((!error ? (void)(error = index < v.items.size() ? read_value(v.items[index], out.*(f.member))
                                                            : absent_field(f, out, false, index, count))
                   : (void)0,
            ++index),
           ...);
        },
        fields);
    if (error) return error;
    if (v.items.size() > count) return invalid_length(v.items.size(), "fewer elements in array");
    return std::nullopt;
  }
  return invalid_type(v, expected_name<T>());
}

}  // namespace record_detail

template <class T>
std::optional<std::string> read_value(const json::Value& v, T& out) {
  using namespace record_detail;
  if constexpr (is_optional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    typename T::value_type inner{};
    if (auto err = read_value(v, inner)) return err;
    out = std::move(inner);
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, json::Value>) {
    out = v;
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (v.type != json::Type::string) return invalid_type(v, "a string");
    out = v.text;
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.type != json::Type::boolean) return invalid_type(v, "a boolean");
    out = v.boolean;
    return std::nullopt;
  } else if constexpr (is_integer<T>) {
    return read_integer(v, out);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (v.type != json::Type::number) return invalid_type(v, "f64");
    const json::Number n = v.number();
    out = n.kind == json::Number::Kind::unsigned_int  ? static_cast<T>(n.u)
          : n.kind == json::Number::Kind::negative_int ? static_cast<T>(n.i)
                                                       : static_cast<T>(n.f);
    return std::nullopt;
  } else if constexpr (is_vector<T>::value) {
    if (v.type != json::Type::array) return invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
      typename T::value_type element{};
      if (auto err = read_value(item, element)) return err;
      out.push_back(std::move(element));
    }
    return std::nullopt;
  } else {
    static_assert(Record<T>, "no reader for this member type");
    return read_record(v, out);
  }
}

// Writing -----------------------------------------------------------------------

template <class T>
void write_value(json::Writer& w, const T& value) {
  using namespace record_detail;
  if constexpr (is_optional<T>::value) {
    if (value) {
      write_value(w, *value);
    } else {
      w.null();
    }
  } else if constexpr (std::is_same_v<T, json::Value>) {
    w.value(value);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (is_integer<T>) {
    if constexpr (std::is_unsigned_v<T>) {
      w.u64(value);
    } else {
      w.i64(value);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    w.f64(static_cast<double>(value));
  } else if constexpr (is_vector<T>::value) {
    w.begin_array();
    for (const auto& item : value) write_value(w, item);
    w.end_array();
  } else {
    static_assert(Record<T>, "no writer for this member type");
    w.begin_object();
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const auto& member = value.*(f.member);
                if constexpr (is_optional<std::remove_cvref_t<decltype(member)>>::value) {
                  if (f.omit_when_empty && !member) return;
                }
                w.key(f.name);
                write_value(w, member);
              }(),
              ...);
        },
        T::fields());
    w.end_object();
  }
}

template <class T>
std::string write_json(const T& value, json::Style style = json::Style::compact) {
  json::Writer w(style);
  write_value(w, value);
  return w.take();
}

}  // namespace core
