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
//
// For large lists the text can also be handled without reading the records:
// compact_in_place gives the compact form in place of the text, pretty_elements the
// elements of the writer's indented form as they stand (see Shaping below).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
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

namespace record_detail {
// Reads `v` (a json::Value, const or not) into `out`; from a value that is not
// const, texts and values are moved out rather than copied.
template <class V, class T>
std::optional<std::string> read_from(V& v, T& out);
}  // namespace record_detail

// Reads `v` into `out`; an error gives the reader's message.
template <class T>
std::optional<std::string> read_value(const json::Value& v, T& out) {
  return record_detail::read_from(v, out);
}

template <class T>
std::expected<T, std::string> read_json(const json::Value& v) {
  T out{};
  if (auto err = read_value(v, out)) return std::unexpected(std::move(*err));
  return out;
}

// Parses and reads a whole text; parse faults carry their line and column.
template <class T>
std::expected<T, std::string> read_json_text(std::string_view text, json::Bytes bytes = json::Bytes::utf8_only) {
  auto doc = json::parse(text, bytes);
  if (!doc) return std::unexpected(doc.error().describe());
  T out{};
  if (auto err = record_detail::read_from(*doc, out)) return std::unexpected(std::move(*err));
  return out;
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
    case json::Number::Kind::floating: break;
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

template <Record T, class V>
std::optional<std::string> read_record(V& v, T& out) {
  constexpr auto fields = T::fields();
  constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
  if (v.type == json::Type::object) {
    bool seen[count > 0 ? count : 1] = {};
    std::optional<std::string> error;
    for (auto& [key, member] : v.members) {
      std::size_t index = 0;
      std::apply(
          [&](const auto&... f) {
            ((!error && key == f.name
                  ? (seen[index] ? (void)(error = duplicate_field(f.name))
                                 : (void)(seen[index] = true, error = read_from(member, out.*(f.member))))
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
          ((!error && !seen[index] ? (void)(error = absent_field(f, out, true, index, count)) : (void)0, ++index), ...);
        },
        fields);
    return error;
  }
  if (v.type == json::Type::array) {
    std::optional<std::string> error;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          ((!error ? (void)(error = index < v.items.size() ? read_from(v.items[index], out.*(f.member))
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

template <class V, class T>
std::optional<std::string> read_from(V& v, T& out) {
  constexpr bool move = !std::is_const_v<V>;
  if constexpr (is_optional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    typename T::value_type inner{};
    if (auto err = read_from(v, inner)) return err;
    out = std::move(inner);
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, json::Value>) {
    if constexpr (move) {
      out = std::move(v);
    } else {
      out = v;
    }
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (v.type != json::Type::string) return invalid_type(v, "a string");
    if constexpr (move) {
      out = std::move(v.text);
    } else {
      out = v.text;
    }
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
    out = n.kind == json::Number::Kind::unsigned_int   ? static_cast<T>(n.u)
          : n.kind == json::Number::Kind::negative_int ? static_cast<T>(n.i)
                                                       : static_cast<T>(n.f);
    return std::nullopt;
  } else if constexpr (is_vector<T>::value) {
    if (v.type != json::Type::array) return invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.items.size());
    for (auto& item : v.items) {
      typename T::value_type element{};
      if (auto err = read_from(item, element)) return err;
      out.push_back(std::move(element));
    }
    return std::nullopt;
  } else {
    static_assert(Record<T>, "no reader for this member type");
    return read_record(v, out);
  }
}

}  // namespace record_detail

// Shaping -----------------------------------------------------------------------

namespace record_detail {

// Told where the value of each member of the outermost record lies in the text.
using FieldSpans = std::function<void(std::string_view name, std::size_t begin, std::size_t end)>;

// Reads the value that stands at `span` of `text`; false when there is none.
template <class M>
bool read_span(std::string_view text, std::pair<std::size_t, std::size_t> span, M& out) {
  if (span.second <= span.first) return false;
  auto value = json::parse(text.substr(span.first, span.second - span.first));
  return value && !read_from(*value, out);
}

template <class T>
bool shape_value(json::Shaper& s, const FieldSpans* spans = nullptr) {
  if constexpr (is_optional<T>::value) {
    if (s.is_null()) return s.null();
    return shape_value<typename T::value_type>(s);
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return s.canonical_value();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return s.string();
  } else if constexpr (std::is_same_v<T, bool>) {
    return s.boolean();
  } else if constexpr (is_integer<T>) {
    auto number = s.number();
    T value{};
    return number && (!read_integer(*number, value) || s.fail(json::Compaction::invalid));
  } else if constexpr (std::is_floating_point_v<T>) {
    return s.fail(json::Compaction::other_shape);  // written in the float form, not as read
  } else if constexpr (is_vector<T>::value) {
    if (!s.begin_array()) return false;
    for (bool first = true;; first = false) {
      const auto more = s.next_item(first);
      if (!more) return false;
      if (!*more) return true;
      if (!shape_value<typename T::value_type>(s)) return false;
    }
  } else {
    static_assert(Record<T>, "no shaper for this member type");
    constexpr bool omits = std::apply([](const auto&... f) { return (f.omit_when_empty || ...); }, T::fields());
    if constexpr (omits) {
      return s.fail(json::Compaction::other_shape);  // the writer leaves keys out
    } else {
      if (!s.begin_object()) return false;
      bool ok = true;
      bool first = true;
      std::apply(
          [&](const auto&... f) {
            (
                [&] {
                  if (!ok) return;
                  ok = s.key(f.name, first);
                  first = false;
                  const std::size_t begin = s.position();
                  ok = ok && shape_value<std::remove_cvref_t<decltype(std::declval<T&>().*(f.member))>>(s);
                  if (ok && spans) (*spans)(f.name, begin, s.position());
                }(),
                ...);
          },
          T::fields());
      return ok && s.end_object(!first);
    }
  }
}

}  // namespace record_detail

// Rewrites `text`, the JSON text of a T, in place into exactly the text that
// write_json(*read_json_text<T>(text)) gives, in one pass and without building the
// value, when the text has the shape writers give it: every record in object form
// with all its keys, in declared order, spelled plainly, and every json::Value
// member already canonical (json::canonical leaves it as it is). `invalid`:
// read_json_text<T> refuses the text too. `other_shape`: the text is in another
// shape and has been partly rewritten; read it again for read_json_text.
// With `more`, `text` holds the start of the text and the rest arrives through it
// (json::Shaper::Source), so that a file is compacted as it is read.
template <class T>
json::Compaction compact_in_place(std::string& text, json::Shaper::Source more = {}) {
  json::Shaper s(text, std::move(more));
  (void)record_detail::shape_value<T>(s);
  return s.finish();
}

// The members of `Head` (a record that names some of T's members) read from
// `text`, one T exactly as a pretty writer puts it at `depth` (1 for an element of
// a list: the lines after the first indented by four spaces, the closing brace by
// two); nothing when the text is anything else.
template <class T, class Head>
std::optional<Head> pretty_element(std::string_view text, int depth) {
  constexpr auto head_fields = Head::fields();
  std::array<std::pair<std::size_t, std::size_t>, std::tuple_size_v<decltype(head_fields)>> found{};
  const record_detail::FieldSpans spans = [&](std::string_view name, std::size_t begin, std::size_t end) {
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          ((f.name == name ? (void)(found[index] = {begin, end}) : (void)0, ++index), ...);
        },
        head_fields);
  };
  json::Shaper s(text, depth);
  if (!record_detail::shape_value<T>(s, &spans) || s.finish() != json::Compaction::done) return std::nullopt;
  Head head;
  bool read = true;
  std::size_t index = 0;
  std::apply(
      [&](const auto&... f) {
        ((read = read && record_detail::read_span(text, found[index], head.*(f.member)), ++index), ...);
      },
      head_fields);
  if (!read) return std::nullopt;
  return head;
}

// Walks a JSON list of T that arrives part by part from `more` (a json::Shaper::
// Source) through a window of a few parts, and tells `element` the head and the
// place in the text (offset, length) of each element. True when the text is exactly
// what write_json(*read_json_text<std::vector<T>>(text), Style::pretty) gives, under
// the conditions of compact_in_place; otherwise false, and what `element` was told
// is not to be used. The elements' bytes can then be written again as they stand.
template <class T, class Head, class Element>
bool pretty_list(const json::Shaper::Source& more, Element element) {
  // In that form an element ends at its first line "  }": texts hold no line feed
  // and deeper lines are indented further. A text in another form fails a check.
  static constexpr std::string_view kOpen = "[\n  ", kEnd = "\n  }", kBetween = ",\n  ", kClose = "\n]";
  std::string window;
  std::uint64_t base = 0;  // the offset in the text of window[0]
  bool ended = false;
  // At least `n` bytes of the text from offset `at` are in the window, unless it
  // ends sooner; what lies before `keep` is no longer needed.
  auto have = [&](std::uint64_t at, std::size_t n, std::uint64_t keep) {
    while (!ended && base + window.size() < at + n) {
      if (keep > base) {
        window.erase(0, static_cast<std::size_t>(keep - base));
        base = keep;
      }
      const std::size_t filled = window.size();
      window.resize_and_overwrite(std::max<std::size_t>(filled * 2, filled + (256 << 10)),
                                  [&](char* data, std::size_t room) {
                                    const std::size_t got = more(data + filled, room - filled);
                                    if (got == 0) ended = true;
                                    return filled + got;
                                  });
    }
    return base + window.size() >= at + n;
  };
  auto bytes_at = [&](std::uint64_t at, std::size_t n) {
    return std::string_view(window).substr(static_cast<std::size_t>(at - base), n);
  };
  if (!have(0, 2, 0)) return false;
  if (bytes_at(0, 2) == "[]") return !have(2, 1, 0);  // the empty list, and nothing after it
  if (!have(0, kOpen.size(), 0) || bytes_at(0, kOpen.size()) != kOpen) return false;
  for (std::uint64_t begin = kOpen.size();;) {
    // The element's end, looked for in what has come, and in more as it comes.
    std::uint64_t end = 0;
    for (std::uint64_t from = begin;;) {
      const std::size_t at = std::string_view(window).find(kEnd, static_cast<std::size_t>(from - base));
      if (at != std::string_view::npos) {
        end = base + at + kEnd.size();
        break;
      }
      from =
          std::max<std::uint64_t>(begin, base + window.size() - std::min<std::size_t>(window.size(), kEnd.size() - 1));
      if (!have(base + window.size(), 1, begin)) return false;
    }
    auto head = pretty_element<T, Head>(bytes_at(begin, static_cast<std::size_t>(end - begin)), 1);
    if (!head) return false;
    element(std::move(*head), begin, end - begin);
    if (have(end, kBetween.size(), end) && bytes_at(end, kBetween.size()) == kBetween) {
      begin = end + kBetween.size();
      continue;
    }
    // The last element: the closing bracket, then nothing.
    return have(end, kClose.size(), end) && bytes_at(end, kClose.size()) == kClose &&
           !have(end + kClose.size(), 1, end);
  }
}

// One element of a list as it stands in its text: its bytes, [begin, end), and
// the members of `Head`.
template <class Head>
struct PrettyElement {
  Head head;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// pretty_list over a whole text.
template <class T, class Head>
std::optional<std::vector<PrettyElement<Head>>> pretty_elements(std::string_view text) {
  std::vector<PrettyElement<Head>> elements;
  std::size_t given = 0;
  const json::Shaper::Source whole = [&](char* at, std::size_t room) {
    const std::size_t n = std::min(room, text.size() - given);
    std::memcpy(at, text.data() + given, n);
    given += n;
    return n;
  };
  const bool exact = pretty_list<T, Head>(whole, [&](Head&& head, std::uint64_t begin, std::uint64_t length) {
    elements.push_back({std::move(head), static_cast<std::size_t>(begin), static_cast<std::size_t>(begin + length)});
  });
  if (!exact) return std::nullopt;
  return elements;
}

// Writing -----------------------------------------------------------------------

namespace record_detail {

// One writer for both forms: `V` is `const T` to copy every text, or `T` to move the
// long texts of a value that the caller gives up into the JSON text (Writer::take_string).
template <class V>
void write_any(json::Writer& w, V& value) {
  using T = std::remove_const_t<V>;
  constexpr bool taking = !std::is_const_v<V>;
  if constexpr (is_optional<T>::value) {
    if (value) {
      write_any(w, *value);
    } else {
      w.null();
    }
  } else if constexpr (std::is_same_v<T, json::Value>) {
    w.value(value);
  } else if constexpr (std::is_same_v<T, std::string> && taking) {
    w.take_string(std::move(value));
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
    for (auto& item : value) write_any(w, item);
    w.end_array();
  } else {
    static_assert(Record<T>, "no writer for this member type");
    w.begin_object();
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                auto& member = value.*(f.member);
                if constexpr (is_optional<std::remove_cvref_t<decltype(member)>>::value) {
                  if (f.omit_when_empty && !member) return;
                }
                w.key(f.name);
                write_any(w, member);
              }(),
              ...);
        },
        T::fields());
    w.end_object();
  }
}

}  // namespace record_detail

template <class T>
void write_value(json::Writer& w, const T& value) {
  record_detail::write_any(w, value);
}

// `size_hint`: about how long the text will be, when the caller knows.
template <class T>
std::string write_json(const T& value, json::Style style = json::Style::compact,
                       json::Bytes bytes = json::Bytes::utf8_only, std::size_t size_hint = 0) {
  json::Writer w(style, bytes);
  w.reserve(size_hint);
  write_value(w, value);
  return w.take();
}

// The same for a value that the caller gives up: a long text in it (an image) becomes
// the JSON text's own buffer where the writer can, rather than being copied.
template <class T>
requires(!std::is_lvalue_reference_v<T>) std::string
    write_json_taking(T&& value, json::Style style = json::Style::compact) {
  json::Writer w(style);
  record_detail::write_any(w, value);
  return w.take();
}

}  // namespace core
