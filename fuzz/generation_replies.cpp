// The gateway reply judges over arbitrary bodies.
#include "generation/forms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  generation::parse_replies_for_fuzzing(data, size);
  return 0;
}
