// The calling convention of native commands: how a handler reads its arguments,
// sends channel events and answers. The table itself is app/command_table.h.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command/app_state.h"
#include "core/json.h"
#include "core/record.h"
#include "core/task_pool.h"
#include "platform/services.h"

namespace app {

// The prefix of a channel value created by the page's command library.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

struct Reply {
  // `deferred`: the handler took the call's Responder and answers through it later.
  enum class Kind : std::uint8_t { json, bytes, error, deferred };
  Kind kind = Kind::json;
  std::string body;  // JSON text, raw bytes, or the error value as JSON text

  static Reply null() { return {Kind::json, "null"}; }
  static Reply json(std::string text) { return {Kind::json, std::move(text)}; }
  template <class T>
  static Reply value(const T& v) {
    return json(core::write_json(v));
  }
  static Reply bytes(std::string raw) { return {Kind::bytes, std::move(raw)}; }
  static Reply error(std::string_view text);                                     // a text error
  static Reply error_json(std::string text) { return {Kind::error, std::move(text)}; }  // e.g. an object
  static Reply deferred() { return {Kind::deferred, {}}; }
  bool ok() const { return kind != Kind::error; }
};

// Answers one call exactly once, from any thread. Copies share the one answer and
// the first reply wins; a call whose last copy goes unanswered is answered with
// `unanswered_text`, so that the page never waits for good.
class Responder {
 public:
  Responder() = default;
  Responder(std::string_view command, std::function<void(Reply)> respond);
  void operator()(Reply reply) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The answer of a call that its handler dropped without answering.
std::string unanswered_text(std::string_view command);

// Receives channel events: channel id and the event as JSON text.
using ChannelSink = std::function<void(std::uint32_t, std::string)>;

class Channel {
 public:
  Channel() = default;
  Channel(std::uint32_t id, std::shared_ptr<const ChannelSink> sink) : id_(id), sink_(std::move(sink)) {}
  std::uint32_t id() const { return id_; }
  void send(std::string json) const;
  template <class T>
  void send_value(const T& v) const {
    send(core::write_json(v));
  }

 private:
  std::uint32_t id_ = 0;
  std::shared_ptr<const ChannelSink> sink_;
};

// The argument payload: a JSON value, or raw bytes (which no command accepts).
struct RawBytes {
  std::string data;
};
// The body of a page's call as the shell read it, in pieces: the JSON argument text,
// or raw bytes. The dispatcher joins and parses it where the command runs, so that a
// large argument never holds the thread that received it. Handlers never see it.
struct CallBody {
  std::vector<std::string> pieces;
  bool raw_bytes = false;
};
using Payload = std::variant<core::json::Value, RawBytes, CallBody>;

// Reads a call's arguments by key with the calling convention's texts.
class CallArgs {
 public:
  CallArgs(std::string_view command, const Payload& payload, std::shared_ptr<const ChannelSink> sink)
      : command_(command), payload_(payload), sink_(std::move(sink)) {}

  template <class T>
  using Result = std::expected<T, std::string>;

  Result<std::string> text(std::string_view key) const { return required<std::string>(key); }
  // A text read in place, without a copy: valid while the call's payload lives,
  // that is until the handler returns.
  Result<std::string_view> text_view(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const {
    return optional<std::string>(key);
  }
  Result<bool> boolean(std::string_view key) const { return required<bool>(key); }
  Result<std::optional<bool>> optional_boolean(std::string_view key) const { return optional<bool>(key); }
  Result<std::optional<std::int32_t>> optional_integer(std::string_view key) const {
    return optional<std::int32_t>(key);
  }
  template <class Int = std::int64_t>
  Result<Int> integer(std::string_view key) const {
    return required<Int>(key);
  }
  // A record or list of records, read by the record's own rules (null included).
  template <class T>
  Result<T> record(std::string_view key) const {
    return required<T>(key);
  }
  // Any JSON value, required (null counts as a value).
  Result<core::json::Value> value(std::string_view key) const;
  Result<Channel> channel(std::string_view key) const;

  std::string_view command() const { return command_; }

 private:
  Result<const core::json::Value*> lookup(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view reason) const;

  template <class T>
  Result<T> required(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return std::unexpected(v.error());
    T out{};
    if (auto err = core::read_value(**v, out)) return std::unexpected(invalid(key, *err));
    return out;
  }

  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    const auto* object = std::get_if<core::json::Value>(&payload_);
    if (!object) return std::unexpected(bytes_payload(key));
    const auto* v = object->find(key);
    if (!v || v->is_null()) return std::optional<T>{};
    T out{};
    if (auto err = core::read_value(*v, out)) return std::unexpected(invalid(key, *err));
    return std::optional<T>{std::move(out)};
  }

  std::string bytes_payload(std::string_view key) const;

  std::string_view command_;
  const Payload& payload_;
  std::shared_ptr<const ChannelSink> sink_;
};

class Shell;  // the desktop shell's handle (windows by label), present in the program only

struct CallContext {
  std::string_view command;
  const CallArgs& args;
  AppState& state;
  platform::Services& services;
  core::TaskPools& pools;
  std::string window_label;  // the calling window
  Shell* shell = nullptr;
  // The call's answer. A handler that answers later keeps a copy and returns
  // Reply::deferred(); any other reply is sent through it when the handler returns.
  Responder responder;
};

using Handler = Reply (*)(CallContext&);

// at_once: on the serial lane, one after the other in arrival order; task: on the
// worker pool, side by side; at_receipt: on the thread that received the call, at
// once, queued behind nothing. Only a handler that sets a flag or takes a handle
// out of AppState (the cancels) may run at receipt.
enum class Runs : std::uint8_t { at_once, task, at_receipt };

struct Command {
  std::string_view name;
  Runs runs;
  Handler handler;
};

}  // namespace app

// Reads one argument or answers the call with its error text.
#define QUILLARO_ARG(var, expr)                                                    \
  auto var##_arg_ = (expr);                                                        \
  if (!var##_arg_) return ::app::Reply::error(var##_arg_.error());                 \
  auto var = std::move(*var##_arg_)
