// Reply decoding over arbitrary bodies: every charset gives valid UTF-8, and a body
// handed over decodes to the same text as one read from a view.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view type :
       {"application/json", "text/plain; charset=gbk", "text/plain; charset=gb18030", "text/plain; charset=utf-16be",
        "text/plain; charset=shift_jis", "text/plain; charset=iso-2022-jp", "text/plain; charset=big5",
        "text/plain; charset=iso-8859-16"}) {
    const std::string text = core::decode_text(bytes, type);
    if (!core::is_valid_utf8(text)) std::abort();
    if (core::decode_body(std::string(bytes), type) != text) std::abort();
  }
  return 0;
}
