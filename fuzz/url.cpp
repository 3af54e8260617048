// URL parsing over arbitrary text; a parsed URL's serialisation parses to itself.
#include "core/url_fuzz.h"  // tests/core

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_url(data, size); }
