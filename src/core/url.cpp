/*
 * Parses an absolute URL into its parts and joins such parts back into text. parse_url first
 * cleans the input, then walks it with a state machine in which a state reads one character, or
 * the end, and may step back so that the next state reads it again. Host text goes through
 * parse_host, which chooses between IPv6, opaque, IPv4 and domain handling and returns a
 * normalized form. Parts are percent-encoded as they are stored, so Url::href can join them
 * without encoding again. The first error ends the parse and is returned as a short reason.
 */
#include "core/url.h"

#include <array>
#include <cstddef>
#include <memory>

#include <fmt/format.h>
#include <unicode/uidna.h>

#include "core/ascii.h"

namespace core {
namespace {

// Bytes are read as unsigned char, 0 to 255, so one int can hold either a byte or this end mark
// without a clash.
constexpr int kEof = -1;

constexpr auto is_alpha = is_ascii_alpha;
constexpr auto is_digit = is_ascii_digit;
constexpr auto is_hex = is_ascii_hex_digit;
constexpr auto hex_value = hex_digit_value;

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The standard's percent-encode sets, each containing the one before it.
enum class EncodeSet : std::uint8_t { c0, fragment, query, special_query, path, userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  // Control characters, DEL and bytes of non-ASCII text are encoded in all sets, so the cases
  // below deal with printable ASCII alone.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0: return false;
    case EncodeSet::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query: return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
      return in_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
             c == '\\' || c == ']' || c == '|';
  }
  return true;
}

// Bytes above 0x7E are UTF-8 sequences, so byte-wise encoding equals encoding per code point.
void append_encoded(std::string& out, char ch, EncodeSet set) {
  const auto c = static_cast<unsigned char>(ch);
  // '%' is in none of the sets, so an escape already present in the input stays as it is: "%41" is
  // not turned into "%2541".
  if (!in_set(c, set)) {
    out.push_back(ch);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it is kept literally. Domain hosts are then refused for
    // it, because is_forbidden_domain includes '%'.
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// This set applies to opaque hosts directly. Domains are checked against the wider set below,
// after percent-decoding and IDNA.
bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

bool is_forbidden_domain(unsigned char c) { return is_forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F; }

// The result has at least one part, so callers may use back() unchecked: "" gives one empty part
// and "a." gives "a" and "". The parts are views into `s`, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// IPv4 ---------------------------------------------------------------------------

// A number of any size saturates above 2^32, which is already out of range.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // The prefix chooses the radix: "0x10" is 16, "010" is 8 and "10" is 10. A bare "0x" has no
  // digits left after the prefix and counts as 0.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char ch : s) {
    const int c = static_cast<unsigned char>(ch);
    int digit = -1;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    else if (radix == 10 && is_digit(c)) digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Capping at each digit keeps the next multiplication far from overflowing 64 bits, however
    // long the text is. The cap exceeds the largest limit in parse_ipv4, so a capped number is
    // still refused there.
    if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
  }
  return value;
}

// Decides whether a host must be an IPv4 address. Once this is true, a failure in parse_ipv4 fails
// the whole host instead of leaving it a domain.
bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Digits alone are enough, even when they are no valid number: "09" is not octal, yet it sends
  // the host to parse_ipv4, which refuses it.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected("IPv4 address with more than four parts");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::unexpected("IPv4 part that is not a number");
    numbers.push_back(*n);
  }
  // Every part but the last stands for one byte; the last one fills all the bytes that remain.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected("IPv4 part out of range");
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected("IPv4 address out of range");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

// IPv6 ---------------------------------------------------------------------------

