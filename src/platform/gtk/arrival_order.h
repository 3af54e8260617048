// At-once calls reach the lane in the order they arrived at the shell, though an
// earlier call's long body may finish reading after a later call's short one.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "command/dispatch.h"

namespace platform::gtk {

class ArrivalOrder {
 public:
  using Ticket = std::uint64_t;
  // Keeps the place of a call whose body is still being read.
  Ticket arrive();
  // The call of that place, once its body is in (nullopt: it was answered already and
  // is passed over); hands on, in arrival order, every call whose turn has come.
  void ready(Ticket ticket, std::optional<command::Call> call, const std::function<void(command::Call)>& hand_on);

 private:
  struct Place {
    bool ready = false;
    std::optional<command::Call> call;
  };
  std::deque<Place> waiting_;  // from ticket first_
  Ticket first_ = 0;
};

}  // namespace platform::gtk
