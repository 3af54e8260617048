/*
 * Settles the one answer of a call and reads its arguments by key. Copies of a Responder share one
 * State: its atomic flag lets the first reply through, and its destructor answers when none came.
 * Reads made through CallArgs pass `undeclared`, which counts them against the row's order, before
 * the payload is searched; a failure comes back as an error text, never as a partly read value.
 */
#include "command/command.h"

#include <atomic>
#include <charconv>

#include <fmt/format.h>

namespace command {

Reply Reply::error(std::string_view text) {
  std::string body;
  core::json::append_escaped(body, text);
  return {Kind::error, std::move(body)};
}

struct Responder::State {
  std::string command;
  std::function<void(Reply)> respond;
  const core::Shape* answer = nullptr;
  std::atomic<bool> answered{false};
  // Runs when the last copy of the Responder goes, so no other thread can still be answering here.
  ~State() {
    if (!answered.load() && respond) respond(Reply::error(unanswered_text(command)));
  }
};

Responder::Responder(std::string_view command, std::function<void(Reply)> respond, const core::Shape* answer)
    : state_(std::make_shared<State>(std::string(command), std::move(respond), answer)) {}

void Responder::operator()(Reply reply) const {
  // A deferred reply must not claim the answer, or the copy that the handler kept could no longer
  // give it.
  if (!state_ || reply.kind == Reply::Kind::deferred) return;
  // The exchange tests and claims in one step: of two threads replying together, only one sees
  // false and goes on.
  if (state_->answered.exchange(true)) return;
  const core::Shape* declared = state_->answer;
  // Checked only when both types are known, so JSON text made by hand passes. The answer is
  // already claimed here, and the fault goes out in its place.
  if (declared && reply.ok() && reply.shape && !core::fits(*reply.shape, *declared)) {
    reply = Reply::error(undeclared_answer_text(state_->command, *reply.shape, *declared));
  }
  if (state_->respond) state_->respond(std::move(reply));
}

bool Responder::answered() const { return state_ && state_->answered.load(); }

std::string unanswered_text(std::string_view command) { return fmt::format("{}: 命令没有给出结果", command); }

std::string undeclared_answer_text(std::string_view command, const core::Shape& answered, const core::Shape& declared) {
  return fmt::format("command {} answered {} where its row declares {}", command, answered.name, declared.name);
}

std::string undeclared_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} read key {}, which its row does not declare in that place and kind", command, key);
}

std::string unread_keys_text(std::string_view command, const Arguments& declared, std::size_t read) {
  return fmt::format("command {} read {} of the {} keys its row declares", command, read, declared.size());
}

void Channel::send(std::string json) const {
  // Without a sink the event is dropped silently.
  if (sink_ && *sink_) (*sink_)(id_, std::move(json));
}

std::string CallArgs::bytes_payload(std::string_view key) const {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key);
}

std::string CallArgs::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

std::optional<std::string> CallArgs::undeclared(std::string_view key, const core::Shape& shape) const {
  // Counted even when the read fails or no row is given; `run_command` compares the total with the
  // row's size. With keys `a`, `b`, reading `b` first has index 0, meets `a` and fails.
  const std::size_t index = keys_read_++;
  if (!declared_) return std::nullopt;
  if (index < declared_->size()) {
    const Arg& next = (*declared_)[index];
    // Shapes are compared by address. Channels match by kind alone, because `channel` passes
    // `kAnyChannel`, whose address differs from that of the row's `channel_of<Event>`.
    const bool same_kind = next.shape == &shape ||
                           (shape.kind == core::ShapeKind::channel && next.shape->kind == core::ShapeKind::channel);
    if (next.name == key && same_kind) return std::nullopt;
  }
  return undeclared_key_text(command_, key);
}

CallArgs::Result<const core::json::Value*> CallArgs::lookup(std::string_view key, const core::Shape& shape) const {
  if (auto fault = undeclared(key, shape)) return std::unexpected(std::move(*fault));
  const auto* object = std::get_if<core::json::Value>(&payload_);
  if (!object) return std::unexpected(bytes_payload(key));
  // The pointer leads into the payload, so it must not outlive it.
  const auto* v = object->find(key);
  if (!v) return std::unexpected(fmt::format("command {} missing required key {}", command_, key));
  return v;
}

CallArgs::Result<std::string_view> CallArgs::text_view(std::string_view key) const {
  auto v = lookup(key, core::shape_of<std::string>);
  if (!v) return std::unexpected(v.error());
  // Anything but a string fails as the text reader says.
  if (!(*v)->is_string()) {
    std::string unread;
    return std::unexpected(invalid(key, core::read_value(**v, unread).value_or("")));
  }
  return std::string_view((*v)->text);
}

CallArgs::Result<core::json::Value> CallArgs::value(std::string_view key) const {
  auto v = lookup(key, core::shape_of<core::json::Value>);
  if (!v) return std::unexpected(v.error());
  return **v;
}

namespace {
// Any channel, whatever its events.
constexpr core::Shape kAnyChannel{core::ShapeKind::channel, "a channel"};
}  // namespace

CallArgs::Result<Channel> CallArgs::channel(std::string_view key) const {
  auto v = lookup(key, kAnyChannel);
  if (!v) return std::unexpected(v.error());
  std::string text;
  if (auto err = core::read_value(**v, text)) return std::unexpected(invalid(key, *err));
  std::string_view s = text;
  std::uint32_t id = 0;
  bool ok = s.starts_with(kChannelPrefix);
  if (ok) {
    s.remove_prefix(kChannelPrefix.size());
    // The whole rest must be a number that fits 32 bits: "7" gives 7, while "7x" stops early and
    // "4294967296" is out of range.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
    ok = !s.empty() && ec == std::errc{} && end == s.data() + s.size();
  }
  if (!ok) {
    return std::unexpected(
        fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format", text, kChannelPrefix));
  }
  return Channel(id, sink_);
}

}  // namespace command