std::expected<std::string, std::string> parse_ipv6(std::string_view s) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  // The index of the piece just after "::", if one was seen. The pieces from there on are moved to
  // the end once the text is read.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < s.size() ? static_cast<unsigned char>(s[i]) : kEof; };
  const auto fail = [](const char* why) { return std::unexpected(std::string(why)); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail("IPv6 address starting with a single colon");
    p += 2;
    // The "::" itself takes up one zero piece, so it stands for at least one piece even when eight
    // are nearly filled.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return fail("IPv6 address with too many pieces");
    // The first colon was consumed with the piece before it, so a colon here is the second of a
    // "::".
    if (at(p) == ':') {
      if (compress) return fail("IPv6 address with two compressions");
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // The digits just read as hexadecimal belong to a dotted IPv4 tail, so the position goes back
    // and they are read again as decimal.
    if (at(p) == '.') {
      if (length == 0) return fail("IPv4 part of an IPv6 address is empty");
      p -= length;
      // The tail fills two pieces, so it can start at index 6 at the latest.
      if (piece > 6) return fail("IPv4 part of an IPv6 address comes too late");
      int seen = 0;
      while (at(p) != kEof) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) ++p;
          else return fail("bad IPv4 part of an IPv6 address");
        }
        if (!is_digit(at(p))) return fail("bad IPv4 part of an IPv6 address");
        while (is_digit(at(p))) {
          const int n = at(p) - '0';
          // -1 means no digit yet. A value of 0 followed by another digit is a leading zero, so
          // "0" passes and "01" fails.
          if (v4 < 0) v4 = n;
          else if (v4 == 0) return fail("IPv4 part with a leading zero");
          else v4 = v4 * 10 + n;
          if (v4 > 255) return fail("IPv4 part out of range");
          ++p;
        }
        // Two decimal numbers share one piece: 1 and 2 give 0x0102. The index moves on after the
        // second and the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return fail("IPv4 part of an IPv6 address is too short");
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon must be followed by another piece; the end of a "::" is handled at the top
      // of the loop instead.
      if (at(p) == kEof) return fail("IPv6 address ending in a colon");
    } else if (at(p) != kEof) {
      return fail("bad character in an IPv6 address");
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first, and leaves zeros in the gap. For
    // "::1" compress is 1 and piece is 2, so one swap exchanges address[1] with address[7].
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail("IPv6 address with too few pieces");
  }
  // Serialise with the first longest run of two or more zero pieces compressed.
  std::size_t best = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the first of two equally long runs, and starting from length 1
    // leaves a lone zero written out. If no run qualifies, best stays 8, an index the output loop
    // does not reach.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // After an earlier piece its own colon is already written, so one more completes "::"; at
      // the start both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Domains ------------------------------------------------------------------------

const UIDNA* uts46() {
  // Opened on first use and shared by later calls; initialization of a function-local static is
  // thread-safe. A failed open is remembered as null, so it is not tried again.
  static const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return std::unique_ptr<UIDNA, decltype(&uidna_close)>(U_SUCCESS(status) ? p : nullptr, &uidna_close);
  }();
  return idna.get();
}

std::expected<std::string, std::string> domain_to_ascii(const std::string& domain) {
  bool plain = true;
  for (char c : domain) plain = plain && static_cast<unsigned char>(c) < 0x80;
  if (plain) {
    for (auto label : split_dots(domain)) {
      // A label starting with "xn--" is ASCII but holds encoded Unicode, so it must go through
      // IDNA to be checked.
      plain = plain && !(label.size() >= 4 && equal_ignoring_ascii_case(label.substr(0, 4), "xn--"));
    }
  }
  // For ASCII without such labels lower-casing is enough, and ICU is not needed.
  if (plain) {
    std::string out = domain;
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  const UIDNA* idna = uts46();
  if (!idna) return std::unexpected("IDNA is not available");
  std::string out(domain.size() * 4 + 64, '\0');
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                           static_cast<int32_t>(out.size()), &info, &status);
  // Hyphen placement and DNS lengths are not checked by URL parsing.
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // A result too long for the buffer also arrives here, as a failing status. Errors outside the
  // ignored group refuse the domain.
  if (U_FAILURE(status) || n < 0 || static_cast<std::size_t>(n) > out.size() || (info.errors & ~kIgnored) != 0) {
    return std::unexpected("domain that IDNA refuses");
  }
  out.resize(static_cast<std::size_t>(n));
  // A domain made up of ignorable characters, such as a lone soft hyphen, maps to nothing.
  if (out.empty()) return std::unexpected("empty domain");
  return out;
}

struct Host {
  HostKind kind;
  std::string text;
};

