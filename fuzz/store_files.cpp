// Arbitrary bytes read as a history index and as a settings file. Whatever reads
// writes out in the file's form and reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "store/history.h"
#include "store/settings.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

template <class T>
std::string file_text(const T& value) {
  return core::write_json(value, core::json::Style::pretty);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto index = core::read_json_text<std::vector<store::HistoryEntry>>(text)) {
    for (auto& entry : *index) {
      if (entry.usage) *entry.usage = core::json::canonical(std::move(*entry.usage));
    }
    const std::string written = file_text(*index);
    auto again = core::read_json_text<std::vector<store::HistoryEntry>>(written);
    require(again.has_value());
    require(file_text(*again) == written);
  }
  if (auto prefs = store::read_settings_text(text)) {
    const std::string written = store::settings_file_text(*prefs);
    auto again = store::read_settings_text(written);
    require(again.has_value() && store::settings_file_text(*again) == written && *again == *prefs);
  }
  return 0;
}
