// Arbitrary text through the strict base64 decoder. The encoding is canonical,
// so every text it accepts is exactly the encoding of what it decodes to; and
// every byte string comes back from its own encoding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base64.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  const std::string input(reinterpret_cast<const char*>(data), size);
  auto decoded = core::decode_base64(input);
  if (decoded) {
    require(core::encode_base64(*decoded) == input);
  } else {
    const std::string& e = decoded.error();
    require(e.starts_with("Invalid symbol ") || e.starts_with("Invalid input length: ") || e == "Invalid padding" ||
            e.starts_with("Invalid last symbol "));
  }
  auto back = core::decode_base64(core::encode_base64(input));
  require(back.has_value() && *back == input);
  return 0;
}
