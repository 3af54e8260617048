// What the three delivery transfers share: registration in the downloads map,
// the route to the service, header reading and the mapping of client failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/app_state.h"
#include "command/command.h"
#include "core/http.h"
#include "core/sha256.h"
#include "core/task_pool.h"
#include "delivery_download/records.h"

namespace delivery_download {

using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kMaxDownloads = 8;
inline constexpr std::size_t kMaxDirectReads = 16;
inline constexpr std::chrono::milliseconds kProgressInterval{200};
inline constexpr std::chrono::milliseconds kConnectTimeout{6000};
// Images run to 100 MiB: a larger receive buffer halves the cost per byte.
inline constexpr long kReceiveBufferBytes = 512 * 1024;

// A transfer's entry in the downloads map, removed when this goes out of scope.
class Registration {
 public:
  // Refused with "validation" when the id is taken or `limit` entries are registered.
  static std::expected<Registration, DeliveryError> enter(command::AppState& state, std::string transfer_id,
                                                          std::size_t limit);
  Registration(Registration&& other) noexcept;
  Registration& operator=(Registration&&) = delete;
  ~Registration();
  const std::atomic<bool>& cancelled() const { return *flag_; }
  const command::CancelFlag& flag() const { return flag_; }

 private:
  Registration(command::AppState& state, std::string id, command::CancelFlag flag)
      : state_(&state), id_(std::move(id)), flag_(std::move(flag)) {}
  command::AppState* state_;
  std::string id_;
  command::CancelFlag flag_;
};

// How requests reach the service: extra CONNECT_TO entries and a CA file, from
// QUILLARO_DELIVERY_CONNECT_TO (entries separated by ";") and QUILLARO_DELIVERY_CA_FILE.
// Only test builds (QUILLARO_TEST_ROUTES) read them: a program for users never lets
// its environment send the bearer token elsewhere or choose the trusted CA.
struct Route {
  std::vector<std::string> connect_to;
  std::optional<std::string> ca_file;
};
Route route_from_environment();
void apply_route(const Route& route, core::http::Request& request);

// The client of the delivery transfers over the program's one engine: connect within
// kConnectTimeout, no total limit (each transfer's deadlines bound every wait), idle
// connections reused while younger than `idle_age`.
core::http::Client delivery_client(std::chrono::seconds idle_age);
// The kind of a client failure; `stopped` carries the callback's own error.
DeliveryError client_error(const core::http::Error& error, const std::optional<DeliveryError>& stopped);

// A header value made of visible ASCII, spaces and tabs only, else none.
std::optional<std::string_view> visible_header(const core::http::Head& head, std::string_view name);
// The part of content-type before ";", trimmed; empty when missing or not visible ASCII.
std::string content_type_of(const core::http::Head& head);
// An optional "+" then decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_unsigned_header(std::string_view value);
// Whether the client can send the value in a header (no control bytes but tab).
bool is_sendable_header_value(std::string_view value);

std::uint64_t whole_ms_since(Clock::time_point start);

// Progress events on the call's channel; one that cannot be delivered is dropped.
void progress_json(const command::Channel& channel, const TransferProgress& event);
void timing_json(const command::Channel& channel, const DeliveryTiming& event);

// Sets the "apikey" header of a request under construction.
void add_apikey_header(core::http::Request& request, std::string_view key);

// The SHA-256 of a buffer that is still being filled, hashed on a pool a step behind
// the writer, so that hashing a large image overlaps its receipt without a thread of
// its own. The bytes at `base` must not move: the buffer is reserved at its final size.
// `owner` keeps the buffer alive while a pool job reads it.
class PooledDigest {
 public:
  // A job hashes at least this much of what has arrived, or the rest at the end.
  static constexpr std::size_t kDigestStep = 1 << 20;

  PooledDigest(core::TaskPool& pool, std::weak_ptr<const void> owner, const char* base)
      : pool_(pool), owner_(std::move(owner)), base_(base) {}
  PooledDigest(const PooledDigest&) = delete;
  PooledDigest& operator=(const PooledDigest&) = delete;
  // The first `count` bytes at `base` are written.
  void advance(std::size_t count);
  // Calls `done` on the pool with the lower-case digest of the bytes given so far.
  void finish(std::function<void(std::string)> done);

 private:
  void schedule();  // with mutex_ held and no job running
  void hash();
  core::TaskPool& pool_;
  std::weak_ptr<const void> owner_;
  const char* base_;
  std::mutex mutex_;
  std::size_t available_ = 0;
  std::size_t hashed_ = 0;
  bool running_ = false;
  std::function<void(std::string)> done_;
  core::Sha256 digest_;
};

}  // namespace delivery_download
