// Absolute-URL parsing after the WHATWG URL Standard, without a base URL:
// scheme and host lower-cased, IDNA (UTS #46) for domains, IPv4 in all its
// legacy forms and IPv6, default ports dropped, dot segments resolved and the
// standard's percent-encode sets applied.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class HostKind : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  HostKind host_kind = HostKind::none;
  std::string host;                   // serialized: "[...]" for IPv6, dotted for IPv4
  std::optional<std::uint16_t> port;  // absent when not written or the scheme's default
  bool opaque_path = false;
  std::vector<std::string> path;        // segments; one element holds an opaque path
  std::optional<std::string> query;     // without "?"; present but empty for a lone "?"
  std::optional<std::string> fragment;  // without "#"

  bool has_host() const { return host_kind != HostKind::none; }
  std::string pathname() const;
  std::string href() const;
};

// The parse fails on every input that the standard calls a failure without a base.
std::expected<Url, std::string> parse_url(std::string_view input);

// The scheme's default port, or none for a scheme that is not special.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace core
