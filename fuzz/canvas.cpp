// Canvas document checking over arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "canvas_document/document_check.h"

// Runs the document check on an exact-size heap copy, so a sanitizer can catch reads past the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> copy(data, data + size);
  (void)canvas_document::check_canvas_document(std::string_view(copy.data(), copy.size()));
  return 0;
}
