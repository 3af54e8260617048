// Arbitrary text through the JSON parser and the record reader. A record that
// reads must write out as JSON that reads back to the same record. A text given up to
// the parser reads exactly as the same text in place, also when it opens with a string
// long enough to be taken rather than copied.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace {

struct Inner {
  std::uint16_t edge = 0;
  std::optional<std::int32_t> offset;
  std::vector<std::uint64_t> ids;
  static constexpr std::string_view record_name = "Inner";
  static constexpr auto fields() {
    return std::tuple{core::field("edge", &Inner::edge), core::field("offset", &Inner::offset),
                      core::defaulted("ids", &Inner::ids)};
  }
};

struct Outer {
  std::string name;
  std::optional<Inner> inner;
  std::vector<Inner> items;
  std::optional<double> quality;
  bool flag = false;
  std::uint32_t count = 7;
  core::json::Value extra;
  static constexpr std::string_view record_name = "Outer";
  static constexpr auto fields() {
    return std::tuple{core::field("name", &Outer::name),      core::omitted("inner", &Outer::inner),
                      core::field("items", &Outer::items),    core::field("quality", &Outer::quality),
                      core::field("flag", &Outer::flag),      core::defaulted("count", &Outer::count),
                      core::defaulted("extra", &Outer::extra)};
  }
};

void require(bool ok) {
  if (!ok) std::abort();
}

// parse_taking gives what parse gives: the same value, or the same error.
void require_same_when_taken(std::string_view text) {
  const auto in_place = core::json::parse(text);
  std::string given(text);
  const auto taken = core::json::parse_taking(std::move(given));
  require(in_place.has_value() == taken.has_value());
  if (in_place) require(*in_place == *taken);
  if (!in_place) require(in_place.error().describe() == taken.error().describe() && given == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  require_same_when_taken(text);
  require_same_when_taken(R"({"data":")" + std::string(70'000, 'Q') + std::string(text));
  auto doc = core::json::parse(text);
  if (!doc) return 0;
  // Whatever parsed writes out as JSON that parses again.
  require(core::json::parse(core::json::write(*doc, core::json::Style::pretty)).has_value());
  auto record = core::read_json<Outer>(*doc);
  if (!record) {
    require(!record.error().empty());
    return 0;
  }
  const std::string compact = core::write_json(*record);
  auto again = core::read_json_text<Outer>(compact);
  require(again.has_value());
  require(core::write_json(*again) == compact);
  auto pretty = core::read_json_text<Outer>(core::write_json(*record, core::json::Style::pretty));
  require(pretty.has_value() && core::write_json(*pretty) == compact);
  return 0;
}
