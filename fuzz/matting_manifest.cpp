// Arbitrary text as an engines.json manifest: it reads or gives a message, and a
// manifest that reads writes out as JSON that reads back to the same engines.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/matting.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = core::read_json_text<tools::MattingManifest>(text);
  if (!manifest) {
    require(!manifest.error().empty());
    return 0;
  }
  const std::string written = core::write_json(*manifest);
  auto again = core::read_json_text<tools::MattingManifest>(written);
  require(again.has_value());
  require(core::write_json(*again) == written);
  return 0;
}
