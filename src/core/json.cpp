#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

namespace core::json {

namespace {

// Locale-independent; an exponent beyond the double range gives infinity (or 0).
double to_double(std::string_view s) {
  double d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec == std::errc::result_out_of_range) {
    const std::size_t e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    const bool negative = !s.empty() && s[0] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return d;
}

}  // namespace

Value Value::make_bool(bool b) {
  Value v;
  v.type = Type::boolean;
  v.boolean = b;
  return v;
}

Value Value::make_string(std::string s) {
  Value v;
  v.type = Type::string;
  v.text = std::move(s);
  return v;
}

Value Value::make_number(std::string literal) {
  Value v;
  v.type = Type::number;
  v.text = std::move(literal);
  return v;
}

Value Value::make_u64(std::uint64_t n) { return make_number(std::to_string(n)); }
Value Value::make_i64(std::int64_t n) { return make_number(std::to_string(n)); }

Value Value::make_array(std::vector<Value> items) {
  Value v;
  v.type = Type::array;
  v.items = std::move(items);
  return v;
}

Value Value::make_object(std::vector<Member> members) {
  Value v;
  v.type = Type::object;
  v.members = std::move(members);
  return v;
}

const Value* Value::find(std::string_view key) const {
  for (const auto& [k, v] : members) {
    if (k == key) return &v;
  }
  return nullptr;
}

Number Value::number() const {
  Number n;
  std::string_view s = text;
  const bool negative = !s.empty() && s[0] == '-';
  const bool whole = s.find_first_of(".eE") == std::string_view::npos;
  if (whole) {
    std::string_view digits = negative ? s.substr(1) : s;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec == std::errc{} && end == digits.data() + digits.size()) {
      if (!negative) {
        n.kind = Number::Kind::unsigned_int;
        n.u = magnitude;
        return n;
      }
      // "-0" and magnitudes beyond the signed range are floats, as in serde_json.
      if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
        n.kind = Number::Kind::negative_int;
        n.i = static_cast<std::int64_t>(0 - magnitude);
        return n;
      }
    }
  }
  n.kind = Number::Kind::floating;
  n.f = to_double(text);
  return n;
}

std::string ParseError::describe() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

