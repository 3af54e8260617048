#include "core/url_fuzz.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/url.h"

int fuzz_url(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input's digits written as a port: kept exactly up to 65535, refused above.
  std::string digits;
  for (char c : input) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (!digits.empty()) {
    std::string_view value = digits;
    while (value.size() > 1 && value.front() == '0') value.remove_prefix(1);
    const bool fits = value.size() < 5 || (value.size() == 5 && value <= "65535");
    auto with_port = core::parse_url("sc://h:" + digits + "/");
    if (with_port.has_value() != fits) std::abort();
    if (fits && with_port->port != std::stoul(std::string(value))) std::abort();
  }

  auto url = core::parse_url(input);
  if (!url) return 0;
  const std::string href = url->href();
  auto again = core::parse_url(href);
  if (!again || again->href() != href) std::abort();
  return 0;
}
