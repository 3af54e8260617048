// The shape of a value as JSON shows it: a description of a C++ type, records field
// by field from their fields() lists, built at compile time. The command rows name
// their arguments and answers with shapes, and the page's types are written from them.
//
//   core::shape_of<std::vector<InputThumb>>     a list of the record InputThumb
//   core::shape_of<std::optional<std::string>>  an optional text
//
// Two shapes are the same type exactly when they are the same object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/record.h"

namespace core {

// channel and bytes are the command layer's: a callback's events, raw bytes as an answer.
enum class ShapeKind : std::uint8_t {
  null,
  boolean,
  integer,
  number,
  text,
  any,
  optional,
  list,
  record,
  channel,
  bytes
};

struct RecordShape;

struct Shape {
  ShapeKind kind;
  std::string_view name;         // "a string", "u64", a record's name
  const Shape* inner = nullptr;  // optional and list: the element; channel: the event; bytes: the metadata
  const RecordShape* record = nullptr;
};

struct FieldShape {
  std::string_view name;
  const Shape* shape;
  bool defaulted;        // may be absent when read
  bool omit_when_empty;  // left out when written while empty
  const TextChoices* choices;
};

struct RecordShape {
  std::string_view name;
  std::span<const FieldShape> fields;
};

namespace shape_detail {

template <class T>
struct ShapeOf;

template <class F>
struct member_of;
template <class S, class M>
struct member_of<Field<S, M>> {
  using type = M;
};

template <class T>
struct FieldsOf {
  static constexpr auto value = std::apply(
      [](const auto&... f) {
        return std::array<FieldShape, sizeof...(f)>{
            FieldShape{f.name, &ShapeOf<typename member_of<std::remove_cvref_t<decltype(f)>>::type>::value, f.defaulted,
                       f.omit_when_empty, f.choices}...};
      },
      T::fields());
};

template <class T>
struct RecordOf {
  static constexpr RecordShape value{T::record_name, FieldsOf<T>::value};
};

template <class T>
constexpr Shape make() {
  using namespace record_detail;
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return {ShapeKind::null, "null"};
  } else if constexpr (is_optional<T>::value) {
    return {ShapeKind::optional, "an option", &ShapeOf<typename T::value_type>::value};
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return {ShapeKind::any, "any valid JSON value"};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return {ShapeKind::text, "a string"};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {ShapeKind::boolean, "a boolean"};
  } else if constexpr (is_integer<T>) {
    return {ShapeKind::integer, integer_name<T>()};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {ShapeKind::number, "f64"};
  } else if constexpr (is_vector<T>::value) {
    return {ShapeKind::list, "a sequence", &ShapeOf<typename T::value_type>::value};
  } else {
    static_assert(Record<T>, "no shape for this type");
    return {ShapeKind::record, T::record_name, nullptr, &RecordOf<T>::value};
  }
}

template <class T>
struct ShapeOf {
  static constexpr Shape value = make<T>();
};

}  // namespace shape_detail

template <class T>
inline constexpr const Shape& shape_of = shape_detail::ShapeOf<T>::value;

// Whether a value of shape `value` may stand where `declared` is named: the same
// type, or null or the inner type where an option is declared.
constexpr bool fits(const Shape& value, const Shape& declared) {
  if (&value == &declared) return true;
  if (declared.kind == ShapeKind::optional) return value.kind == ShapeKind::null || &value == declared.inner;
  return value.kind == ShapeKind::bytes && declared.kind == ShapeKind::bytes;
}

}  // namespace core
