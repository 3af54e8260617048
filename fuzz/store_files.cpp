// Arbitrary bytes read as a history index and as a settings file. Whatever reads
// writes out in the file's form and reads back to the same text; the index's reply
// made in place agrees with the reply made from its entries.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

struct Head {
  std::string id;
  std::uint64_t ts_ms = 0;
  static constexpr auto fields() { return std::tuple{core::field("id", &Head::id), core::field("tsMs", &Head::ts_ms)}; }
};

// Entries are kept as they stand only in the index form itself, and then each
// element's bytes and head are the entry's, whether the text comes whole or in parts.
void check_pretty_elements(std::string_view text,
                           const std::expected<std::vector<store::HistoryEntry>, std::string>& index,
                           std::size_t part) {
  const auto elements = core::pretty_elements<store::HistoryEntry, Head>(text);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> places;
  std::size_t given = 0;
  const bool exact_in_parts = core::pretty_list<store::HistoryEntry, Head>(
      [&](char* at, std::size_t room) {
        const std::size_t n = std::min({part, room, text.size() - given});
        std::memcpy(at, text.data() + given, n);
        given += n;
        return n;
      },
      [&](Head&&, std::uint64_t begin, std::uint64_t length) { places.emplace_back(begin, begin + length); });
  require(exact_in_parts == elements.has_value());
  if (!elements) return;
  require(places.size() == elements->size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    require(places[i].first == (*elements)[i].begin && places[i].second == (*elements)[i].end);
  }
  require(index && text == file_text(*index) && elements->size() == index->size());
  for (std::size_t i = 0; i < index->size(); ++i) {
    const auto& e = (*elements)[i];
    require(e.head.id == (*index)[i].id && e.head.ts_ms == (*index)[i].ts_ms);
    auto alone = core::read_json_text<store::HistoryEntry>(text.substr(e.begin, e.end - e.begin));
    require(alone.has_value());
    store::normalize_usage(alone->usage);
    require(*alone == (*index)[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t part = size > 0 ? 1 + data[0] % 13 : 1;
  auto index = core::read_json_text<std::vector<store::HistoryEntry>>(text);
  if (index) {
    for (auto& entry : *index) store::normalize_usage(entry.usage);
  }

  // The reply made in place is the reply made from the entries, or the index is
  // refused by both; the index form written from the entries is always compacted.
  std::string reply(text);
  const auto verdict = core::compact_in_place<std::vector<store::HistoryEntry>>(reply);
  switch (verdict) {
    case core::json::Compaction::done: require(index && reply == core::write_json(*index)); break;
    case core::json::Compaction::invalid: require(!index); break;
    case core::json::Compaction::other_shape: break;
  }
  // The same when the text arrives in parts, as a file is read.
  std::string arriving;
  std::size_t given = 0;
  const auto parts_verdict =
      core::compact_in_place<std::vector<store::HistoryEntry>>(arriving, [&](char* at, std::size_t room) {
        const std::size_t n = std::min({part, room, text.size() - given});
        std::memcpy(at, text.data() + given, n);
        given += n;
        return n;
      });
  require(parts_verdict == verdict && (verdict != core::json::Compaction::done || arriving == reply));

  check_pretty_elements(text, index, part);

  if (index) {
    const std::string written = file_text(*index);
    require(core::pretty_elements<store::HistoryEntry, Head>(written).has_value());
    check_pretty_elements(written, index, part);
    reply = written;
    require(core::compact_in_place<std::vector<store::HistoryEntry>>(reply) == core::json::Compaction::done);
    require(reply == core::write_json(*index));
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
