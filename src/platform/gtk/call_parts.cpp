/*
 * Reads which part of a long call a request carries and joins the parts in order. The caller
 * passes the Part to accept before reading the body and to add once the body is in. Both compare
 * it with the call's Assembly, whose `next` is the index it will take, so add also notices a call
 * that was dropped in between.
 */
#include "platform/gtk/call_parts.h"

#include <charconv>

#include <fmt/format.h>

namespace platform::gtk {
namespace {

template <class Int>
bool read_number(std::string_view text, Int& out) {
  // from_chars stops at the first character it cannot use, so the end is compared too: "12"
  // passes, while "12x", "-1" and a number too large for Int fail.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::expected<std::optional<Part>, std::string> part_of_query(std::string_view query) {
  if (query.empty()) return std::nullopt;
  Part part;
  bool call = false, index = false, count = false, ok = true;
  for (std::string_view rest = query; ok && !rest.empty();) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    // Becomes true again only for a known key, seen for the first time, with a good number;
    // anything else ends the loop.
    ok = false;
    if (key == "call" && !call) ok = call = read_number(value, part.call);
    if (key == "part" && !index) ok = index = read_number(value, part.index);
    if (key == "parts" && !count) ok = count = read_number(value, part.count);
  }
  if (!ok || !call || !index || !count || part.count < 2 || part.index >= part.count) {
    return std::unexpected(fmt::format("本机调用的分段参数无效: {}", query));
  }
  return part;
}

std::expected<void, std::string> CallParts::accept(const Part& part, std::string_view command) {
  if (part.index == 0) {
    calls_[part.call] = Assembly{std::string(command), part.count, 0, {}};
    return {};
  }
  const auto it = calls_.find(part.call);
  if (it != calls_.end() && it->second.command == command && it->second.count == part.count &&
      it->second.next == part.index) {
    return {};
  }
  if (it != calls_.end()) calls_.erase(it);
  return std::unexpected(out_of_turn(part, command));
}

std::string CallParts::out_of_turn(const Part& part, std::string_view command) {
  return fmt::format("本机调用的分段次序不对: {} 的第 {} 段（共 {} 段）", command, part.index + 1, part.count);
}

std::expected<std::optional<Pieces>, std::string> CallParts::add(const Part& part, std::string_view command,
                                                                 Pieces pieces) {
  const auto it = calls_.find(part.call);
  if (it == calls_.end() || it->second.command != command || it->second.next != part.index) {
    return std::unexpected(out_of_turn(part, command));
  }
  Assembly& assembly = it->second;
  for (auto& piece : pieces) assembly.pieces.push_back(std::move(piece));
  assembly.next = part.index + 1;
  // With a count of 3, parts 0 and 1 answer nullopt and part 2 goes on to answer the whole.
  if (!part.last()) return std::nullopt;
  // Moved out first, because erase destroys the Assembly.
  Pieces whole = std::move(assembly.pieces);
  calls_.erase(it);
  return whole;
}

}  // namespace platform::gtk