namespace {

// The 128th level of nesting is refused, as serde_json counts it.
constexpr int kMaxDepth = 128;

// From this length on a text to write is counted before it is copied.
constexpr std::size_t kLargeText = 64 * 1024;

// How many bytes from `p` on stand in a JSON string as they are: not '"', '\\' or a
// control character, nor with `ascii_only` a byte of 0x80 or more. Sixteen at a time,
// since image payloads are megabytes of base64.
std::size_t plain_run(const char* p, std::size_t n, bool ascii_only) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), below_space = _mm_set1_epi8(0x1F);
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, below_space), x);  // unsigned x <= 0x1F
    const __m128i stop = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
    int mask = _mm_movemask_epi8(stop);
    if (ascii_only) mask |= _mm_movemask_epi8(x);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20 || (ascii_only && c >= 0x80)) break;
  }
  return i;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::expected<Value, ParseError> document() {
    Value v;
    if (!value(v, 0)) return std::unexpected(error_);
    skip_ws();
    if (pos_ != s_.size()) return fail_at("trailing characters", pos_ + 1);
    return v;
  }

  // The document of a text given up by its owner: the first string of kLargeText bytes
  // or more without escapes becomes the text itself, its bytes moved to the front, once
  // the whole document has parsed. A failure leaves the text as it was.
  std::expected<Value, ParseError> document_taking(std::string& text) {
    owned_ = true;
    auto doc = document();
    if (doc && taken_) {
      Value* found = marked(*doc);
      std::memmove(text.data(), text.data() + taken_->start, taken_->length);
      text.resize(taken_->length);
      found->boolean = false;
      found->text = std::move(text);
    }
    return doc;
  }

 private:
  std::unexpected<ParseError> fail_at(std::string_view msg, std::size_t pos) {
    set_error(msg, pos);
    return std::unexpected(error_);
  }

  bool set_error(std::string_view msg, std::size_t pos) {
    // Line and column of the byte before `pos` (1-based), as serde_json counts.
    std::size_t line = 1, column = 0;
    const std::size_t end = std::min(pos, s_.size());
    for (std::size_t i = 0; i < end; ++i) {
      if (s_[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    error_ = ParseError{std::string(msg), line, column};
    return false;
  }

  bool fail(std::string_view msg) { return set_error(msg, pos_ + 1); }
  bool eof_fail(std::string_view msg) { return set_error(msg, s_.size()); }

  void skip_ws() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  bool value(Value& out, int depth) {
    skip_ws();
    if (pos_ >= s_.size()) return eof_fail("EOF while parsing a value");
    char c = s_[pos_];
    switch (c) {
      case 'n':
        return literal("null", out, Type::null, false);
      case 't':
        return literal("true", out, Type::boolean, true);
      case 'f':
        return literal("false", out, Type::boolean, false);
      case '"': {
        out.type = Type::string;
        ++pos_;
        const bool had_taken = taken_.has_value();
        if (!string(out.text, true)) return false;
        out.boolean = !had_taken && taken_.has_value();  // marks the string that takes the text
        return true;
      }
      case '[':
        if (depth + 1 >= kMaxDepth) return fail("recursion limit exceeded");
        ++pos_;
        return array(out, depth + 1);
      case '{':
        if (depth + 1 >= kMaxDepth) return fail("recursion limit exceeded");
        ++pos_;
        return object(out, depth + 1);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return fail("expected value");
    }
  }

  bool literal(std::string_view word, Value& out, Type type, bool b) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i >= s_.size()) return eof_fail("EOF while parsing a value");
      if (s_[pos_ + i] != word[i]) {
        pos_ += i;
        return fail("expected ident");
      }
    }
    pos_ += word.size();
    out.type = type;
    out.boolean = b;
    return true;
  }

  bool number(Value& out) {
    const std::size_t start = pos_;
    auto digit = [&](std::size_t p) { return p < s_.size() && s_[p] >= '0' && s_[p] <= '9'; };
    if (s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size()) return eof_fail("EOF while parsing a value");
    if (s_[pos_] == '0') {
      ++pos_;
      if (digit(pos_)) return fail("invalid number");
    } else if (digit(pos_)) {
      while (digit(pos_)) ++pos_;
    } else {
      return fail("invalid number");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (pos_ >= s_.size()) return eof_fail("EOF while parsing a value");
      if (!digit(pos_)) return fail("invalid number");
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= s_.size()) return eof_fail("EOF while parsing a value");
      if (!digit(pos_)) return fail("invalid number");
      while (digit(pos_)) ++pos_;
    }
    out.type = Type::number;
    out.text.assign(s_.substr(start, pos_ - start));
    const std::string_view lit = out.text;
    if (lit.find_first_of(".eE") != std::string_view::npos || lit.size() > 20) {
      if (std::isinf(to_double(out.text))) {
        pos_ = start;
        return fail("number out of range");
      }
    }
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four bytes are taken at once; a fault is reported after them.
  bool hex4(unsigned& out) {
    if (s_.size() - pos_ < 4) return eof_fail("EOF while parsing a string");
    out = 0;
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(s_[pos_ + static_cast<std::size_t>(i)]);
      ok = ok && h >= 0;
      out = out * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
    }
    pos_ += 4;
    return ok || set_error("invalid escape", pos_);
  }

  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Length of a valid UTF-8 sequence starting at p, or 0.
  std::size_t utf8_sequence(std::size_t p) const {
    const auto b0 = static_cast<unsigned char>(s_[p]);
    auto cont = [&](std::size_t q) {
      return q < s_.size() && (static_cast<unsigned char>(s_[q]) & 0xC0) == 0x80;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(p + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (!cont(p + 1) || !cont(p + 2)) return 0;
      const auto b1 = static_cast<unsigned char>(s_[p + 1]);
      if (b0 == 0xE0 && b1 < 0xA0) return 0;
      if (b0 == 0xED && b1 >= 0xA0) return 0;
      return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (!cont(p + 1) || !cont(p + 2) || !cont(p + 3)) return 0;
      const auto b1 = static_cast<unsigned char>(s_[p + 1]);
      if (b0 == 0xF0 && b1 < 0x90) return 0;
      if (b0 == 0xF4 && b1 >= 0x90) return 0;
      return 4;
    }
    return 0;
  }

  // A string's bytes are taken lazily: a run without escapes is copied in one step when
  // the string or an escape ends it. With `may_take`, a long string without escapes in a
  // text the parser owns is not copied at all (see take_longest).
  bool string(std::string& out, bool may_take = false) {
    const std::size_t begin = pos_;
    std::size_t pending = pos_;  // the first byte not yet in `out`
    for (;;) {
      pos_ += plain_run(s_.data() + pos_, s_.size() - pos_, true);
      if (pos_ >= s_.size()) return eof_fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        if (may_take && pending == begin && owned_ && !taken_ && pos_ - begin >= kLargeText) {
          taken_ = Taken{begin, pos_ - begin};
        } else {
          out.append(s_.data() + pending, pos_ - pending);
        }
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        std::size_t n = utf8_sequence(pos_);
        if (n == 0) return fail("invalid unicode code point");
        pos_ += n;
        continue;
      }
      // A text with escapes (a document inside an argument) is sized once, rather than
      // grown by doubling to up to twice what it holds.
      if (pending == begin) out.reserve(out.size() + escaped_length(begin));
      out.append(s_.data() + pending, pos_ - pending);
      // Escape.
      ++pos_;
      if (pos_ >= s_.size()) return eof_fail("EOF while parsing a string");
      char e = s_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          // Surrogate faults are reported after the bytes read so far.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return set_error("lone leading surrogate in hex escape", pos_);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            for (const char expected : {'\\', 'u'}) {
              if (pos_ >= s_.size()) return eof_fail("EOF while parsing a string");
              if (s_[pos_++] != expected) return set_error("unexpected end of hex escape", pos_);
            }
            unsigned low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return set_error("lone leading surrogate in hex escape", pos_);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          --pos_;
          return fail("invalid escape");
      }
      pending = pos_;
    }
  }

  // Where the string that goes on at `from` ends: at most that many bytes are left of it.
  std::size_t escaped_length(std::size_t from) const {
    for (std::size_t at = from;;) {
      const void* quote = std::memchr(s_.data() + at, '"', s_.size() - at);
      if (!quote) return s_.size() - from;
      const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(quote) - s_.data());
      std::size_t backslashes = 0;
      while (q - backslashes > from && s_[q - backslashes - 1] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return q - from;
      at = q + 1;
    }
  }

  bool array(Value& out, int depth) {
    out.type = Type::array;
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      Value item;
      if (!value(item, depth)) return false;
      out.items.push_back(std::move(item));
      skip_ws();
      if (pos_ >= s_.size()) return eof_fail("EOF while parsing a list");
      char c = s_[pos_];
      if (c == ',') {
        ++pos_;
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == ']') return fail("trailing comma");
        continue;
      }
      if (c == ']') {
        ++pos_;
        return true;
      }
      return fail("expected `,` or `]`");
    }
  }

  bool object(Value& out, int depth) {
    out.type = Type::object;
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_ws();
      if (pos_ >= s_.size()) return eof_fail("EOF while parsing an object");
      if (s_[pos_] != '"') {
        if (s_[pos_] == '}') return fail("trailing comma");
        return fail("key must be a string");
      }
      ++pos_;
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (pos_ >= s_.size()) return eof_fail("EOF while parsing an object");
      if (s_[pos_] != ':') return fail("expected `:`");
      ++pos_;
      Value member;
      if (!value(member, depth)) return false;
      out.members.emplace_back(std::move(key), std::move(member));
      skip_ws();
      if (pos_ >= s_.size()) return eof_fail("EOF while parsing an object");
      char c = s_[pos_];
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == '}') {
        ++pos_;
        return true;
      }
      return fail("expected `,` or `}`");
    }
  }

  // The string value marked as taking the text.
  static Value* marked(Value& v) {
    if (v.type == Type::string && v.boolean) return &v;
    for (Value& item : v.items) {
      if (Value* found = marked(item)) return found;
    }
    for (auto& member : v.members) {
      if (Value* found = marked(member.second)) return found;
    }
    return nullptr;
  }

  struct Taken {
    std::size_t start = 0;
    std::size_t length = 0;
  };

  std::string_view s_;
  std::size_t pos_ = 0;
  ParseError error_;
  bool owned_ = false;
  std::optional<Taken> taken_;
};

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text) { return Parser(text).document(); }