// Turns the raw host text into its kind and normalized text. `opaque` is set for schemes that are
// not special; their hosts are neither decoded nor lower-cased and are not tried as IPv4.
std::expected<Host, std::string> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::unexpected("unclosed IPv6 address");
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::unexpected(v6.error());
    return Host{HostKind::ipv6, std::move(*v6)};
  }
  if (opaque) {
    std::string out;
    for (char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c))) return std::unexpected("forbidden host code point");
      append_encoded(out, c, EncodeSet::c0);
    }
    return Host{out.empty() ? HostKind::empty : HostKind::opaque, std::move(out)};
  }
  // Decoding comes before the checks, so an escaped delimiter is caught too: "a%2Fb" becomes "a/b"
  // and is refused for the slash.
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::unexpected(ascii.error());
  for (char c : *ascii) {
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return std::unexpected("forbidden domain code point");
  }
  // Tested after IDNA mapping, so full-width digits, which map to ASCII ones, also lead to an IPv4
  // address.
  if (ends_in_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::unexpected(v4.error());
    return Host{HostKind::ipv4, std::move(*v4)};
  }
  return Host{HostKind::domain, std::move(*ascii)};
}

// Paths --------------------------------------------------------------------------

bool is_single_dot(std::string_view s) { return s == "." || equal_ignoring_ascii_case(s, "%2e"); }
// Escaped dots count as dots, because the path state leaves "%2e" undecoded in the segment it
// tests.
bool is_double_dot(std::string_view s) {
  return s == ".." || equal_ignoring_ascii_case(s, ".%2e") || equal_ignoring_ascii_case(s, "%2e.") ||
         equal_ignoring_ascii_case(s, "%2e%2e");
}
// Both "C:" and "C|" qualify; the path state rewrites the second form to the first.
bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) { return is_drive_letter(s) && s[1] == ':'; }

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

// Names what parse_url expects at its current position. The order of the entries has no meaning.
enum class State : std::uint8_t {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment
};

