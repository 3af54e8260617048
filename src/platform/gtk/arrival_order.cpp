/*
 * Holds a call that is ready early until the tickets before it are ready, then hands them on in
 * ticket order.
 */
#include "platform/gtk/arrival_order.h"

namespace platform::gtk {

ArrivalOrder::Ticket ArrivalOrder::arrive() {
  waiting_.emplace_back();
  return first_ + waiting_.size() - 1;
}

void ArrivalOrder::ready(Ticket ticket, std::optional<command::Call> call,
                         const std::function<void(command::Call)>& hand_on) {
  Place& place = waiting_.at(ticket - first_);
  place.ready = true;
  place.call = std::move(call);
  while (!waiting_.empty() && waiting_.front().ready) {
    std::optional<command::Call> next = std::move(waiting_.front().call);
    // Popped and counted before hand_on runs, so tickets still match the queue if it calls back in
    // here.
    waiting_.pop_front();
    ++first_;
    if (next) hand_on(std::move(*next));
  }
}

}  // namespace platform::gtk
