// Waits for the engine's answer, for tests that check one request or one transfer
// at a time. Never call these on the engine thread.
#pragma once

#include <future>
#include <memory>

#include "core/http.h"

namespace test_support {

inline core::http::Result send_and_wait(const core::http::Client& client, core::http::Request request) {
  auto answered = std::make_shared<std::promise<core::http::Result>>();
  auto result = answered->get_future();
  client.send(std::move(request), [answered](core::http::Result r) { answered->set_value(std::move(r)); });
  return result.get();
}

// Calls `start` with a callback and waits for the value it is called with.
template <class T, class Start>
T wait_for_answer(Start&& start) {
  auto answered = std::make_shared<std::promise<T>>();
  auto result = answered->get_future();
  std::forward<Start>(start)([answered](T value) { answered->set_value(std::move(value)); });
  return result.get();
}

}  // namespace test_support