// Strips spaces and control characters from both ends, then removes tabs and line breaks
// everywhere, so a URL broken over two lines still parses. The unsigned casts keep bytes of
// non-ASCII text from comparing as negative and being stripped.
std::string preprocess(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Accepts absolute URLs only, since there is no base to resolve against. `buffer` collects the
// text of the part being read and has to be empty when the next part starts, apart from the drive
// letter case in file_host.
std::expected<Url, std::string> parse_url(std::string_view raw) {
  const std::string input = preprocess(raw);
  const auto size = static_cast<std::ptrdiff_t>(input.size());
  Url url;
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;
  auto fail = [](std::string why) { return std::unexpected(std::move(why)); };
  auto remaining_starts = [&](std::ptrdiff_t p, char c) { return p + 1 < size && input[p + 1] == c; };

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < size ? static_cast<unsigned char>(input[p]) : kEof;
    // A backslash counts as a slash for special schemes only, so this depends on `special` having
    // been set when the scheme ended.
    const bool slash = c == '/' || (special && c == '\\');
    switch (state) {
      case State::scheme_start:
        if (!is_alpha(c)) return fail("not an absolute URL");
        buffer.push_back(ascii_lower(static_cast<char>(c)));
        state = State::scheme;
        break;
      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          // A moved-from string has unspecified contents, so it is cleared before reuse.
          buffer.clear();
          special = is_special(url.scheme);
          if (url.scheme == "file") {
            state = State::file;
          } else if (special) {
            state = State::special_authority_slashes;
          } else if (remaining_starts(p, '/')) {
            state = State::path_or_authority;
            // Skips the slash that was just looked ahead at.
            ++p;
          } else {
            url.opaque_path = true;
            // The opaque_path state appends to path[0], so that element must exist first.
            url.path.assign(1, "");
            state = State::opaque_path;
          }
        } else {
          return fail("not an absolute URL");
        }
        break;
      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts(p, '/')) ++p;
        else --p;
        break;
      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;
      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;
      case State::authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // The first colon separates name from password and is dropped; later ones belong to
            // the password and are encoded.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, b, EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == kEof || slash || c == '?' || c == '#') {
          if (at_sign_seen && buffer.empty()) return fail("credentials without a host");
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::host:
        // Colons within brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("missing host");
          auto host = parse_host(buffer, !special);
          if (!host) return fail(host.error());
          url.host_kind = host->kind;
          url.host = std::move(host->text);
          buffer.clear();
          state = State::port;
        } else if (c == kEof || slash || c == '?' || c == '#') {
          // The delimiter is left for path_start, which needs to see it.
          --p;
          if (special && buffer.empty()) return fail("missing host");
          auto host = parse_host(buffer, !special);
          if (!host) return fail(host.error());
          url.host_kind = host->kind;
          url.host = std::move(host->text);
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::port:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || slash || c == '?' || c == '#') {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after each digit, so a long run of digits cannot overflow `port`. Leading
              // zeros are accepted.
              if (port > 65535) return fail("port out of range");
            }
            if (default_port(url.scheme) == port) url.port.reset();
            else url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return fail("bad port");
        }
        break;
      case State::file:
        // Set before looking further, because a file URL may go straight to its path without
        // naming a host.
        url.host_kind = HostKind::empty;
        url.host.clear();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else {
          state = State::path;
          --p;
        }
        break;
      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          state = State::path;
          --p;
        }
        break;
      case State::file_host:
        // A colon is no delimiter here, so a file URL cannot carry a port: "host:80" reaches
        // parse_host whole and is refused for its colon.
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_drive_letter(buffer)) {
            // The drive letter stays in the buffer and becomes the first segment.
            state = State::path;
          } else if (buffer.empty()) {
            state = State::path_start;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return fail(host.error());
            if (host->text == "localhost") host = Host{HostKind::empty, ""};
            url.host_kind = host->kind;
            url.host = std::move(host->text);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::path_start:
        if (special) {
          state = State::path;
          if (!slash) --p;
        } else if (c == '?') {
          url.query.emplace();
          state = State::query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;
      case State::path:
        if (c == kEof || slash || c == '?' || c == '#') {
          if (is_double_dot(buffer)) {
            shorten_path(url);
            // Without a slash after the dots, an empty segment keeps the trailing slash: "/a/b/.."
            // drops "b" and becomes "/a/". When a slash follows, the next segment supplies it.
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            // Only the first segment of a file path can be a drive, so "C|" is stored as "C:"
            // there and left alone elsewhere.
            if (url.scheme == "file" && url.path.empty() && is_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          // Encoding while collecting means the segment can be stored unchanged when its delimiter
          // comes.
          append_encoded(buffer, static_cast<char>(c), EncodeSet::path);
        }
        break;
      case State::opaque_path:
        if (c == '?') {
          url.query.emplace();
          state = State::query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::fragment;
        } else if (c == ' ') {
          // A space is encoded only when '?' or '#' comes directly after it, so "a:b c ?q" has the
          // path "b c%20".
          url.path[0] += remaining_starts(p, '?') || remaining_starts(p, '#') ? "%20" : " ";
        } else if (c != kEof) {
          append_encoded(url.path[0], static_cast<char>(c), EncodeSet::c0);
        }
        break;
      case State::query:
        if (c == '#' || c == kEof) {
          // Special schemes also encode the apostrophe, as %27; others keep it.
          for (char b : buffer) append_encoded(*url.query, b, special ? EncodeSet::special_query : EncodeSet::query);
          buffer.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::fragment:
        // '#' needs no handling here: a second one is simply part of the fragment.
        if (c != kEof) append_encoded(*url.fragment, static_cast<char>(c), EncodeSet::fragment);
        break;
    }
    if (c == kEof && p >= size) break;
  }
  return url;
}

std::string Url::pathname() const {
  // An opaque path is stored whole in one element and gets no leading slash.
  if (opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (has_host()) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += host;
    if (port) out += fmt::format(":{}", *port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without a host, a path starting with an empty segment would begin with "//" and be read back
    // as a host. The "/." in front prevents that and vanishes again when parsed.
    out += "/.";
  }
  out += pathname();
  // Tests presence, not length, so an empty query keeps its '?'; the fragment works the same way.
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace core
