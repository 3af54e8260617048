#include "command/command.h"

#include <atomic>
#include <charconv>

#include <fmt/format.h>

namespace app {

Reply Reply::error(std::string_view text) {
  std::string body;
  core::json::append_escaped(body, text);
  return {Kind::error, std::move(body)};
}

struct Responder::State {
  std::string command;
  std::function<void(Reply)> respond;
  std::atomic<bool> answered{false};
  ~State() {
    if (!answered.load() && respond) respond(Reply::error(unanswered_text(command)));
  }
};

Responder::Responder(std::string_view command, std::function<void(Reply)> respond)
    : state_(std::make_shared<State>(std::string(command), std::move(respond))) {}

void Responder::operator()(Reply reply) const {
  if (!state_ || reply.kind == Reply::Kind::deferred) return;
  if (state_->answered.exchange(true)) return;
  if (state_->respond) state_->respond(std::move(reply));
}

bool Responder::answered() const { return state_ && state_->answered.load(); }

std::string unanswered_text(std::string_view command) { return fmt::format("{}: 命令没有给出结果", command); }

void Channel::send(std::string json) const {
  if (sink_ && *sink_) (*sink_)(id_, std::move(json));
}

std::string CallArgs::bytes_payload(std::string_view key) const {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key);
}

std::string CallArgs::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

CallArgs::Result<const core::json::Value*> CallArgs::lookup(std::string_view key) const {
  const auto* object = std::get_if<core::json::Value>(&payload_);
  if (!object) return std::unexpected(bytes_payload(key));
  const auto* v = object->find(key);
  if (!v) return std::unexpected(fmt::format("command {} missing required key {}", command_, key));
  return v;
}

CallArgs::Result<std::string_view> CallArgs::text_view(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  // Anything but a string fails as the text reader says.
  if (!(*v)->is_string()) return std::unexpected(required<std::string>(key).error());
  return std::string_view((*v)->text);
}

CallArgs::Result<core::json::Value> CallArgs::value(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  return **v;
}

CallArgs::Result<Channel> CallArgs::channel(std::string_view key) const {
  auto text = required<std::string>(key);
  if (!text) return std::unexpected(text.error());
  std::string_view s = *text;
  std::uint32_t id = 0;
  bool ok = s.starts_with(kChannelPrefix);
  if (ok) {
    s.remove_prefix(kChannelPrefix.size());
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
    ok = !s.empty() && ec == std::errc{} && end == s.data() + s.size();
  }
  if (!ok) {
    return std::unexpected(fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format", *text,
                                       kChannelPrefix));
  }
  return Channel(id, sink_);
}

}  // namespace app
