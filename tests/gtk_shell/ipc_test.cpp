// The shell's handling of call bodies and answers, without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gtk/arrival_order.h"
#include "platform/gtk/ipc_server.h"

namespace platform::gtk {
namespace {

// Carries the arrival number in the command, so a test can read back which call was handed on.
app::Call numbered(int n) {
  app::Call call;
  call.command = std::to_string(n);
  return call;
}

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
    // All tickets are taken before any body is ready, so a ticket's index is its arrival number.
    // In the unreadable case, body 2 waits for 0 and 1; arrival 1 then reports nullopt, which
    // hands on nothing but gives up its place; when 0 comes, 0 and 2 go out together.
    for (std::size_t i = 0; i < c.ready_order.size(); ++i) tickets.push_back(order.arrive());
    for (std::size_t step = 0; step < c.ready_order.size(); ++step) {
      const int n = c.ready_order[step];
      // Starts empty at each step, so the check covers when a call is handed on as well as the
      // order.
      std::vector<int> handed;
      const bool unreadable = std::ranges::find(c.answered, n) != c.answered.end();
      order.ready(tickets[n], unreadable ? std::nullopt : std::optional(numbered(n)),
                  [&](app::Call call) { handed.push_back(std::stoi(call.command)); });
      EXPECT_EQ(handed, c.handed_on[step]) << c.name << ", step " << step;
    }
  }
}

TEST(ArrivalOrder, PlacesKeepCountingAfterTheQueueEmpties) {
  ArrivalOrder order;
  std::vector<std::string> handed;
  auto hand_on = [&](app::Call call) { handed.push_back(call.command); };
  // Handing on call 0 empties the queue. The next two arrivals then finish in reverse, and 2 must
  // still wait for 1.
  order.ready(order.arrive(), numbered(0), hand_on);
  const auto second = order.arrive();
  const auto third = order.arrive();
  order.ready(third, numbered(2), hand_on);
  order.ready(second, numbered(1), hand_on);
  EXPECT_EQ(handed, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(Answers, ReplyBytesReachGLibWithoutACopy) {
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{100} << 20}) {
    std::string body(size, 'q');
    // Taken before the move, since afterwards body no longer tells where its buffer was.
    const char* data = body.data();
    GBytes* bytes = bytes_taking(std::move(body));
    gsize given = 0;
    const void* seen = g_bytes_get_data(bytes, &given);
    EXPECT_EQ(given, size);
    // Short strings may be stored inside the string object itself, so moving one changes the
    // address of its bytes. Only a heap buffer can keep its address.
    if (size > 15) {
      EXPECT_EQ(seen, data) << size << " bytes: the answer's own buffer";
    }
    // An empty answer has no last byte to read, and GLib may return null for its data.
    if (size) {
      EXPECT_EQ(static_cast<const char*>(seen)[size - 1], 'q');
    }
    g_bytes_unref(bytes);
  }
}

}  // namespace
}  // namespace platform::gtk
