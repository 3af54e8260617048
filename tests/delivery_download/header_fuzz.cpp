/*
 * Splits fuzz bytes into headers of a 200 response, feeds them to the header readers and aborts
 * when a result breaks a rule.
 */
#include "delivery_download/header_fuzz.h"

#include <cstdlib>
#include <string_view>

#include "delivery_download/transfer.h"

int fuzz_delivery_headers(const std::uint8_t* data, std::size_t size) {
  using namespace delivery_download;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  core::http::Head head;
  head.status = 200;
  while (!rest.empty()) {
    const auto cut = rest.find('\n');
    // Without a final line feed, cut is npos and substr takes the whole remainder, so the last
    // line still counts.
    const std::string_view line = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    head.headers.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
  }
  const std::string type = content_type_of(head);
  // Parameters must be gone from the type, and an empty value must never parse as a number.
  if (type.find(';') != std::string::npos) std::abort();
  for (const auto& h : head.headers) {
    if (auto v = visible_header(head, h.name)) {
      if (auto n = parse_unsigned_header(*v); n && v->empty()) std::abort();
    }
  }
  return 0;
}
