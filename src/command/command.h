// The calling convention of native commands: how a handler reads its arguments,
// sends channel events and answers. The table itself is app/command_table.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command/app_state.h"
#include "core/json.h"
#include "core/record.h"
#include "core/shape.h"
#include "core/task_pool.h"
#include "platform/services.h"
#include "platform/shell.h"

namespace command {

// The prefix of a channel value created by the page's command library.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Raw bytes as an answer; a row names their metadata record with `answers_bytes`.
inline constexpr core::Shape kRawBytes{core::ShapeKind::bytes, "bytes"};

struct Reply {
  // `deferred`: the handler took the call's Responder and answers through it later.
  enum class Kind : std::uint8_t { json, bytes, error, deferred };
  Kind kind = Kind::json;
  std::string body;                    // JSON text, raw bytes, or the error value as JSON text
  const core::Shape* shape = nullptr;  // the type of the answer; unknown for JSON text made by hand

  static Reply null() { return {Kind::json, "null", &core::shape_of<std::nullptr_t>}; }
  static Reply json(std::string text) { return {Kind::json, std::move(text)}; }
  template <class T>
  static Reply value(const T& v) {
    return {Kind::json, core::write_json(v), &core::shape_of<T>};
  }
  static Reply bytes(std::string raw) { return {Kind::bytes, std::move(raw), &kRawBytes}; }
  static Reply error(std::string_view text);                                            // a text error
  static Reply error_json(std::string text) { return {Kind::error, std::move(text)}; }  // e.g. an object
  static Reply deferred() { return {Kind::deferred, {}}; }
  bool ok() const { return kind != Kind::error; }
};

// Answers one call exactly once, from any thread. Copies share the one answer and
// the first reply wins; a call whose last copy goes unanswered is answered with
// `unanswered_text`, so that the page never waits for good. Given the row's answer,
// a success of another type is answered as a fault instead (`undeclared_answer_text`).
class Responder {
 public:
  Responder() = default;
  Responder(std::string_view command, std::function<void(Reply)> respond, const core::Shape* answer = nullptr);
  void operator()(Reply reply) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The answer of a call that its handler dropped without answering.
std::string unanswered_text(std::string_view command);
// The answer of a call whose handler answered a type that its row does not declare.
std::string undeclared_answer_text(std::string_view command, const core::Shape& answered, const core::Shape& declared);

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

// One key of a command's argument object and the type it is read as.
struct Arg {
  std::string_view name;
  const core::Shape* shape = nullptr;
};

// A row's keys in reading order.
class Arguments {
 public:
  static constexpr std::size_t kMost = 6;
  constexpr Arguments() = default;
  constexpr Arguments(std::initializer_list<Arg> keys) : count_(keys.size()) {
    if (keys.size() > kMost) throw std::length_error("a command reads at most six keys");
    std::copy(keys.begin(), keys.end(), keys_.begin());
  }
  constexpr const Arg* begin() const { return keys_.data(); }
  constexpr const Arg* end() const { return keys_.data() + count_; }
  constexpr std::size_t size() const { return count_; }
  constexpr const Arg& operator[](std::size_t i) const { return keys_[i]; }

