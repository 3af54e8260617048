/*
 * Validates a JSON text in one pass without building a tree, and notes three facts about its top
 * level: whether it is an object, whether `version` is 1 and how many elements `nodes` has.
 * Scanner::run drives the pass with a stack of open brackets in place of recursion, and the
 * string, number and literal readers each move the shared index i_ past one token. value_begins
 * and close keep the facts in step with the stack. check_canvas_document then compares them with
 * what a document must have.
 */
#include "canvas_document/document_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/ascii.h"

namespace canvas_document {
namespace {

// Counts open brackets: the 128th is accepted and the 129th refused.
constexpr std::size_t kMaxDepth = 128;

// What the scan learns about the top-level value.
struct Shape {
  bool object = false;
  // A repeated member overrides the earlier one, here and for `nodes`.
  bool version_one = false;
  std::optional<std::size_t> nodes;  // element count while the last `nodes` is an array
};

enum class TopKey : std::uint8_t { other, version, nodes };

// A JSON parse refuses a number too large for a double (1e400), as tree parsers do;
// one too small simply becomes 0.
bool overflows_double(std::string_view token) {
  const bool has_exponent = token.find_first_of("eE") != std::string_view::npos;
  // Fewer than 300 characters without an exponent stay below 1e300, inside the range of a double,
  // so the usual number needs no conversion.
  if (!has_exponent && token.size() < 300) return false;
  double value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range either way: the decimal magnitude tells overflow from underflow.
  std::size_t i = token.front() == '-' ? 1 : 0;
  while (i < token.size() && token[i] == '0') ++i;
  // Place of the first significant digit as a power of ten: "1e400" gives 1 + 400 = 401 and
  // overflows, while "0.001e-400" gives -2 - 400 = -402 and underflows.
  long long magnitude = 0;
  while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++magnitude, ++i;
  if (magnitude == 0 && i < token.size() && token[i] == '.') {
    for (++i; i < token.size() && token[i] == '0'; ++i) --magnitude;
  }
  const auto e = token.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::size_t k = e + 1;
    const bool negative = token[k] == '-';
    if (token[k] == '-' || token[k] == '+') ++k;
    long long exponent = 0;
    // The cap keeps a very long exponent from overflowing long long.
    for (; k < token.size(); ++k) exponent = std::min(exponent * 10 + (token[k] - '0'), 1'000'000'000LL);
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(reinterpret_cast<const std::uint8_t*>(text.data())), n_(text.size()) {}

  // The shape, or nullopt when the text is not one well-formed JSON value.
  std::optional<Shape> run();

 private:
  // The two _or_end states hold only right after an opening bracket. A comma leads to `key` or
  // `value` instead, which is how "[1,]" is refused.
  enum class Next : std::uint8_t { value, value_or_end, key, key_or_end };

  int peek() const { return i_ < n_ ? p_[i_] : -1; }
  void skip_space() {
    while (i_ < n_ && (p_[i_] == ' ' || p_[i_] == '\n' || p_[i_] == '\r' || p_[i_] == '\t')) ++i_;
  }
  bool string(TopKey* key);
  bool number();
  bool literal(std::string_view word);
  bool hex4(std::uint32_t& out);
  bool utf8_sequence();
  void value_begins(bool is_array_start);
  void close();  // the closing bracket at i_

  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  std::vector<std::uint8_t> stack_;  // '{' or '['
  Shape shape_;
  // Last member name read at the top level; names inside nested objects leave it alone.
  TopKey key_ = TopKey::other;
  bool nodes_open_ = false;
  std::string_view last_number_;
};

// Must run before a bracket is pushed, so that the stack holds only the parents: size 1 means a
// child of the top-level value, size 2 with nodes_open_ an element of `nodes`. For
// {"nodes":[{},[1]]} the count goes 0, 1, 2, and the inner 1 is not counted because the stack then
// has 3 entries.
void Scanner::value_begins(bool is_array_start) {
  if (stack_.empty()) {
    shape_.object = peek() == '{';
    return;
  }
  if (stack_.size() == 2 && nodes_open_) {
    ++*shape_.nodes;
    return;
  }
  if (stack_.size() != 1 || stack_[0] != '{') return;
  if (key_ == TopKey::nodes) {
    shape_.nodes = is_array_start ? std::optional<std::size_t>(0) : std::nullopt;
    nodes_open_ = is_array_start;
  } else if (key_ == TopKey::version) {
    shape_.version_one = false;  // set after the number is read
  }
}

// What follows the word is left to run: "truex" fails there for want of a separator, as "01" does
// after number.
bool Scanner::literal(std::string_view word) {
  if (n_ - i_ < word.size()) return false;
  for (char c : word) {
    if (p_[i_++] != static_cast<std::uint8_t>(c)) return false;
  }
  return true;
}

bool Scanner::number() {
  const std::size_t start = i_;
  auto digits = [&] {
    const std::size_t from = i_;
    while (i_ < n_ && p_[i_] >= '0' && p_[i_] <= '9') ++i_;
    return i_ > from;
  };
  if (peek() == '-') ++i_;
  if (peek() == '0') {
    ++i_;
  } else if (!digits()) {
    return false;
  }
  if (peek() == '.') {
    ++i_;
    if (!digits()) return false;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++i_;
    if (peek() == '+' || peek() == '-') ++i_;
    if (!digits()) return false;
  }
  last_number_ = {reinterpret_cast<const char*>(p_ + start), i_ - start};
  return !overflows_double(last_number_);
}

bool Scanner::hex4(std::uint32_t& out) {
  if (n_ - i_ < 4) return false;
  out = 0;
  for (int k = 0; k < 4; ++k) {
    const std::uint8_t c = p_[i_++];
    const int d = core::hex_digit_value(c);
    if (d < 0) return false;
    out = out << 4 | static_cast<std::uint32_t>(d);
  }
  return true;
}

// One well-formed multi-byte UTF-8 sequence at i_ (no overlong forms, no surrogates).
bool Scanner::utf8_sequence() {
  // The second byte carries the special limits: starting at 0xA0 after 0xE0 and at 0x90 after 0xF0
  // shuts out overlong forms, ending at 0x9F after 0xED shuts out surrogates, and ending at 0x8F
  // after 0xF4 stops at U+10FFFF.
  const std::uint8_t b = p_[i_];
  std::size_t len = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) len = 2;
  else if (b == 0xE0) len = 3, lo = 0xA0;
  else if (b == 0xED) len = 3, hi = 0x9F;
  else if (b >= 0xE1 && b <= 0xEF) len = 3;
  else if (b == 0xF0) len = 4, lo = 0x90;
  else if (b >= 0xF1 && b <= 0xF3) len = 4;
  else if (b == 0xF4) len = 4, hi = 0x8F;
  else return false;
  if (n_ - i_ < len) return false;
  if (p_[i_ + 1] < lo || p_[i_ + 1] > hi) return false;
  for (std::size_t k = 2; k < len; ++k) {
    if (p_[i_ + k] < 0x80 || p_[i_ + k] > 0xBF) return false;
  }
  i_ += len;
  return true;
}

// A string starting at the opening quote. With `key`, the decoded text is compared
// with the two member names that matter.
bool Scanner::string(TopKey* key) {
  ++i_;
  std::array<char, 8> name{};
  std::size_t name_len = 0;
  bool name_overflow = false;
  auto put = [&](std::uint32_t c) {
    if (name_len < name.size() && c < 0x80) name[name_len++] = static_cast<char>(c);
    else name_overflow = true;
  };
  for (;;) {
    // Plain printable ASCII is the bulk of a document (base64 image data).
    const std::size_t run_start = i_;
    while (i_ < n_ && p_[i_] >= 0x20 && p_[i_] < 0x80 && p_[i_] != '"' && p_[i_] != '\\') ++i_;
    if (key) {
      for (std::size_t k = run_start; k < i_ && !name_overflow; ++k) put(p_[k]);
    }
    if (i_ >= n_) return false;
    const std::uint8_t c = p_[i_];
    if (c == '"') {
      ++i_;
      break;
    }
    if (c < 0x20) return false;
    if (c >= 0x80) {
      if (!utf8_sequence()) return false;
      name_overflow = true;  // neither member name has such a character
      continue;
    }
    // An escape.
    ++i_;
    if (i_ >= n_) return false;
    const std::uint8_t e = p_[i_++];
    std::uint32_t cp = 0;
    switch (e) {
      case '"': cp = '"'; break;
      case '\\': cp = '\\'; break;
      case '/': cp = '/'; break;
      case 'b': cp = '\b'; break;
      case 'f': cp = '\f'; break;
      case 'n': cp = '\n'; break;
      case 'r': cp = '\r'; break;
      case 't': cp = '\t'; break;
      case 'u': {
        if (!hex4(cp)) return false;
        // A low surrogate with no high one before it is refused, and a high one must be followed
        // at once by an escaped low one.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          std::uint32_t low = 0;
          if (n_ - i_ < 2 || p_[i_] != '\\' || p_[i_ + 1] != 'u') return false;
          i_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000;  // outside ASCII: enough for the name comparison
        }
        break;
      }
      default: return false;
    }
    if (key) put(cp);
  }
  if (key) {
    const std::string_view decoded(name.data(), name_len);
    *key = name_overflow          ? TopKey::other
           : decoded == "version" ? TopKey::version
           : decoded == "nodes"   ? TopKey::nodes
                                  : TopKey::other;
  }
  return true;
}

void Scanner::close() {
  ++i_;
  stack_.pop_back();
  // Back at depth 1 or less the `nodes` array is closed, so the elements of a later array are not
  // added to its count.
  if (stack_.size() < 2) nodes_open_ = false;
}

std::optional<Shape> Scanner::run() {
  Next next = Next::value;
  for (;;) {
    skip_space();
    const int c = peek();
    if (next == Next::key_or_end && c == '}') {
      close();
    } else if (next == Next::value_or_end && c == ']') {
      close();
    } else if (next == Next::key || next == Next::key_or_end) {
      if (c != '"') return std::nullopt;
      TopKey key = TopKey::other;
      // Names deeper down are checked for form only, without being collected.
      if (!string(stack_.size() == 1 ? &key : nullptr)) return std::nullopt;
      if (stack_.size() == 1) key_ = key;
      skip_space();
      if (peek() != ':') return std::nullopt;
      ++i_;
      next = Next::value;
      continue;
    } else if (c == '{' || c == '[') {
      if (stack_.size() >= kMaxDepth) return std::nullopt;
      value_begins(c == '[');
      stack_.push_back(static_cast<std::uint8_t>(c));
      ++i_;
      next = c == '{' ? Next::key_or_end : Next::value_or_end;
      continue;
    } else {
      value_begins(false);
      const bool version_value = stack_.size() == 1 && stack_[0] == '{' && key_ == TopKey::version;
      bool ok = false;
      // Cleared so that an earlier number cannot stand in: with {"a":1,"version":"1"} the string
      // leaves it empty, and the version is not accepted.
      last_number_ = {};
      if (c == '"') ok = string(nullptr);
      else if (c == 't') ok = literal("true");
      else if (c == 'f') ok = literal("false");
      else if (c == 'n') ok = literal("null");
      else if (c == '-' || (c >= '0' && c <= '9')) ok = number();
      if (!ok) return std::nullopt;
      // Compared as written, so 1.0 and 1e0 do not count as version 1.
      if (version_value) shape_.version_one = last_number_ == "1";
    }
    // A value is complete: a separator, closers, or the end of the text follow.
    for (;;) {
      skip_space();
      if (stack_.empty()) {
        if (i_ != n_) return std::nullopt;
        return shape_;
      }
      const int after = peek();
      if (after == ',') {
        ++i_;
        next = stack_.back() == '{' ? Next::key : Next::value;
        break;
      }
      if ((after == '}' && stack_.back() == '{') || (after == ']' && stack_.back() == '[')) {
        close();
        continue;
      }
      return std::nullopt;
    }
  }
}

}  // namespace

std::expected<void, std::string> check_canvas_document(std::string_view text) {
  // The size test comes first, so an oversized text is never scanned.
  if (text.size() > kMaxDocumentBytes) return std::unexpected(std::string(kTooLargeText));
  const auto shape = Scanner(text).run();
  if (!shape) return std::unexpected(std::string(kInvalidJsonText));
  // An empty `nodes` array passes. When the member is missing, or its last value is not an array,
  // there is no count and the document is refused.
  if (!shape->object || !shape->version_one || !shape->nodes || *shape->nodes > kMaxNodes) {
    return std::unexpected(std::string(kBadShapeText));
  }
  return {};
}

}  // namespace canvas_document
