#include "core/url_fuzz.h"

#include <cstdlib>
#include <string_view>

#include "core/url.h"

int fuzz_url(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto url = core::parse_url(input);
  if (!url) return 0;
  const std::string href = url->href();
  auto again = core::parse_url(href);
  if (!again || again->href() != href) std::abort();
  return 0;
}
