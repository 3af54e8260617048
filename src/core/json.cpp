#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "core/ascii.h"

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

// Length of the valid UTF-8 sequence at s[p] (a byte of 0x80 or more), or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t p) {
  const auto b0 = static_cast<unsigned char>(s[p]);
  auto cont = [&](std::size_t q) { return q < s.size() && (static_cast<unsigned char>(s[q]) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(p + 1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(p + 1) || !cont(p + 2)) return 0;
    const auto b1 = static_cast<unsigned char>(s[p + 1]);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;
    if (b0 == 0xED && b1 >= 0xA0) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(p + 1) || !cont(p + 2) || !cont(p + 3)) return 0;
    const auto b1 = static_cast<unsigned char>(s[p + 1]);
    if (b0 == 0xF0 && b1 < 0x90) return 0;
    if (b0 == 0xF4 && b1 >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Where the run of bytes from `from` that a string holds as they stand ends: at the
// first quote, backslash or control character, and with `stop_at_non_ascii` also at
// the first byte of 0x80 or more; `text.size()` when the run reaches the end. Texts
// are mostly long base64 previews and images, so many bytes are looked at a time:
// 64 with AVX2 where the processor has it, else 16 with SSE2.
std::size_t plain_run_end_bytewise(const char* data, std::size_t i, std::size_t size, bool stop_at_non_ascii) {
  for (; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '"' || c == '\\' || c < 0x20 || (stop_at_non_ascii && c >= 0x80)) return i;
  }
  return size;
}

#if defined(__x86_64__)
// The bytes of `v` that end a plain run, as a mask of 0xFF bytes. Signed, bytes of
// 0x80 and more are below 0x20 too; unsigned, max(v, 0x1F) is 0x1F only for control
// characters.
__attribute__((target("avx2"))) inline __m256i run_enders_avx2(__m256i v, bool stop_at_non_ascii) {
  const __m256i last_control = _mm256_set1_epi8(0x1F);
  const __m256i low = stop_at_non_ascii ? _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v)
                                        : _mm256_cmpeq_epi8(_mm256_max_epu8(v, last_control), last_control);
  const __m256i quote_or_backslash =
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')));
  return _mm256_or_si256(quote_or_backslash, low);
}

__attribute__((target("avx2"))) std::size_t plain_run_end_avx2(const char* data, std::size_t i, std::size_t size,
                                                               bool stop_at_non_ascii) {
  for (; i + 64 <= size; i += 64) {
    const __m256i a =
        run_enders_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)), stop_at_non_ascii);
    const __m256i b =
        run_enders_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32)), stop_at_non_ascii);
    const __m256i any = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(any, any)) continue;
    const auto first = static_cast<std::uint32_t>(_mm256_movemask_epi8(a));
    if (first != 0) return i + static_cast<std::size_t>(__builtin_ctz(first));
    return i + 32 + static_cast<std::size_t>(__builtin_ctz(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))));
  }
  for (; i + 32 <= size; i += 32) {
    const __m256i v =
        run_enders_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)), stop_at_non_ascii);
    if (const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); mask != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  return plain_run_end_bytewise(data, i, size, stop_at_non_ascii);
}
#endif

#if defined(__x86_64__)
// Moves a plain run (no byte of 0x80 or more) `shift` bytes back while looking for
// its end, 64 bytes a step, up to `limit`: one pass over bytes that compacting
// would otherwise read twice. Gives where it stopped; the run may go on.
__attribute__((target("avx2"))) std::size_t move_plain_run_avx2(char* data, std::size_t i, std::size_t size,
                                                                std::size_t shift, std::size_t limit) {
  const std::size_t end = std::min(size, limit);
  for (; i + 64 <= end; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
    const __m256i enders = _mm256_or_si256(run_enders_avx2(a, true), run_enders_avx2(b, true));
    if (!_mm256_testz_si256(enders, enders)) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i - shift), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i + 32 - shift), b);
  }
  for (; i + 32 <= end; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i enders = run_enders_avx2(v, true);
    if (!_mm256_testz_si256(enders, enders)) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i - shift), v);
  }
  return i;
}
#endif

std::size_t move_plain_run(char* data, std::size_t i, std::size_t size, std::size_t shift, std::size_t limit) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return move_plain_run_avx2(data, i, size, shift, limit);
#endif
  (void)data, (void)size, (void)shift, (void)limit;
  return i;
}

