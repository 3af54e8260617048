// What the three delivery transfers share: registration in the downloads map,
// the route to the service, header reading and the mapping of client failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/app_state.h"
#include "command/command.h"
#include "core/http.h"
#include "delivery_download/records.h"

namespace delivery_download {

using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kMaxDownloads = 8;
inline constexpr std::size_t kMaxDirectReads = 16;
inline constexpr std::chrono::milliseconds kProgressInterval{200};
inline constexpr std::chrono::milliseconds kConnectTimeout{6000};

// A transfer's entry in the downloads map, removed when this goes out of scope.
class Registration {
 public:
  // Refused with "validation" when the id is taken or `limit` entries are registered.
  static std::expected<Registration, DeliveryError> enter(app::AppState& state, std::string transfer_id,
                                                          std::size_t limit);
  Registration(Registration&& other) noexcept;
  Registration& operator=(Registration&&) = delete;
  ~Registration();
  const std::atomic<bool>& cancelled() const { return *flag_; }

 private:
  Registration(app::AppState& state, std::string id, app::CancelFlag flag)
      : state_(&state), id_(std::move(id)), flag_(std::move(flag)) {}
  app::AppState* state_;
  std::string id_;
  app::CancelFlag flag_;
};

// How requests reach the service: extra CONNECT_TO entries and a CA file, from
// QUILLARO_DELIVERY_CONNECT_TO (entries separated by ";") and QUILLARO_DELIVERY_CA_FILE.
// Both are empty in normal use.
struct Route {
  std::vector<std::string> connect_to;
  std::optional<std::string> ca_file;
};
Route route_from_environment();
void apply_route(const Route& route, core::http::Request& request);

// A failed client build: "network" (the client reports no time-out while building).
DeliveryError client_build_error();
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

}  // namespace delivery_download
