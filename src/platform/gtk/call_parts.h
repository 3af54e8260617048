// A long call body comes in parts, one request after the other, each named by its
// query (?call=<id>&part=<i>&parts=<n>, from the page's bridge): WebKit copies the
// whole body of a request on the main thread before the shell sees it, about a
// millisecond per megabyte, so one long body would hold the window for many frames.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::gtk {

using Pieces = std::vector<std::string>;

struct Part {
  std::uint64_t call = 0;
  std::uint32_t index = 0;  // from 0
  std::uint32_t count = 0;  // 2 or more
  bool last() const { return index + 1 == count; }
};

// The part that a request's query names; nullopt when it has no query (a whole call).
std::expected<std::optional<Part>, std::string> part_of_query(std::string_view query);

class CallParts {
 public:
  // Whether `part` may come now: the first part of a call (which starts it afresh), or
  // the next part of a call under way for the same command. A part out of turn ends
  // its call and gives the text to answer it with.
  std::expected<void, std::string> accept(const Part& part, std::string_view command);
  // Keeps a part's pieces; at the last part, answers every piece of the call in order.
  // Fails when the call ended meanwhile (a part of it came out of turn).
  std::expected<std::optional<Pieces>, std::string> add(const Part& part, std::string_view command, Pieces pieces);
  void drop(std::uint64_t call) { calls_.erase(call); }

 private:
  struct Assembly {
    std::string command;
    std::uint32_t count = 0;
    std::uint32_t next = 0;
    Pieces pieces;
  };
  static std::string out_of_turn(const Part& part, std::string_view command);
  std::unordered_map<std::uint64_t, Assembly> calls_;
};

}  // namespace platform::gtk