std::size_t plain_run_end_sse2(const char* data, std::size_t i, std::size_t size, bool stop_at_non_ascii) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  const __m128i space = _mm_set1_epi8(0x20);
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i low =
        stop_at_non_ascii ? _mm_cmplt_epi8(v, space) : _mm_cmpeq_epi8(_mm_max_epu8(v, last_control), last_control);
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), low);
    if (const int mask = _mm_movemask_epi8(hit); mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  return plain_run_end_bytewise(data, i, size, stop_at_non_ascii);
}

std::size_t plain_run_end(std::string_view text, std::size_t from, bool stop_at_non_ascii) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return plain_run_end_avx2(text.data(), from, text.size(), stop_at_non_ascii);
#endif
  return plain_run_end_sse2(text.data(), from, text.size(), stop_at_non_ascii);
}

// The lone surrogates that stand for one byte each in Bytes::escaped.
constexpr unsigned kFirstByteEscape = 0xDC80;
constexpr unsigned kLastByteEscape = 0xDCFF;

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

std::string ParseError::describe() const { return fmt::format("{} at line {} column {}", message, line, column); }

namespace {

// The 128th level of nesting is refused, as serde_json counts it.
constexpr int kMaxDepth = 128;

// From this length on a text to write is counted before it is copied.
constexpr std::size_t kLargeText = 64 * 1024;

class Parser {
 public:
  Parser(std::string_view text, Bytes bytes, std::size_t pos = 0) : s_(text), bytes_(bytes), pos_(pos) {}
  // A parser whose faults are only told, not placed: no line and column are counted.
  static Parser quiet(std::string_view text, std::size_t pos) {
    Parser parser(text, Bytes::utf8_only, pos);
    parser.quiet_ = true;
    return parser;
  }
  std::size_t pos() const { return pos_; }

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

  std::unexpected<ParseError> fail_at(std::string_view msg, std::size_t pos) {
    set_error(msg, pos);
    return std::unexpected(error_);
  }