std::expected<Value, ParseError> parse_taking(std::string&& text) { return Parser(text).document_taking(text); }

Value canonical(Value v) {
  if (v.type == Type::array) {
    for (auto& item : v.items) item = canonical(std::move(item));
  } else if (v.type == Type::object) {
    std::map<std::string, Value> sorted;
    for (auto& [k, m] : v.members) sorted.insert_or_assign(std::move(k), canonical(std::move(m)));
    v.members.clear();
    for (auto& [k, m] : sorted) v.members.emplace_back(k, std::move(m));
  }
  return v;
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A large text (an image) is given its room at once, with some to spare for escapes
  // and what follows it, rather than grown by doubling: each doubling copies what the
  // output holds and, for a moment, holds it twice. Room not written takes no memory.
  if (text.size() >= kLargeText) out.reserve(out.size() + text.size() + text.size() / 8 + kLargeText);
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    i += plain_run(text.data() + i, text.size() - i, false);
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    out.append(text.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + start, text.size() - start);
  out.push_back('"');
}

namespace {

// Shortest round-trip digits of a finite value, with the place of the decimal
// point: 0.92 is {"92", 0}, 90 is {"9", 2}.
struct Decimal {
  bool negative = false;
  std::string digits;
  int point = 0;
};

Decimal shortest_decimal(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t epos = sci.find('e');
  Decimal d;
  for (char c : sci.substr(0, epos)) {
    if (c == '-') d.negative = true;
    else if (c != '.') d.digits.push_back(c);
  }
  // to_chars writes "9e+01": from_chars takes no plus sign.
  std::size_t exp_start = epos + 1;
  if (sci[exp_start] == '+') ++exp_start;
  int exp10 = 0;
  std::from_chars(sci.data() + exp_start, sci.data() + sci.size(), exp10);
  d.point = exp10 + 1;
  return d;
}

void append_fixed(std::string& out, const Decimal& d) {
  const int length = static_cast<int>(d.digits.size());
  const int k = d.point;
  if (k >= length) {
    out += d.digits;
    out.append(static_cast<std::size_t>(k - length), '0');
    out += ".0";
  } else if (k > 0) {
    out.append(d.digits, 0, static_cast<std::size_t>(k));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(k));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-k), '0');
    out += d.digits;
  }
}

}  // namespace

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Laid out like the usual JSON writers: plain decimals for moderate exponents,
  // "1e21" / "1.5e-7" beyond them.
  const Decimal d = shortest_decimal(value);
  if (d.negative) out.push_back('-');
  if (d.point > -5 && d.point <= 16) {
    append_fixed(out, d);
    return;
  }
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  out.push_back('e');
  out += std::to_string(d.point - 1);
}

