#include "command/dispatch.h"

#include <exception>
#include <optional>

#include <fmt/format.h>

namespace command {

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

std::string shutting_down_text(std::string_view command) {
  return fmt::format("{}: 程序正在退出，命令没有运行", command);
}

namespace {

// One text of the pieces, each released once copied; a single piece is taken whole.
std::string joined(std::vector<std::string>& pieces) {
  if (pieces.size() == 1) return std::move(pieces.front());
  std::size_t size = 0;
  for (const auto& piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (auto& piece : pieces) {
    text += piece;
    std::string().swap(piece);
  }
  return text;
}

// The call's body becomes its payload here, off the thread that received it; the
// text is released as soon as it is parsed.
std::optional<Reply> read_body(Payload& payload) {
  auto* body = std::get_if<CallBody>(&payload);
  if (!body) return std::nullopt;
  std::string text = joined(body->pieces);
  if (body->raw_bytes) {
    payload = RawBytes{std::move(text)};
    return std::nullopt;
  }
  if (text.empty()) {
    payload = core::json::Value::make_object();
    return std::nullopt;
  }
  auto parsed = core::json::parse(text);
  std::string().swap(text);
  if (!parsed) return Reply::error("invalid JSON arguments: " + parsed.error().describe());
  payload = std::move(*parsed);
  return std::nullopt;
}

}  // namespace

void run_command(const Command& command, const Runtime& runtime, Call& call) {
  const Responder responder(command.name, call.respond, command.answer);
  Reply reply;
  try {
    if (auto refused = read_body(call.payload)) {
      reply = std::move(*refused);
    } else {
      // A row that declares its answer declares its keys too, and the handler reads them all.
      const Arguments* declared = command.answer ? &command.args : nullptr;
      CallArgs args(command.name, call.payload, call.channels, declared);
      CallContext ctx{command.name,      args,          runtime.state, runtime.services, runtime.pools,
                      call.window_label, runtime.shell, responder};
      reply = command.handler(ctx);
      if (declared && reply.ok() && args.keys_read() != declared->size()) {
        reply = Reply::error(unread_keys_text(command.name, *declared, args.keys_read()));
      }
    }
  } catch (const std::exception& e) {
    // A fault inside a handler still answers the call, with what it said.
    reply = Reply::error(fmt::format("{}: {}", command.name, e.what()));
  }
  responder(std::move(reply));
}

bool CommandTable::dispatch(const Runtime& runtime, Call call) const {
  const Command* command = find(call.command);
  if (!command) return false;
  if (command->runs == Runs::at_receipt) {
    run_command(*command, runtime, call);
    return true;
  }
  core::TaskPool& pool = command->runs == Runs::at_once ? runtime.pools.lane : runtime.pools.workers;
  auto shared = std::make_shared<Call>(std::move(call));
  if (!pool.post([command, runtime, shared] { run_command(*command, runtime, *shared); })) {
    if (shared->respond) shared->respond(Reply::error(shutting_down_text(command->name)));
  }
  return true;
}

}  // namespace command