  bool set_error(std::string_view msg, std::size_t pos) {
    if (quiet_) return false;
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
      case 'n': return literal("null", out, Type::null, false);
      case 't': return literal("true", out, Type::boolean, true);
      case 'f': return literal("false", out, Type::boolean, false);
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

  static int hex(char c) { return hex_digit_value(static_cast<unsigned char>(c)); }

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

  // A string's bytes are taken lazily: a run without escapes is copied in one step when
  // the string or an escape ends it. With `may_take`, a long string without escapes in a
  // text the parser owns is not copied at all (see take_longest).
  bool string(std::string& out, bool may_take = false) {
    const std::size_t begin = pos_;
    std::size_t pending = pos_;  // the first byte not yet in `out`
    for (;;) {
      pos_ = plain_run_end(s_, pos_, true);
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
        std::size_t n = utf8_sequence(s_, pos_);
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
          if (bytes_ == Bytes::escaped && cp >= kFirstByteEscape && cp <= kLastByteEscape) {
            out.push_back(static_cast<char>(cp & 0xFF));
            break;
          }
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
        default: --pos_; return fail("invalid escape");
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

 private:
  std::string_view s_;
  Bytes bytes_;
  std::size_t pos_ = 0;
  bool quiet_ = false;
  ParseError error_;
  bool owned_ = false;
  std::optional<Taken> taken_;
};

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text, Bytes bytes) { return Parser(text, bytes).document(); }

// Compactor -------------------------------------------------------------------

namespace {

bool is_ascending(const Value& v) {
  if (v.type == Type::array) return std::ranges::all_of(v.items, is_ascending);
  if (v.type != Type::object) return true;
  for (std::size_t i = 0; i < v.members.size(); ++i) {
    if (i > 0 && !(v.members[i - 1].first < v.members[i].first)) return false;
    if (!is_ascending(v.members[i].second)) return false;
  }
  return true;
}

bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
int hex_lower_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// A \u escape as append_escaped writes it: a control character without a short form.
bool is_written_u_escape(std::string_view s, std::size_t at) {
  if (s.size() - at < 6 || s[at + 2] != '0' || s[at + 3] != '0' || !is_hex_lower(s[at + 4]) ||
      !is_hex_lower(s[at + 5])) {
    return false;
  }
  const int code = hex_lower_value(s[at + 4]) * 16 + hex_lower_value(s[at + 5]);
  return code < 0x20 && code != '\b' && code != '\t' && code != '\n' && code != '\f' && code != '\r';
}

}  // namespace

// Compacted while it is still in the cache.
constexpr std::size_t kPart = 256 * 1024;

Shaper::Shaper(std::string_view text, int depth) : text_(text), mode_(Mode::check_pretty), depth_(depth) {}

Shaper::Shaper(std::string& text, Source more)
    : buffer_(&text), text_(text), more_(std::move(more)), ended_(!more_), mode_(Mode::compact) {}

bool Shaper::fail(Compaction verdict) {
  // A check of the indented form only tells whether the text has it.
  if (verdict_ == Compaction::done) verdict_ = pretty() ? Compaction::other_shape : verdict;
  return false;
}

bool Shaper::pretty() const { return mode_ == Mode::check_pretty; }

// Takes in the next part of the text; false once it has all come.
bool Shaper::arrive() {
  if (ended_) return false;
  std::string& buffer = *buffer_;
  const std::size_t filled = text_.size();
  // Room reserved by the caller is used first; beyond it the buffer doubles.
  if (buffer.size() == filled) {
    buffer.resize_and_overwrite(std::max({buffer.capacity(), buffer.size() * 2, filled + 4096}),
                                [](char*, std::size_t n) { return n; });
  }
  const std::size_t n = more_(buffer.data() + filled, std::min(kPart, buffer.size() - filled));
  if (n == 0) ended_ = true;
  text_ = std::string_view(buffer.data(), filled + n);
  return n > 0;
}

// At least `size` bytes of the text are in, unless it is shorter.
bool Shaper::has(std::size_t size) {
  while (text_.size() < size) {
    if (!arrive()) return false;
  }
  return true;
}

// The parser's reading of what stands at `from`, which is final only once the text
// it looked at cannot change: it has all come, or the reading stopped short of its end.
template <class Read>
bool Shaper::parse_at(std::size_t from, Read read) {
  for (;;) {
    Parser parser = Parser::quiet(text_, from);
    const bool ok = read(parser);
    if (ok && parser.pos() < text_.size()) {
      read_ = parser.pos();
      return true;
    }
    // Read again once at least as much more has come as was read, so that a long
    // value is read a few times at most, not once a part.
    const std::size_t had = text_.size();
    const std::size_t want = had + std::max(kPart, had - from);
    while (text_.size() < want && arrive()) {
    }
    if (text_.size() == had) {
      if (ok) read_ = parser.pos();
      return ok;
    }
  }
}

void Shaper::skip_ws() {
  do {
    for (; read_ < text_.size(); ++read_) {
      const char c = text_[read_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
    }
  } while (arrive());
}

// The next byte of a value. In the indented form the separators before it have
// been checked already, so no white space may stand here.
char Shaper::peek() {
  if (!pretty()) skip_ws();
  return read_ < text_.size() || has(read_ + 1) ? text_[read_] : '\0';
}

bool Shaper::at(std::string_view bytes) {
  return has(read_ + bytes.size()) && text_.compare(read_, bytes.size(), bytes) == 0;
}

// In the indented form: exactly `bytes`. Compact: any white space, then `bytes`
// with its white space dropped (a comma, a colon, a bracket).
bool Shaper::separator(std::string_view bytes) {
  if (pretty()) {
    if (!at(bytes)) return fail(Compaction::other_shape);
    read_ += bytes.size();
    return true;
  }
  for (const char c : bytes) {
    if (c == ' ' || c == '\n') continue;
    const char found = peek();
    if (found == '\0' && read_ >= text_.size()) return fail(Compaction::invalid);
    if (found != c) return fail(Compaction::other_shape);
    ++read_;
    if (!put(std::string_view(&c, 1))) return false;
  }
  return true;
}

std::string Shaper::newline(int depth) const {
  std::string line = "\n";
  line.append(static_cast<std::size_t>(depth) * 2, ' ');
  return line;
}

// The consumed bytes [from, read_) are written out as they stand; [from, moved)
// has been moved to its place already.
void Shaper::keep(std::size_t from, std::size_t moved) {
  if (buffer_ == nullptr) return;
  moved = std::max(moved, from);
  const std::size_t done = moved - from;
  if (written_ != from) std::memmove(buffer_->data() + written_ + done, buffer_->data() + moved, read_ - moved);
  written_ += read_ - from;
}

bool Shaper::put(std::string_view bytes) {
  if (buffer_ == nullptr) return true;
  // The form written is never longer than the text it comes from.
  if (written_ + bytes.size() > read_) return fail(Compaction::other_shape);
  std::memcpy(buffer_->data() + written_, bytes.data(), bytes.size());
  written_ += bytes.size();
  return true;
}

bool Shaper::open(char c) {
  const char found = peek();
  if (found != c) {
    // Another value where this one belongs: a type error, unless a record is given
    // as an array of its values.
    return fail(c == '{' && found == '[' ? Compaction::other_shape : Compaction::invalid);
  }
  // The parser's nesting limit, counted the same way.
  if (depth_ + 1 >= kMaxDepth) return fail(Compaction::invalid);
  ++depth_;
  ++read_;
  return put(std::string_view(&c, 1));
}

bool Shaper::begin_object() { return open('{'); }
bool Shaper::begin_array() { return open('['); }

bool Shaper::key(std::string_view name, bool first) {
  if (pretty()) {
    std::string expected = (first ? "" : ",") + newline(depth_) + '"';
    expected += name;
    expected += "\": ";
    return separator(expected);
  }
  if (!first && !separator(",")) return false;
  // Only the key spelled plainly; an escaped spelling takes the other path.
  if (peek() != '"') return fail(Compaction::other_shape);
  const std::size_t from = read_;
  const std::size_t end = read_ + 1 + name.size();
  if (!has(end + 1) || text_.compare(read_ + 1, name.size(), name) != 0 || text_[end] != '"') {
    return fail(Compaction::other_shape);
  }
  read_ = end + 1;
  keep(from);
  return separator(":");
}

bool Shaper::end_object(bool any_member) {
  if (pretty()) {
    if (!separator(any_member ? newline(depth_ - 1) + "}" : "}")) return false;
  } else {
    if (peek() != '}') return fail(has(read_ + 1) ? Compaction::other_shape : Compaction::invalid);
    ++read_;
    if (!put("}")) return false;
  }
  --depth_;
  return true;
}

std::optional<bool> Shaper::next_item(bool first) {
  if (pretty()) {
    const std::string close = first ? std::string("]") : newline(depth_ - 1) + "]";
    if (at(close)) {
      read_ += close.size();
      --depth_;
      return false;
    }
    if (!separator((first ? "" : ",") + newline(depth_))) return std::nullopt;
    return true;
  }
  const char c = peek();
  if (c == ']') {
    --depth_;
    ++read_;
    if (!put("]")) return std::nullopt;
    return false;
  }
  if (!first) {
    if (c != ',') return fail(Compaction::invalid), std::nullopt;
    ++read_;
    if (!put(",")) return std::nullopt;
    // A comma before the closing bracket is the parser's "trailing comma".
    if (peek() == ']') return fail(Compaction::invalid), std::nullopt;
  }
  if (!has(read_ + 1)) return fail(Compaction::invalid), std::nullopt;
  return true;
}

bool Shaper::is_null() { return peek() == 'n'; }

// A literal or a number, as the parser reads it, kept as written.
std::optional<Value> Shaper::scalar() {
  (void)peek();
  Value v;
  const std::size_t from = read_;
  if (!parse_at(from, [&](Parser& parser) { return parser.value(v = Value{}, depth_); })) {
    return fail(Compaction::invalid), std::nullopt;
  }
  keep(from);
  return v;
}

bool Shaper::null() {
  auto v = scalar();
  return v && (v->type == Type::null || fail(Compaction::invalid));
}

bool Shaper::boolean() {
  const char c = peek();
  if (c != 't' && c != 'f') return fail(Compaction::invalid);
  return scalar().has_value();
}

std::optional<Value> Shaper::number() {
  const char c = peek();
  if (c != '-' && (c < '0' || c > '9')) return fail(Compaction::invalid), std::nullopt;
  return scalar();
}

bool Shaper::string() {
  if (peek() != '"') return fail(Compaction::invalid);
  const std::size_t from = read_;
  std::size_t at = read_ + 1;
  // Bytes of the text up to `safe` may be moved to their new place as they are
  // looked at: that place lies before the text's start, so the text stays whole for
  // decoding it if it turns out to be spelled otherwise. [from, moved) has moved.
  const std::size_t shift = buffer_ != nullptr ? from - written_ : 0;
  const std::size_t safe = from + shift;
  std::size_t moved = from;
  auto move_up_to = [&](std::size_t end) {
    if (shift == 0 || end > safe || end <= moved) return;
    std::memmove(buffer_->data() + moved - shift, buffer_->data() + moved, end - moved);
    moved = end;
  };
  // Most texts are already in the form append_escaped writes: they are kept byte
  // for byte. Any other spelling is decoded and written again.
  for (;;) {
    move_up_to(at);
    if (moved == at && shift > 0) at = moved = move_plain_run(buffer_->data(), at, text_.size(), shift, safe);
    at = plain_run_end(text_, at, true);
    if (at >= text_.size()) {
      if (arrive()) continue;
      return fail(Compaction::invalid);
    }
    const auto c = static_cast<unsigned char>(text_[at]);
    if (c == '"') {
      read_ = at + 1;
      keep(from, moved);
      return true;
    }
    // The longest sequence looked at next: a character of four bytes, an escape of six.
    (void)has(at + 6);
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence(text_, at);
      if (n == 0) break;
      at += n;
      continue;
    }
    if (c != '\\' || at + 1 >= text_.size()) break;
    const char e = text_[at + 1];
    if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
      at += 2;
    } else if (e == 'u' && is_written_u_escape(text_, at)) {
      at += 6;
    } else {
      break;
    }
  }
  std::string decoded;
  if (!parse_at(from + 1, [&](Parser& parser) { return parser.string(decoded = std::string()); })) {
    return fail(Compaction::invalid);
  }
  // The indented form is the writer's: another spelling is not it.
  if (pretty()) return fail(Compaction::other_shape);
  std::string written;
  append_escaped(written, decoded);
  return put(written);
}

bool Shaper::canonical_value() {
  (void)peek();
  Value v;
  const std::size_t from = read_;
  if (!parse_at(from, [&](Parser& parser) { return parser.value(v = Value{}, depth_); })) {
    return fail(Compaction::invalid);
  }
  if (!is_ascending(v)) return fail(Compaction::other_shape);
  if (!pretty()) return put(write(v));
  // As a pretty writer puts it at this depth: every line after the first indented.
  std::string expected;
  for (const char c : write(v, Style::pretty)) {
    expected.push_back(c);
    if (c == '\n') expected.append(static_cast<std::size_t>(depth_) * 2, ' ');
  }
  return text_.substr(from, read_ - from) == expected || fail(Compaction::other_shape);
}

Compaction Shaper::finish() {
  if (verdict_ != Compaction::done) return verdict_;
  if (!pretty()) skip_ws();
  // The parser's "trailing characters"; the indented form has nothing after it.
  if (has(read_ + 1)) return pretty() ? Compaction::other_shape : Compaction::invalid;
  if (buffer_ != nullptr) buffer_->resize(written_);
  return Compaction::done;
}

std::expected<Value, ParseError> parse_taking(std::string&& text) {
  return Parser(text, Bytes::utf8_only).document_taking(text);
}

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

void append_escaped(std::string& out, std::string_view text, Bytes bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A large text (an image) is given its room at once, with some to spare for escapes
  // and what follows it, rather than grown by doubling: each doubling copies what the
  // output holds and, for a moment, holds it twice. Room not written takes no memory.
  if (text.size() >= kLargeText) out.reserve(out.size() + text.size() + text.size() / 8 + kLargeText);
  out.push_back('"');
  const bool check_utf8 = bytes == Bytes::escaped;
  std::size_t start = 0;
  std::size_t i = 0;
  while ((i = plain_run_end(text, i, check_utf8)) < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (const std::size_t n = utf8_sequence(text, i); n > 0) {
        i += n;
        continue;
      }
      out.append(text.data() + start, i - start);
      out += "\\udc";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
      start = ++i;
      continue;
    }
    out.append(text.data() + start, i - start);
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
    start = ++i;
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
  append_escaped(out_, k, bytes_);
  out_ += style_ == Style::pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  append_escaped(out_, s, bytes_);
}

void Writer::take_string(std::string&& s) {
  before_value();
  if (s.size() < kLargeText || out_.size() >= s.size() || plain_run_end(s, 0, false) != s.size()) {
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
    case Type::number:
      // A number keeps the text it was read with (12345678901234567890123, 1e3 and
      // -0 come back as they came): a value passed through is written back unchanged.
      before_value();
      out_ += v.text;
      break;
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