 private:
  std::array<Arg, kMost> keys_{};
  std::size_t count_ = 0;
};

// A channel argument whose events are of type Event.
template <class Event>
inline constexpr core::Shape channel_of{core::ShapeKind::channel, "a channel", &core::shape_of<Event>};

// The kinds of the calling convention, for a row's keys.
namespace arg {
constexpr Arg text(std::string_view name) { return {name, &core::shape_of<std::string>}; }
constexpr Arg optional_text(std::string_view name) { return {name, &core::shape_of<std::optional<std::string>>}; }
constexpr Arg boolean(std::string_view name) { return {name, &core::shape_of<bool>}; }
constexpr Arg optional_boolean(std::string_view name) { return {name, &core::shape_of<std::optional<bool>>}; }
template <class Int = std::int64_t>
constexpr Arg integer(std::string_view name) {
  return {name, &core::shape_of<Int>};
}
constexpr Arg optional_integer(std::string_view name) { return {name, &core::shape_of<std::optional<std::int32_t>>}; }
// A record or a list of records.
template <class T>
constexpr Arg record(std::string_view name) {
  return {name, &core::shape_of<T>};
}
// Any JSON value, null included.
constexpr Arg value(std::string_view name) { return {name, &core::shape_of<core::json::Value>}; }
template <class Event>
constexpr Arg channel(std::string_view name) {
  return {name, &channel_of<Event>};
}
}  // namespace arg

// Reads a call's arguments by key with the calling convention's texts. Given its
// row's keys, each read must be the row's next key, of its kind; anything else fails
// the call with `undeclared_key_text`.
class CallArgs {
 public:
  CallArgs(std::string_view command, const Payload& payload, std::shared_ptr<const ChannelSink> sink,
           const Arguments* declared = nullptr)
      : command_(command), payload_(payload), sink_(std::move(sink)), declared_(declared) {}

  template <class T>
  using Result = std::expected<T, std::string>;

  Result<std::string> text(std::string_view key) const { return required<std::string>(key); }
  // A text read in place, without a copy: valid while the call's payload lives,
  // that is until the handler returns.
  Result<std::string_view> text_view(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const { return optional<std::string>(key); }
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
  std::size_t keys_read() const { return keys_read_; }

 private:
  // Counts the read and checks it against the row's next key.
  std::optional<std::string> undeclared(std::string_view key, const core::Shape& shape) const;
  Result<const core::json::Value*> lookup(std::string_view key, const core::Shape& shape) const;
  std::string invalid(std::string_view key, std::string_view reason) const;

  template <class T>
  Result<T> required(std::string_view key) const {
    auto v = lookup(key, core::shape_of<T>);
    if (!v) return std::unexpected(v.error());
    T out{};
    if (auto err = core::read_value(**v, out)) return std::unexpected(invalid(key, *err));
    return out;
  }

  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    if (auto fault = undeclared(key, core::shape_of<std::optional<T>>)) return std::unexpected(std::move(*fault));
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
  const Arguments* declared_;
  mutable std::size_t keys_read_ = 0;
};

// The answer of a call whose handler read a key that its row does not declare there,
// or fewer keys than it declares.
std::string undeclared_key_text(std::string_view command, std::string_view key);
std::string unread_keys_text(std::string_view command, const Arguments& declared, std::size_t read);

struct CallContext {
  std::string_view command;
  const CallArgs& args;
  AppState& state;
  platform::Services& services;
  core::TaskPools& pools;
  std::string window_label;          // the calling window
  platform::Shell* shell = nullptr;  // the windows; present in the program only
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

// What a row answers with: a value of type T (std::nullptr_t for null, std::optional
// for a value or null), or raw bytes whose metadata is the record Meta; and the type
// of its error value, a text unless the row says otherwise.
template <class T>
inline constexpr const core::Shape* answers = &core::shape_of<T>;
template <class Meta>
inline constexpr core::Shape bytes_with{core::ShapeKind::bytes, "bytes", &core::shape_of<Meta>};
template <class Meta>
inline constexpr const core::Shape* answers_bytes = &bytes_with<Meta>;
template <class E>
inline constexpr const core::Shape* fails_with = &core::shape_of<E>;

// One row of the command table. The row alone names the command's keys and its
// answer: the handler reads them as the row lists them, and the page's wrappers and
// types are written from the rows (tools/page_types). A row without an answer (a
// test probe) is not checked against its handler.
struct Command {
  std::string_view name;
  Runs runs;
  Handler handler;
  Arguments args{};
  const core::Shape* answer = nullptr;
  const core::Shape* failure = &core::shape_of<std::string>;
};

}  // namespace command

// Reads one argument or answers the call with its error text.
#define QUILLARO_ARG(var, expr)                                        \
  auto var##_arg_ = (expr);                                            \
  if (!var##_arg_) return ::command::Reply::error(var##_arg_.error()); \
  auto var = std::move(*var##_arg_)