void append_plain_double(std::string& out, double value) {
  const Decimal d = shortest_decimal(value);
  if (d.negative) out.push_back('-');
  append_fixed(out, d);
}

// Writer ---------------------------------------------------------------------

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.any) out_.push_back(',');
  level.any = true;
  if (style_ == Style::pretty) {
    out_.push_back('\n');
    out_.append(levels_.size() * 2, ' ');
  }
}

void Writer::close(char c) {
  const bool any = levels_.back().any;
  levels_.pop_back();
  if (style_ == Style::pretty && any) {
    out_.push_back('\n');
    out_.append(levels_.size() * 2, ' ');
  }
  out_.push_back(c);
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  levels_.push_back({});
}

void Writer::end_object() { close('}'); }

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back({});
}

void Writer::end_array() { close(']'); }

void Writer::key(std::string_view k) {
  before_value();
  append_escaped(out_, k);
  out_ += style_ == Style::pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  append_escaped(out_, s);
}

void Writer::take_string(std::string&& s) {
  before_value();
  if (s.size() < kLargeText || out_.size() >= s.size() || plain_run(s.data(), s.size(), false) != s.size()) {
    append_escaped(out_, s);
    return;
  }
  out_.push_back('"');
  s.insert(0, out_);  // in place when the text has the room, as a reply body reserved with some has
  s.push_back('"');
  out_ = std::move(s);
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::u64(std::uint64_t n) {
  before_value();
  out_ += std::to_string(n);
}

void Writer::i64(std::int64_t n) {
  before_value();
  out_ += std::to_string(n);
}

void Writer::f64(double d) {
  before_value();
  append_double(out_, d);
}

void Writer::value(const Value& v) {
  switch (v.type) {
    case Type::null: null(); break;
    case Type::boolean: boolean(v.boolean); break;
    case Type::number: {
      // Integers keep their digits; other numbers are written in the float form.
      const Number n = v.number();
      if (n.kind == Number::Kind::unsigned_int) {
        u64(n.u);
      } else if (n.kind == Number::Kind::negative_int) {
        i64(n.i);
      } else {
        f64(n.f);
      }
      break;
    }
    case Type::string: string(v.text); break;
    case Type::array:
      begin_array();
      for (const auto& item : v.items) value(item);
      end_array();
      break;
    case Type::object:
      begin_object();
      for (const auto& [k, m] : v.members) {
        key(k);
        value(m);
      }
      end_object();
      break;
  }
}

std::string write(const Value& v, Style style) {
  Writer w(style);
  w.value(v);
  return w.take();
}

}  // namespace core::json
