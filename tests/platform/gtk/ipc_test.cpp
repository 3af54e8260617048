// The shell's handling of call bodies and answers, without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gtk/arrival_order.h"
#include "platform/gtk/call_parts.h"
#include "platform/gtk/ipc_server.h"

namespace platform::gtk {
namespace {

// The number travels as the command's name, so the callback can tell which call it was handed.
command::Call numbered(int n) {
  command::Call call;
  call.command = std::to_string(n);
  return call;
}

// A call is handed on once every earlier arrival has been settled. With bodies in the order 1, 2,
// 0, the first two wait and the third releases all three. An unreadable body settles its place
// without handing anything on: in the order 2, 1, 0 with 1 unreadable, the last step gives 0 and
// 2.
TEST(ArrivalOrder, CallsAreHandedOnInArrivalOrderWhateverOrderTheirBodiesCome) {
  struct Case {
    const char* name;
    std::vector<int> ready_order;             // arrivals 0..n-1, their bodies in this order
    std::vector<int> answered;                // arrivals whose body could not be read
    std::vector<std::vector<int>> handed_on;  // after each ready, what was handed on
  };
  const Case cases[] = {
      {"in order", {0, 1, 2}, {}, {{0}, {1}, {2}}},
      {"a long first body holds the later ones", {1, 2, 0}, {}, {{}, {}, {0, 1, 2}}},
      {"a long middle body", {0, 2, 3, 1}, {}, {{0}, {}, {}, {1, 2, 3}}},
      {"an unreadable body is passed over", {2, 1, 0}, {1}, {{}, {}, {0, 2}}},
      {"the last one unreadable", {0, 1}, {1}, {{0}, {}}},
  };
  for (const auto& c : cases) {
    ArrivalOrder order;
    std::vector<ArrivalOrder::Ticket> tickets;
    // All tickets are drawn before any body is ready, so a ticket's index is its place of arrival.
    for (std::size_t i = 0; i < c.ready_order.size(); ++i) tickets.push_back(order.arrive());
    for (std::size_t step = 0; step < c.ready_order.size(); ++step) {
      const int n = c.ready_order[step];
      std::vector<int> handed;
      const bool unreadable = std::ranges::find(c.answered, n) != c.answered.end();
      // One ready may run the callback not at all, once or several times, so the list is collected
      // afresh for each step.
      order.ready(tickets[n], unreadable ? std::nullopt : std::optional(numbered(n)),
                  [&](command::Call call) { handed.push_back(std::stoi(call.command)); });
      EXPECT_EQ(handed, c.handed_on[step]) << c.name << ", step " << step;
    }
  }
}

// Call 0 empties the queue before the next two arrive. Their tickets must still line up with the
// queue's front, so places cannot be counted from the front alone.
TEST(ArrivalOrder, PlacesKeepCountingAfterTheQueueEmpties) {
  ArrivalOrder order;
  std::vector<std::string> handed;
  auto hand_on = [&](command::Call call) { handed.push_back(call.command); };
  order.ready(order.arrive(), numbered(0), hand_on);
  const auto second = order.arrive();
  const auto third = order.arrive();
  order.ready(third, numbered(2), hand_on);
  order.ready(second, numbered(1), hand_on);
  EXPECT_EQ(handed, (std::vector<std::string>{"0", "1", "2"}));
}

// The result has two layers: an error for a bad query, and inside a good one either a part or
// nothing, which means the body is a whole call.
TEST(CallParts, TheQueryNamesThePart) {
  struct Case {
    const char* query;
    std::optional<Part> part;  // nullopt: a whole call
    bool valid;
  };
  // Keys may come in any order, and the call number may use all 64 bits. An index must be below
  // the count, and the count at least 2. Missing, repeated, empty or unknown keys are refused, as
  // are signs and hexadecimal.
  const Case cases[] = {
      {"", std::nullopt, true},
      {"call=7&part=0&parts=3", Part{7, 0, 3}, true},
      {"parts=3&call=18446744073709551615&part=2", Part{18446744073709551615u, 2, 3}, true},
      {"call=7&part=3&parts=3", std::nullopt, false},  // past the last part
      {"call=7&part=0&parts=1", std::nullopt, false},  // one part is a whole call
      {"call=7&part=0", std::nullopt, false},
      {"call=7&part=0&parts=3&part=1", std::nullopt, false},
      {"call=-7&part=0&parts=3", std::nullopt, false},
      {"call=7&part=0x1&parts=3", std::nullopt, false},
      {"call=7&part=&parts=3", std::nullopt, false},
      {"x=1", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto part = part_of_query(c.query);
    ASSERT_EQ(part.has_value(), c.valid) << c.query;
    if (!c.valid) {
      EXPECT_EQ(part.error(), std::string("本机调用的分段参数无效: ") + c.query);
      continue;
    }
    ASSERT_EQ(part->has_value(), c.part.has_value()) << c.query;
    if (c.part) {
      EXPECT_EQ((*part)->call, c.part->call) << c.query;
      EXPECT_EQ((*part)->index, c.part->index) << c.query;
      EXPECT_EQ((*part)->count, c.part->count) << c.query;
    }
  }
}

TEST(CallParts, PartsComeInTurnAndMakeOneBody) {
  CallParts parts;
  // Arrival, then the body read: "more" while parts are missing, the call's pieces
  // (joined by "|") with its last part, or the refusal.
  auto send = [&](Part part, std::string_view command, Pieces pieces) -> std::string {
    // A part is checked on arrival, before its body is read, so one out of turn is refused without
    // being added.
    if (auto accepted = parts.accept(part, command); !accepted) return accepted.error();
    auto whole = parts.add(part, command, std::move(pieces));
    if (!whole) return whole.error();
    // Success without a value means that parts are still missing; it is not an error.
    if (!*whole) return "more";
    std::string joined;
    // The bars show where one piece ends and the next begins: the pieces are handed over as they
    // came, not merged.
    for (const auto& piece : **whole) joined += (joined.empty() ? "" : "|") + piece;
    return joined;
  };
  // The steps share one CallParts, so their order matters. Two calls may be under way at once,
  // each counting its own parts. A wrong command, index or count ends the call, which is why the
  // correct part 2 of call 2 is refused right after the wrong one. Indexes start at 0 but messages
  // count from 1, so index 1 is reported as part 2.
  const std::tuple<const char*, Part, const char*, Pieces, std::string> steps[] = {
      {"a first part", {1, 0, 3}, "canvas_save_document", {"{\"docu", "ment\":"}, "more"},
      {"a second call under way", {2, 0, 2}, "history_save", {"{}"}, "more"},
      {"the next part", {1, 1, 3}, "canvas_save_document", {"\"x"}, "more"},
      {"the last part", {1, 2, 3}, "canvas_save_document", {"\"}"}, "{\"docu|ment\":|\"x|\"}"},
      {"a first part again starts afresh", {2, 0, 2}, "history_save", {"{"}, "more"},
      {"a part naming another command",
       {2, 1, 2},
       "history_delete",
       {"}"},
       "本机调用的分段次序不对: history_delete 的第 2 段（共 2 段）"},
      {"the call ended there",
       {2, 1, 2},
       "history_save",
       {"}"},
       "本机调用的分段次序不对: history_save 的第 2 段（共 2 段）"},
      {"a part of a call never started",
       {3, 1, 2},
       "history_save",
       {"}"},
       "本机调用的分段次序不对: history_save 的第 2 段（共 2 段）"},
      {"a call", {4, 0, 3}, "history_save", {"{"}, "more"},
      {"a part skipped", {4, 2, 3}, "history_save", {"}"}, "本机调用的分段次序不对: history_save 的第 3 段（共 3 段）"},
      {"another count", {5, 0, 3}, "history_save", {"{"}, "more"},
      {"", {5, 1, 2}, "history_save", {"}"}, "本机调用的分段次序不对: history_save 的第 2 段（共 2 段）"},
  };
  for (const auto& [name, part, command, pieces, expected] : steps)
    EXPECT_EQ(send(part, command, pieces), expected) << name;

  ASSERT_TRUE(parts.accept({6, 0, 2}, "history_save"));
  // Dropping forgets the call, so its next part meets the same refusal as a part of a call never
  // started.
  parts.drop(6);
  EXPECT_FALSE(parts.accept({6, 1, 2}, "history_save")) << "a call whose part could not be read ends";
}

TEST(Answers, ReplyBytesReachGLibWithoutACopy) {
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{100} << 20}) {
    std::string body(size, 'q');
    // Noted before the move, since the body may not be used for this afterwards.
    const char* data = body.data();
    GBytes* bytes = bytes_taking(std::move(body));
    gsize given = 0;
    const void* seen = g_bytes_get_data(bytes, &given);
    EXPECT_EQ(given, size);
    // The standard library keeps a string of up to 15 characters inside the object itself, so a
    // move has to copy it and the address changes.
    if (size > 15) {
      EXPECT_EQ(seen, data) << size << " bytes: the answer's own buffer";
    }
    // There is no last byte to read in an empty answer, and GLib may return null for it.
    if (size) {
      EXPECT_EQ(static_cast<const char*>(seen)[size - 1], 'q');
    }
    g_bytes_unref(bytes);
  }
}

// The system reports the figure in kB after the label; stol skips the blanks before it and stops
// at the unit. Without such a line the result is -1.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// WebKit reads an answer in pieces, at once or asynchronously: every byte comes through
// in order whichever way it reads, and a large answer's pages go back to the system as
// they are read, so the answer is not held beside WebKit's copies of it.
TEST(Answers, TheAnswerStreamGivesEveryByteAndBackItsReadPages) {
  // Neither a multiple of the page size nor of the read buffer, so the last piece is a short one.
  const std::size_t large = (64u << 20) + 12345;
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{4u << 20} - 1, large}) {
    for (const bool async : {false, true}) {
      std::string text(size, '\0');
      // The second term shifts the pattern every 4096 bytes, so neighbouring pages differ and a
      // swap would show. Writing each byte also makes the pages resident before they are measured.
      for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 + i / 4096);
      const std::string expected = size < 1024 ? text : std::string();
      std::uint64_t expected_sum = 0;
      // The sum depends on order as well as content: bytes 1, 2 give 33, but 2, 1 give 63.
      for (std::size_t i = 0; i < size; ++i) expected_sum = expected_sum * 31 + static_cast<unsigned char>(text[i]);
      GInputStream* stream = answer_stream(std::move(text));
      // Taken when the stream already holds the whole answer, so a later fall comes from the
      // reading.
      const long before = resident_kib();
      std::uint64_t sum = 0;
      std::size_t total = 0;
      char buffer[8192];
      for (;;) {
        gssize n = 0;
        if (async) {
          // The callback takes its own reference because GLib may release the result once it
          // returns. That reference also ends the wait loop and is given back after the finish
          // call.
          GAsyncResult* result = nullptr;
          g_input_stream_read_async(
              stream, buffer, sizeof buffer, G_PRIORITY_DEFAULT, nullptr,
              [](GObject*, GAsyncResult* r, gpointer out) {
                *static_cast<GAsyncResult**>(out) = G_ASYNC_RESULT(g_object_ref(r));
              },
              &result);
          while (!result) g_main_context_iteration(nullptr, TRUE);
          n = g_input_stream_read_finish(stream, result, nullptr);
          g_object_unref(result);
        } else {
          n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        }
        ASSERT_GE(n, 0);
        if (n == 0) break;
        for (gssize i = 0; i < n; ++i) sum = sum * 31 + static_cast<unsigned char>(buffer[i]);
        total += static_cast<std::size_t>(n);
      }
      EXPECT_EQ(total, size);
      EXPECT_EQ(sum, expected_sum) << size << (async ? " read asynchronously" : " read at once");
      if (size == large) {
        // At least 48 MiB of the 64 must be gone. The margin of 16 MiB allows for memory that the
        // process takes up meanwhile.
        EXPECT_LT(resident_kib(), before - 48 * 1024) << "the read pages of a large answer were kept";
      }
      g_object_unref(stream);
    }
  }
}

}  // namespace
}  // namespace platform::gtk
