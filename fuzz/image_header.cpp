// Image header measurement over arbitrary bytes: never reads past the end.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "files/image_size.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy, so that a read past the end is caught.
  std::vector<char> copy(data, data + size);
  (void)files::measure_image(std::string_view(copy.data(), copy.size()));
  return 0;
}
