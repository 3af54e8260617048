#include "command/dispatch.h"

#include <exception>

#include <fmt/format.h>

namespace app {

CommandTable::CommandTable(std::span<const Command> commands) : commands_(commands) {
  for (const auto& c : commands_) {
    if (c.name.size() >= kShortestName && c.name.size() <= kLongestName) by_length_[c.name.size()].push_back(&c);
  }
}

const Command* CommandTable::find(std::string_view name) const {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const Command* c : by_length_[name.size()]) {
    if (c->name == name) return c;
  }
  return nullptr;
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

void run_command(const Command& command, const Runtime& runtime, const Call& call) {
  const Responder responder(command.name, call.respond);
  Reply reply;
  try {
    CallArgs args(command.name, call.payload, call.channels);
    CallContext ctx{command.name, args, runtime.state, runtime.services, runtime.pools, call.window_label,
                    runtime.shell, responder};
    reply = command.handler(ctx);
  } catch (const std::exception& e) {
    // A fault inside a handler still answers the call, with what it said.
    reply = Reply::error(fmt::format("{}: {}", command.name, e.what()));
  }
  responder(std::move(reply));
}

bool CommandTable::dispatch(const Runtime& runtime, Call call) const {
  const Command* command = find(call.command);
  if (!command) return false;
  if (command->runs == Runs::at_once) {
    run_command(*command, runtime, call);
    return true;
  }
  auto shared = std::make_shared<Call>(std::move(call));
  const bool posted = runtime.pools.workers.post([command, runtime, shared] { run_command(*command, runtime, *shared); });
  if (!posted && shared->respond) shared->respond(Reply::error("shutting down"));
  return true;
}

}  // namespace app
