// The gateway reply judges over arbitrary bodies.
#include "generation/reply_fuzz.h"  // tests/generation

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_generation_replies(data, size);
}
