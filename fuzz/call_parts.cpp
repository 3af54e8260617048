// What the page hands the shell with a call sent in parts: each line is one request's
// query followed by a space and its body; the parts that are accepted must come back
// whole, byte for byte, with the last one.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/gtk/call_parts.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  platform::gtk::CallParts parts;
  std::map<std::uint64_t, std::string> sent;  // what each call under way has sent so far
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    const std::size_t space = line.find(' ');
    const std::string_view query = line.substr(0, space);
    const std::string body(space == std::string_view::npos ? std::string_view() : line.substr(space + 1));
    const auto part = platform::gtk::part_of_query(query);
    if (!part) {
      require(!query.empty());
      continue;
    }
    if (!*part) {
      require(query.empty());
      continue;
    }
    const auto& p = **part;
    require(p.count >= 2 && p.index < p.count);
    if (!parts.accept(p, "command")) {
      sent.erase(p.call);
      continue;
    }
    if (p.index == 0) sent[p.call].clear();
    const auto whole = parts.add(p, "command", {body.substr(0, body.size() / 2), body.substr(body.size() / 2)});
    require(whole.has_value());
    sent[p.call] += body;
    if (!p.last()) {
      require(!*whole);
      continue;
    }
    require(whole->has_value());
    std::string joined;
    for (const auto& piece : **whole) joined += piece;
    require(joined == sent[p.call]);
    sent.erase(p.call);
  }
  return 0;
}
